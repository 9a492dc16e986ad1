// The request context: what one request works with, in one struct that
// every subsystem reaches the same way. A request starts from a fresh one
// (reset_state) and nothing of it outlives the request.
#pragma once
#include <string>

#include "settings/board_rec.hpp"

struct request_context {
    board_rec board{};          // settings of the board being served
    std::string dbname;         // selected sub-board; empty for the main board
    std::string runfile;        // the program's name: target of every link and form
    std::string sysfile;        // index file name: base name + ".dat"
    std::string in_passwd;      // administrator password typed into a form (`bbspasswd`)
    int page_rows_minus_one = 10;  // rows per list page, less one
};

// The context of the request being served.
request_context& current_request();

// Its members by their own names, as the pages, the store and the settings
// use them.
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

// Starts the request from a fresh context (one process may serve one
// request after another; in-process tests run several).
void reset_state();
