#include "request/context.hpp"

namespace {
request_context g_request;
process_context g_process;
}  // namespace

request_context& current_request() { return g_request; }
process_context& current_process() { return g_process; }

// The parts that the lower layers reach (see context.hpp).
response_state& request_response() { return g_request.response; }
base_process_state& base_process() { return g_process.base; }
kept_maps& store_process() { return g_process.store; }
search_process_state& search_process() { return g_process.search; }
served_board& served() { return g_request.served; }
settings_request_state& settings_state() { return g_request.settings; }
store_request_state& store_state() { return g_request.store; }
form_request_state& form_state() { return g_request.form; }

board_rec& board = g_request.served.board;
std::string& dbname = g_request.served.dbname;
std::string& runfile = g_request.served.runfile;
std::string& sysfile = g_request.served.sysfile;
std::string& in_passwd = g_request.served.in_passwd;
int& page_rows_minus_one = g_request.served.page_rows_minus_one;

// What a request held goes with it; the served board and the response
// stay until the next request starts.
void release_state() {
    request_context& c = g_request;
    c.settings = settings_request_state{};
    c.store = store_request_state{};
    c.form = form_request_state{};
    c.params = param_table{};
}

// Each part as a new context has it. The response is emptied rather than
// made anew: its bytes are only a buffer, and only those it fills count.
void reset_state() {
    release_state();
    g_request.served = served_board{};
    g_request.response.reset();
}
