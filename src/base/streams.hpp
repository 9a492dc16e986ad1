// The streams of the request being served: its body, its response and its
// error stream. A CGI request has the process's standard input, output and
// error; the persistent loop (request/fastcgi.hpp) hands every request its
// FastCGI streams instead, and takes them back when the request ends.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

struct request_streams {
    void* ctx = nullptr;
    // Reads up to n bytes of the body; fewer only at the body's end.
    size_t (*read_body)(void* ctx, void* buf, size_t n) = nullptr;
    // The same body as a stdio stream (the form decoder reads it so).
    std::FILE* body = nullptr;
    // Writes response bytes; a client that went away gets nothing more.
    void (*write_out)(void* ctx, const char* p, size_t n) = nullptr;
    // Sends on what write_out has kept back (progress lines).
    void (*flush_out)(void* ctx) = nullptr;
    // Writes to the request's error stream, which the server logs.
    void (*write_err)(void* ctx, const char* p, size_t n) = nullptr;
};

// The streams of the request that starts now; nullptr: standard input,
// output and error again.
void use_request_streams(const request_streams* s);

// Reads up to n bytes of the request body: fewer only at its end.
size_t body_read(void* buf, size_t n);
// The request body as a stdio stream.
std::FILE* body_stream();
// Writes response bytes straight through (the output buffer's flush).
void response_write(const char* p, size_t n);
// Sends on what the response stream has kept back.
void response_push();
// Writes text to the request's error stream.
void err_out(std::string_view text);

// The request's variable `name` from the environment; empty when it is
// not set (a missing CGI variable counts as empty text).
std::string env_text(const char* name);
