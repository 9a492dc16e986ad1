// board.cgi: one web request per process, by the CGI convention.
#include <csignal>

#include "request/board.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    return run_request(argc, argv);
}
