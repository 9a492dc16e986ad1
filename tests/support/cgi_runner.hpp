// Runs the real board.cgi the way a web server does: a working directory
// (the installation), CGI variables, the body on standard input.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages/notice.hpp"
#include "settings/board_rec.hpp"
#include "store/list_rec.hpp"

struct cgi_result {
    int status = -1;     // exit status; -1 when it did not exit normally
    std::string output;  // everything written to standard output
    std::string err;     // everything written to standard error: the log lines
};

struct cgi_request {
    std::string method = "GET";
    std::string query;                       // QUERY_STRING
    std::string body;                        // standard input
    std::string content_type;                // CONTENT_TYPE; empty: not set
    std::optional<std::string> content_length;  // CONTENT_LENGTH; default: body size for POST
    std::map<std::string, std::string> extra_env;
    std::string argv0 = "board.cgi";
    // A program that runs board.cgi (its path, then its arguments; board.cgi
    // follows them, under its full path): a tracer, for the fault tests.
    std::vector<std::string> wrapper;
};

// Runs board.cgi in `dir`: as a CGI process, or (BOARD_TEST_MODE=fcgi in
// the environment) as one request to the persistent responder of `dir`,
// started by the first request there and serving every later one.
cgi_result run_cgi(const std::string& dir, const cgi_request& req);
// The two ways on their own: one CGI process, one request to the responder
// listening at `socket`.
cgi_result run_cgi_process(const std::string& dir, const cgi_request& req);
cgi_result run_fcgi_request(const std::string& socket, const cgi_request& req);
// True when the tests run board.cgi as a persistent FastCGI responder.
bool testing_fastcgi();
// The socket of the responder that serves `dir` (started when needed).
std::string responder_socket(const std::string& dir, const std::string& argv0 = "board.cgi");
// Shorthands.
cgi_result cgi_get(const std::string& dir, const std::string& query);
cgi_result cgi_post(const std::string& dir, const std::string& form);  // url-encoded body

// A temporary installation directory, removed with the object.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// File helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// The record a fresh installation would start from (start-up defaults).
board_rec default_board();
// Writes a settings file whose administrator password is `admin_pw`
// (hashed), data directory `datapath` and title `title`.
board_rec make_board(const std::string& datapath, const std::string& title, const std::string& admin_pw);
void write_board(const std::string& path, const board_rec& rec);
board_rec read_board(const std::string& path);
std::vector<list_rec> read_index(const std::string& path);
void write_index(const std::string& path, const std::vector<list_rec>& recs);

// The page text that every url-encoded response starts with.
std::string page_start(const std::string& title);
// The notice box for a title and text, as print_notice() prints it.
std::string notice_box(const std::string& title, const std::string& text, notice_link link = notice_link::close);

// Starts board.cgi in `dir` with CGI variables `env` ("NAME=value"; TZ and
// the sanitizer options are added), standard input on `in_fd` and standard
// output on `out_fd`, without waiting for it: for bodies and responses that
// a test feeds or reads while the program runs. Returns the process id. In
// the FastCGI mode the process is a relay (tests/support/fcgi_relay.cpp)
// that passes the request to the responder of `dir` and exits with the
// request's status.
int spawn_cgi(const std::string& dir, std::vector<std::string> env, int in_fd, int out_fd);

// Sets a file's modification time `secs` seconds from now (whole seconds);
// false when it cannot be set.
bool set_mtime_from_now(const std::string& path, int secs);
