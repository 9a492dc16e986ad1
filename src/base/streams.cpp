#include "base/streams.hpp"

#include <unistd.h>

#include <cstdlib>

#include "base/file_io.hpp"

namespace {
const request_streams* g_streams = nullptr;
}  // namespace

void use_request_streams(const request_streams* s) { g_streams = s; }

size_t body_read(void* buf, size_t n) {
    if (g_streams) return g_streams->read_body(g_streams->ctx, buf, n);
    return read_up_to(STDIN_FILENO, buf, n);
}

std::FILE* body_stream() { return g_streams ? g_streams->body : stdin; }

void response_write(const char* p, size_t n) {
    if (g_streams) {
        g_streams->write_out(g_streams->ctx, p, n);
        return;
    }
    // A client that went away gets nothing more; there is nothing to report.
    (void)write_all(STDOUT_FILENO, p, n);
}

void response_push() {
    if (g_streams) g_streams->flush_out(g_streams->ctx);
}

void err_out(std::string_view text) {
    if (g_streams) {
        g_streams->write_err(g_streams->ctx, text.data(), text.size());
        return;
    }
    (void)write_all(STDERR_FILENO, text.data(), text.size());
}

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}
