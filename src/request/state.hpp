// Per-request globals shared by every subsystem.
#pragma once
#include <string>

#include "settings/board_rec.hpp"

extern board_rec board;      // settings of the board being served
extern std::string dbname;   // selected sub-board; empty for the main board
extern std::string runfile;  // the program's name: target of every link and form
extern std::string sysfile;  // index file name: base name + ".dat"
extern std::string in_passwd;  // administrator password typed into a form (`bbspasswd`)
extern int cut_cnt;          // rows per list page, less one

// Paths of the board in force.
std::string index_path();         // datapath/sysfile
std::string body_dir();           // datapath/datamsg
std::string body_path(int number);  // datapath/datamsg/N.txt

// Resets every global to its start value (one process serves one request;
// in-process tests run several).
void reset_state();
