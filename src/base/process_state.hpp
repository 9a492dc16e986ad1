// What the ground keeps for the whole process rather than for one request:
// where the request's streams and the operator's log lines go, whether a
// request ends the process, and the test mode that keeps responses in a
// string. Its one instance is part of the process context
// (request/context.hpp), which alone defines base_process().
#pragma once
#include <string>

#include "base/log.hpp"
#include "base/streams.hpp"

struct base_process_state {
    const request_streams* streams = nullptr;  // nullptr: standard input, output and error
    log_sink sink = nullptr;                   // nullptr: the request's error stream
    bool exit_after_request = false;           // a CGI process: end_request ends the process
    bool capture = false;                      // responses go to `captured` (in-process tests)
    std::string captured;
};

// The process context's part of the ground.
base_process_state& base_process();
