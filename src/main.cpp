// board.cgi: one web request per process by the CGI convention, or, when
// started with a listening socket as its standard input, request after
// request by the FastCGI protocol (request/fastcgi.hpp).
#include <csignal>

#include "base/out.hpp"
#include "request/dispatch.hpp"
#include "request/fastcgi.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (started_as_fastcgi()) return serve_fastcgi(argc, argv);
    end_request_by_exit(true);
    return run_request(argc, argv);
}
