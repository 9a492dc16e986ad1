// A FastCGI client for the tests: starts board.cgi as a persistent
// responder on a listening socket and sends it requests the way a web
// server does (one connection per request, the FastCGI records written by
// hand here, independently of the library the program uses).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct fcgi_response {
    int status = -1;    // the application status of FCGI_END_REQUEST; -1 when none came
    std::string out;    // FCGI_STDOUT
    std::string err;    // FCGI_STDERR
    bool ended = false; // FCGI_END_REQUEST arrived
};

// The records of one request: FCGI_BEGIN_REQUEST (responder), the
// parameters ("NAME=value"), the body as FCGI_STDIN, each stream closed by
// its empty record.
std::string fcgi_records(const std::vector<std::string>& params, const std::string& body, int request_id = 1);
// Its pieces: the begin record and the parameters; a piece of the body
// (empty: the body's end).
std::string fcgi_head_records(const std::vector<std::string>& params, int request_id = 1);
std::string fcgi_stdin_record(const std::string& piece, int request_id = 1);
// Takes the whole records at the front of `in` apart into `r`, leaving a
// partial record in `in`.
void fcgi_take_records(std::string& in, fcgi_response& r);

// Connects to the Unix socket at path (trying again for a while when it
// refuses); -1 when it cannot.
int fcgi_connect(const std::string& path);

// Sends `bytes` on a new connection to the socket at `path`, then shuts the
// connection for writing, and reads what comes back until FCGI_END_REQUEST
// or the end of the connection. A prefix of fcgi_records() is a request
// cut off by its client.
fcgi_response fcgi_exchange(const std::string& path, const std::string& bytes);

inline fcgi_response fcgi_request(const std::string& path, const std::vector<std::string>& params,
                                  const std::string& body) {
    return fcgi_exchange(path, fcgi_records(params, body));
}

// board.cgi started as a persistent responder, as lighttpd's mod_fastcgi
// starts it: a listening Unix socket on descriptor 0, the program's path
// as its first argument (its directory becomes the working directory),
// `env` ("NAME=value") as its environment, its standard error shared with
// the test's.
class fcgi_responder {
public:
    fcgi_responder(const std::string& program, const std::string& argv0, const std::string& start_dir,
                   const std::vector<std::string>& env);
    ~fcgi_responder();
    fcgi_responder(const fcgi_responder&) = delete;
    fcgi_responder& operator=(const fcgi_responder&) = delete;

    const std::string& socket_path() const { return socket_; }
    pid_t pid() const { return pid_; }
    // True while the process has not ended.
    bool running();
    // Sends a signal; then waits for the end and gives its exit status
    // (-1 when it did not exit normally, -2 when it did not end in time).
    int stop(int signal_number, int wait_ms = 20000);

private:
    std::string dir_;
    std::string socket_;
    pid_t pid_ = -1;
    int status_ = -1;
};
