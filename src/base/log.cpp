#include "base/log.hpp"

#include <cstdlib>
#include <cstring>

#include "base/process_state.hpp"
#include "base/streams.hpp"

namespace {

// One write of the whole line: lines of requests running side by side
// never mix.
void to_request_error_stream(std::string_view line) { err_out(line); }
}  // namespace

void log_set_sink(log_sink sink) { base_process().sink = sink; }

std::string log_encode(std::string_view value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(value.size());
    for (unsigned char c : value) {
        if (c > 0x20 && c < 0x7f && c != '=' && c != '%') {
            s.push_back(static_cast<char>(c));
        } else {
            s.push_back('%');
            s.push_back(hex[c >> 4]);
            s.push_back(hex[c & 15]);
        }
    }
    return s;
}

std::string log_error_text(int err) {
    char buf[128];
    // The GNU strerror_r returns its text, which need not be in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text ? std::string(text) : std::to_string(err);
}

std::string log_client_address() {
    const std::string a = env_text("REMOTE_ADDR");
    return a.empty() ? std::string("-") : a;
}

void log_event(std::string_view board, std::string_view event, std::initializer_list<log_field> fields) {
    std::string line = "board.cgi: ";
    line += board.empty() ? std::string("-") : log_encode(board);
    line += ' ';
    line += event;
    for (const log_field& f : fields) {
        line += ' ';
        line += f.key;
        line += '=';
        line += log_encode(f.value);
    }
    line += '\n';
    const log_sink sink = base_process().sink;
    (sink ? sink : to_request_error_stream)(line);
}

void log_write_failed(std::string_view board, std::string_view file, int err) {
    log_event(board, "write-failed", {{"file", file}, {"error", log_error_text(err)}});
}
