/*
 * Holds the globals that describe the board being served and builds its file paths from them on
 * each call, so a path follows later changes to board.datapath or sysfile.
 */
#include "request/state.hpp"

#include <cstring>

#include "base/text.hpp"

board_rec board;
std::string dbname;
std::string runfile;
std::string sysfile;
std::string in_passwd;
int cut_cnt = 10;

std::string index_path() { return std::string(field_text(board.datapath)) + "/" + sysfile; }
std::string body_dir() { return std::string(field_text(board.datapath)) + "/datamsg"; }
std::string body_path(int number) { return body_dir() + "/" + std::to_string(number) + ".txt"; }

void reset_state() {
    std::memset(&board, 0, sizeof board);
    dbname.clear();
    runfile.clear();
    sysfile.clear();
    in_passwd.clear();
    cut_cnt = 10;
}
