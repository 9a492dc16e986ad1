#include "request/out.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "request/file_io.hpp"

namespace {
// Room for a typical page from the start: growing the buffer step by step
// would copy it and touch twice the memory.
std::string g_buf = [] {
    std::string s;
    s.reserve(32 * 1024);
    return s;
}();
bool g_capture = false;
bool g_exit = false;
std::string g_captured;
}  // namespace

void out(std::string_view s) { g_buf.append(s); }

namespace {
void append_int(int v, int min_digits) {
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(v))
                                 : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    while (end - p + (v < 0 ? 1 : 0) < min_digits) *--p = '0';  // the sign counts in the width
    if (v < 0) *--p = '-';
    g_buf.append(p, static_cast<size_t>(end - p));
}

// The page printers format only %s, %d, %02d and %%; those are done here in
// one pass, without the general printf machinery that would cost more than
// the rest of a list row. False (with nothing appended) for any other
// format, which then goes to vsnprintf.
bool append_plain(const char* f, va_list ap) {
    const size_t mark = g_buf.size();
    for (;;) {
        const char* pct = std::strchr(f, '%');
        if (!pct) {
            g_buf.append(f);
            return true;
        }
        g_buf.append(f, static_cast<size_t>(pct - f));
        f = pct + 1;
        if (*f == 's') {
            const char* s = va_arg(ap, const char*);
            g_buf.append(s ? s : "(null)");
            ++f;
        } else if (*f == 'd') {
            append_int(va_arg(ap, int), 1);
            ++f;
        } else if (*f == '%') {
            g_buf.push_back('%');
            ++f;
        } else if (f[0] == '0' && f[1] == '2' && f[2] == 'd') {
            append_int(va_arg(ap, int), 2);
            f += 3;
        } else {
            g_buf.resize(mark);
            return false;
        }
    }
}
}  // namespace

void out_int(int v, int min_digits) { append_int(v, min_digits); }

void outf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const bool done = append_plain(fmt, ap);
    va_end(ap);
    if (done) {
        va_end(ap2);
        return;
    }
    char small[512];
    va_list ap3;
    va_copy(ap3, ap2);
    int n = std::vsnprintf(small, sizeof small, fmt, ap2);
    va_end(ap2);
    if (n < 0) {
        va_end(ap3);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        g_buf.append(small, static_cast<size_t>(n));
    } else {
        size_t old = g_buf.size();
        g_buf.resize(old + static_cast<size_t>(n) + 1);
        std::vsnprintf(g_buf.data() + old, static_cast<size_t>(n) + 1, fmt, ap3);
        g_buf.resize(old + static_cast<size_t>(n));
    }
    va_end(ap3);
}

void out_flush() {
    if (g_capture) {
        g_captured += g_buf;
        g_buf.clear();
        return;
    }
    // A client that went away gets nothing more; there is nothing to report.
    (void)write_all(STDOUT_FILENO, g_buf.data(), g_buf.size());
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
