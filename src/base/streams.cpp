/*
 * Sends each read and write to the callbacks of the current request's streams, or to the process's
 * standard descriptors when none are set.
 */
#include "base/streams.hpp"

#include <unistd.h>

#include <cstdlib>

#include "base/file_io.hpp"
#include "base/process_state.hpp"

// Only the pointer is kept, so the structure must stay alive until another call replaces it.
void use_request_streams(const request_streams* s) { base_process().streams = s; }

size_t body_read(void* buf, size_t n) {
    const request_streams* streams = base_process().streams;
    if (streams) return streams->read_body(streams->ctx, buf, n);
    // Reads the descriptor directly, past stdio: bytes already buffered in stdin are not seen
    // here.
    return read_up_to(STDIN_FILENO, buf, n);
}

std::FILE* body_stream() {
    const request_streams* s = base_process().streams;
    return s ? s->body : stdin;
}

void response_write(const char* p, size_t n) {
    const request_streams* streams = base_process().streams;
    if (streams) {
        streams->write_out(streams->ctx, p, n);
        return;
    }
    // A client that went away gets nothing more; there is nothing to report.
    (void)write_all(STDOUT_FILENO, p, n);
}

void response_push() {
    const request_streams* streams = base_process().streams;
    // Without request streams nothing is held back, as response_write goes straight to the
    // descriptor.
    if (streams) streams->flush_out(streams->ctx);
}

void err_out(std::string_view text) {
    const request_streams* streams = base_process().streams;
    if (streams) {
        streams->write_err(streams->ctx, text.data(), text.size());
        return;
    }
    (void)write_all(STDERR_FILENO, text.data(), text.size());
}

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    // A null pointer must not reach the std::string constructor.
    return v ? std::string(v) : std::string();
}
