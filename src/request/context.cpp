#include "request/context.hpp"

#include "base/text.hpp"

namespace {
request_context g_request;
}  // namespace

request_context& current_request() { return g_request; }

board_rec& board = g_request.board;
std::string& dbname = g_request.dbname;
std::string& runfile = g_request.runfile;
std::string& sysfile = g_request.sysfile;
std::string& in_passwd = g_request.in_passwd;
int& page_rows_minus_one = g_request.page_rows_minus_one;

std::string index_path() { return std::string(field_text(board.datapath)) + "/" + sysfile; }
std::string body_dir() { return std::string(field_text(board.datapath)) + "/datamsg"; }
std::string body_path(int number) { return body_dir() + "/" + std::to_string(number) + ".txt"; }

void reset_state() { g_request = request_context{}; }
