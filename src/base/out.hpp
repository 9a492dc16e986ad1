// The response sink: every byte of the page goes through here, and every
// request ends through end_request(), so page printers can run in-process.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The response of the request being served, as long as it is buffered, and
// what the request's end must run. Part of the request context
// (request/context.hpp), which alone defines request_response(); a request
// starts with it empty (out_discard and the context's reset).
struct response_state {
    // The response waits in `bytes` until the request ends or they are
    // full; a page longer than them goes out in pieces. Only the first
    // `len` bytes mean anything: a fresh request sets `len` to 0 and never
    // clears the bytes, so a page touches only the memory its bytes fill.
    static constexpr size_t kSize = 32 * 1024;
    size_t len = 0;
    std::vector<void (*)()> end_hooks;  // what at_request_end registered
    char bytes[kSize];

    response_state() {}  // the bytes stay as they are: only `len` of them count
    // Made empty, as a fresh request has it.
    void reset() {
        len = 0;
        end_hooks.clear();
    }
};

// The request context's part of the ground.
response_state& request_response();

// Appends bytes to the response.
void out(std::string_view s);
// Appends an integer in decimal, zero-padded to at least `min_digits`
// characters (the sign counts), as printf's %d and %02d print it.
void out_int(int v, int min_digits = 1);
// Appends printf-formatted text (the format is always a literal of ours).
void outf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes what is buffered and sends it on to the client now (progress
// lines).
void out_flush();
// Writes what is buffered at the end of a response (the response stream's
// own end sends it on).
void out_complete();
// Drops what is buffered and not yet written (a new response starts).
void out_discard();

// Thrown by end_request; caught only by run_request().
struct request_end {
    int status;
};
// Writes the response and finishes the request with the given exit status:
// the one way every request ends. A CGI process ends right there (see
// end_request_by_exit); in the persistent mode, and for in-process callers
// such as tests, request_end is thrown back to run_request instead, and
// the destructors on the way release what the request held (descriptors,
// locks, mappings, temporary files). Code that holds a temporary file when
// it ends a request removes the file first: the exit runs no destructors
// (descriptors and their locks go with the process).
[[noreturn]] void end_request(int status);
// Registers fn to run when the request ends, before its response is
// written: for what a request must take back when it ends early (files it
// stored that nothing points to). Runs once; a function registered twice
// runs once. It must not end the request itself.
void at_request_end(void (*fn)());
// Runs (and forgets) what at_request_end registered: called by end_request,
// and when a request's state is let go however it ended.
void run_request_end_hooks();
// Set by main for a CGI request: end_request ends the process at once.
// Unwinding a C++ exception costs a static program more than the rest of a
// typical request (the unwinder first sorts the frame tables of the whole
// program); a persistent process pays that once.
void end_request_by_exit(bool on);
// True when the process ends with this request (set by end_request_by_exit):
// what the exit releases need not be released before.
bool request_ends_process();

// Test support: send the response to a string instead of a descriptor.
void out_capture(bool on);
std::string out_take();  // captured bytes so far, then cleared
