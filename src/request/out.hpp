// The response sink: every byte of the page goes through here, and every
// request ends through end_request(), so page printers can run in-process.
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

// Appends bytes to the response.
void out(std::string_view s);
// Appends printf-formatted text (the format is always a literal of ours).
void outf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes what is buffered to the response descriptor (progress lines).
void out_flush();

// Thrown by end_request; caught only by run_request().
struct request_end {
    int status;
};
// Flushes the response and finishes the request with the given exit status.
[[noreturn]] void end_request(int status);

// Test support: send the response to a string instead of a descriptor.
void out_capture(bool on);
std::string out_take();  // captured bytes so far, then cleared
