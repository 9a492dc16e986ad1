// One installation as board-tool sees it: the directory of the program,
// the main board's settings file in it, and one settings file per
// sub-board, each naming the board's data directory.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/board_rec.hpp"

struct board_site {
    std::string name;       // the sub-board's name; empty for the main board
    std::string label;      // how reports and log lines name it: "-" or the name
    std::string settings;   // path of its settings file
    int64_t settings_size = 0;
    board_rec rec{};        // the settings (start-up values past a short file)
    std::string data;       // the data directory; empty when the settings name none
    std::string index;      // data/<base>.dat
};

struct installation {
    std::string dir;   // as given, without trailing slashes
    std::string real;  // its real path
    std::string base;  // the program's base name: "board" for board.cgi
    std::vector<board_site> boards;  // the main board first, then the sub-boards by name
};

// Finds the boards of the installation in `dir`. False, with `error` set,
// when the directory cannot be read or holds no board's settings.
bool find_installation(const std::string& dir, installation& inst, std::string& error);

// A path as reports show it: relative to the installation when inside it.
std::string shown_path(const installation& inst, const std::string& path);

// True when `path` (which exists) lies inside the installation directory,
// or is it.
bool inside_installation(const installation& inst, const std::string& path);
