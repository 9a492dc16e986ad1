// Settings files of the main board and the sub-boards, and the
// administrator password check.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "settings/board_rec.hpp"

// The program name up to its first "." (the whole name when it has none).
std::string base_name(std::string_view program);
// "board.cfg" for the main board; "free_board.cfg" for sub-board "free".
std::string main_settings_file(std::string_view program);
std::string selected_settings_file(std::string_view program);

// Starts a request: from here until a settings file is written, the
// selected board's file is read once and its bytes are kept for the later
// loads and checks of the same request.
void settings_request_begin();
// Ends that: every later load reads the file again.
void settings_request_end();
// True when the program's name has a "." to end its base name at: the
// request entry refuses every other name before anything is loaded.
bool program_name_ok(std::string_view program);
int load_settings(const std::string& program);
int find_settings_file(const std::string& program);
int find_sub_board_settings_file(const std::string& program);
int check_sub_board_password(std::string_view typed);
// The administrator password digest stored in the selected board's file
// (the main board's when the sub-board has none); empty when neither file
// can be read.
std::string selected_admin_digest();
// Makes (or finds) the data directory of sub-board `name` under the main
// board's; false when the name is no path element or it cannot be made.
bool make_sub_board_directory(const std::string& name);
// Writes `board` to the selected board's settings file. The typed
// administrator password (`in_passwd`) and, when one is being set, the new
// password must both have 3 to 12 characters. A failure says its cause
// (no room, or no right to write).
enum class save_outcome { saved, bad_password_length, bad_program_name, no_room, no_write_right };
save_outcome save_settings(const std::string& program, std::string_view new_password = {});


// The colour name "tel", which earlier settings pages offered for 청록색 and
// which browsers draw near black, becomes "teal" in every colour field of
// the record (only the name's bytes change). Loading and applying settings
// do it, so pages print "teal" and a save stores it.
void mend_colour_names(board_rec& rec);

// Reads a settings file (at most one record image) over `rec`; false when
// it cannot be opened.
bool read_settings_file(const std::string& path, board_rec& rec);
// Replaces a settings file atomically (temporary file, then rename); on
// failure errno says why. Temporary files that a killed save left in the
// directory are swept first (base/stale_files.hpp).
bool write_settings_file(const std::string& path, const board_rec& rec);
