// board.cgi: one web request per process, by the CGI convention.
#include <csignal>

#include "base/out.hpp"
#include "request/board.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    end_request_by_exit(true);
    return run_request(argc, argv);
}
