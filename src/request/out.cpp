#include "request/out.hpp"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {
std::string g_buf;
bool g_capture = false;
bool g_exit = false;
std::string g_captured;
}  // namespace

void out(std::string_view s) { g_buf.append(s); }

void outf(const char* fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        g_buf.append(small, static_cast<size_t>(n));
    } else {
        size_t old = g_buf.size();
        g_buf.resize(old + static_cast<size_t>(n) + 1);
        std::vsnprintf(g_buf.data() + old, static_cast<size_t>(n) + 1, fmt, ap2);
        g_buf.resize(old + static_cast<size_t>(n));
    }
    va_end(ap2);
}

void out_flush() {
    if (g_capture) {
        g_captured += g_buf;
        g_buf.clear();
        return;
    }
    const char* p = g_buf.data();
    size_t left = g_buf.size();
    while (left > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            break;  // the client went away; nothing more to do
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    g_buf.clear();
}

void end_request(int status) {
    out_flush();
    if (g_exit) ::_exit(status);
    throw request_end{status};
}

void end_request_by_exit(bool on) { g_exit = on; }

void out_capture(bool on) {
    g_capture = on;
    g_buf.clear();
    g_captured.clear();
}

std::string out_take() {
    out_flush();
    std::string s;
    s.swap(g_captured);
    return s;
}
