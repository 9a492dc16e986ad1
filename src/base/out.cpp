/*
 * Gathers the page in the request's fixed buffer and empties it when it fills, on a flush and at
 * the request's end. Text, numbers and formatted output all reach the buffer through put or
 * put_char, and send_buffered alone hands bytes on: to the response stream, or to the captured
 * string in capture mode. The end of a request runs its hooks, sends what is left, then exits or
 * throws.
 */
#include "base/out.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <unistd.h>

#include "base/process_state.hpp"
#include "base/streams.hpp"

namespace {
constexpr size_t kBufSize = response_state::kSize;

void send_buffered(response_state& r) {
    base_process_state& proc = base_process();
    if (proc.capture) {
        proc.captured.append(r.bytes, r.len);
    } else if (r.len > 0) {
        response_write(r.bytes, r.len);
    }
    r.len = 0;
}

// The comparison is strict, so text that just fits leaves the buffer full and unsent. With 32000
// bytes held and 1000 to add, 768 fill the buffer, it is sent, and the other 232 start it afresh.
void put(const char* p, size_t n) {
    response_state& r = request_response();
    while (n > kBufSize - r.len) {
        const size_t room = kBufSize - r.len;
        std::memcpy(r.bytes + r.len, p, room);
        r.len = kBufSize;
        p += room;
        n -= room;
        send_buffered(r);
    }
    std::memcpy(r.bytes + r.len, p, n);
    r.len += n;
}

void put_char(char c) {
    response_state& r = request_response();
    // put may have left the buffer full, so room is made before the byte is stored.
    if (r.len == kBufSize) send_buffered(r);
    r.bytes[r.len++] = c;
}
}  // namespace

void out(std::string_view s) { put(s.data(), s.size()); }

namespace {
// Digits are written backwards from the end of the array; min_digits must not exceed its 16
// characters. With a width of 2, 5 gives "05" and -5 stays "-5".
void append_int(int v, int min_digits) {
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    // Negated as unsigned, since the magnitude of INT_MIN, 2147483648, does not fit an int.
    unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(v))
                                 : static_cast<unsigned long long>(v);
    // The body runs at least once, so 0 still prints a digit.
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    while (end - p + (v < 0 ? 1 : 0) < min_digits) *--p = '0';  // the sign counts in the width
    if (v < 0) *--p = '-';
    put(p, static_cast<size_t>(end - p));
}

// The rest of a format from its first directive on, as printf prints it.
void put_printf(const char* fmt, va_list ap) {
    va_list ap2;
    // The first vsnprintf uses up ap; a second pass for long text needs its own copy.
    va_copy(ap2, ap);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        put(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        // One byte more than the text, for the NUL that vsnprintf adds; put leaves it out.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), fmt, ap2);
        put(big.data(), static_cast<size_t>(n));
    }
    va_end(ap2);
}

// The page printers format only %s, %d, %02d and %%; those are done here in
// one pass, without the general printf machinery that would cost more than
// the rest of a list row. From any other directive on, vsnprintf prints the
// rest of the format with the arguments that are left.
void put_formatted(const char* f, va_list ap) {
    for (;;) {
        const char* pct = strchrnul(f, '%');
        put(f, static_cast<size_t>(pct - f));
        if (*pct == '\0') return;
        f = pct + 1;
        if (*f == 's') {
            const char* s = va_arg(ap, const char*);
            if (!s) s = "(null)";
            put(s, std::strlen(s));
            ++f;
        } else if (*f == 'd') {
            append_int(va_arg(ap, int), 1);
            ++f;
        } else if (*f == '%') {
            put_char('%');
            ++f;
        } else if (f[0] == '0' && f[1] == '2' && f[2] == 'd') {
            append_int(va_arg(ap, int), 2);
            f += 3;
        } else {
            // Starts at the percent sign, not after it, so the directive is whole. ap already
            // stands past the arguments printed here, and is not used again afterwards.
            put_printf(pct, ap);
            return;
        }
    }
}
}  // namespace

void out_int(int v, int min_digits) { append_int(v, min_digits); }

void outf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    put_formatted(fmt, ap);
    va_end(ap);
}

void out_flush() {
    send_buffered(request_response());
    if (!base_process().capture) response_push();
}

void out_complete() { send_buffered(request_response()); }

void out_discard() { request_response().len = 0; }

void at_request_end(void (*fn)()) {
    std::vector<void (*)()>& hooks = request_response().end_hooks;
    for (auto* h : hooks)
        if (h == fn) return;
    hooks.push_back(fn);
}

void run_request_end_hooks() {
    // Each runs once: it is forgotten before it runs.
    std::vector<void (*)()>& hooks = request_response().end_hooks;
    // The last one registered runs first, and one added by a running hook is run too.
    while (!hooks.empty()) {
        void (*fn)() = hooks.back();
        hooks.pop_back();
        fn();
    }
}

void end_request(int status) {
    run_request_end_hooks();
    // Sent after the hooks, so anything they print is included, and before _exit, which would lose
    // the buffer.
    send_buffered(request_response());
    if (base_process().exit_after_request) ::_exit(status);
    throw request_end{status};
}

void end_request_by_exit(bool on) { base_process().exit_after_request = on; }

bool request_ends_process() { return base_process().exit_after_request; }

// Switching either way drops both the buffered and the captured bytes.
void out_capture(bool on) {
    base_process_state& proc = base_process();
    proc.capture = on;
    request_response().len = 0;
    proc.captured.clear();
}

std::string out_take() {
    // Moves the part still in the buffer over first, or the string would lack the page's tail.
    send_buffered(request_response());
    std::string s;
    s.swap(base_process().captured);
    return s;
}
