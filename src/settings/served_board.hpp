// The board a request serves: its settings record and its names, which the
// settings, the store, the pages and the administrator's pages all read.
// One of these is part of the request context (request/context.hpp), which
// alone defines served() and the names below; a request starts with a fresh
// one.
#pragma once
#include <string>

#include "settings/board_rec.hpp"

struct served_board {
    board_rec board{};          // settings of the board being served
    std::string dbname;         // selected sub-board; empty for the main board
    std::string runfile;        // the program's name: target of every link and form
    std::string sysfile;        // index file name: base name + ".dat"
    std::string in_passwd;      // administrator password typed into a form (`bbspasswd`)
    int page_rows_minus_one = 10;  // rows per list page, less one
};

// The board of the request being served.
served_board& served();

// Its members by their own names (references into the request context).
extern board_rec& board;
extern std::string& dbname;
extern std::string& runfile;
extern std::string& sysfile;
extern std::string& in_passwd;
extern int& page_rows_minus_one;

// Paths of the board in force.
std::string index_path();         // datapath/sysfile
std::string body_dir();           // datapath/datamsg
std::string body_path(int number);  // datapath/datamsg/N.txt
