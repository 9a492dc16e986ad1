// Runs one request through a persistent responder as if it were a CGI
// process: its environment becomes the request's parameters, its standard
// input the body (sent as it comes), the response goes to its standard
// output as it comes, and it exits with the request's status as soon as
// the request ends (255 when it never ended). The tests that run board.cgi
// with live pipes use it in the FastCGI mode.
//
//   fcgi_relay SOCKET
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fcgi_client.hpp"

extern char** environ;

namespace {
bool write_all_to(int fd, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        ssize_t w = ::write(fd, s.data() + at, s.size() - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        at += static_cast<size_t>(w);
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::vector<std::string> params;
    for (char** e = environ; *e; ++e) params.emplace_back(*e);
    const int fd = fcgi_connect(argv[1]);
    if (fd < 0) return 255;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string pending = fcgi_head_records(params);
    bool body_open = true;
    fcgi_response r;
    std::string in;
    size_t shown = 0;
    char buf[65536];
    while (!r.ended) {
        pollfd p[2] = {{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                       {STDIN_FILENO, static_cast<short>(body_open && pending.empty() ? POLLIN : 0), 0}};
        int ready = ::poll(p, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (!pending.empty() && (p[0].revents & POLLOUT)) {
            ssize_t w = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (w > 0) pending.erase(0, static_cast<size_t>(w));
            if (w < 0 && errno != EINTR && errno != EAGAIN) {
                pending.clear();
                body_open = false;
            }
        }
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            // A record holds at most 65535 bytes.
            ssize_t n = ::read(STDIN_FILENO, buf, 32768);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                pending = fcgi_stdin_record(std::string(buf, static_cast<size_t>(n)));
            } else {
                pending = fcgi_stdin_record("");
                body_open = false;
            }
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
            fcgi_take_records(in, r);
            if (r.out.size() > shown) {
                if (!write_all_to(STDOUT_FILENO, r.out.substr(shown))) break;
                shown = r.out.size();
            }
            if (!r.err.empty()) {
                write_all_to(STDERR_FILENO, r.err);
                r.err.clear();
            }
        }
    }
    ::close(fd);
    return r.ended ? r.status : 255;
}
