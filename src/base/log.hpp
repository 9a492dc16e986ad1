// Lines for the operator in the web server's error log, one per event:
//
//   board.cgi: BOARD EVENT KEY=VALUE ...
//
// BOARD is the sub-board's name, or "-" for the main board. Every value is
// percent-encoded outside printable ASCII and for blank, "=" and "%" (as
// %XX), so a line always splits at its blanks into the same fields. There
// is no timestamp: the server puts its own before the line. Nothing is
// logged for what went well. docs/deploy.md lists the events.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

struct log_field {
    std::string_view key;
    std::string_view value;
};

// Writes one line (with its newline) for an event of `board` (empty: the
// main board).
void log_event(std::string_view board, std::string_view event, std::initializer_list<log_field> fields);

// "write-failed file=FILE error=TEXT": a file that could not be written,
// with the text of errno `err`.
void log_write_failed(std::string_view board, std::string_view file, int err);

// Where the lines go: the request's error stream (base/streams.hpp), which
// the server logs: standard error of a CGI process, the FastCGI error
// stream of a request of the persistent loop. A sink set here takes them
// instead (nullptr: the error stream again); it gets each whole line at
// once.
using log_sink = void (*)(std::string_view line);
void log_set_sink(log_sink sink);

// A value as the line shows it.
std::string log_encode(std::string_view value);
// The text of an errno value ("No space left on device").
std::string log_error_text(int err);
// The client's address as the server gives it (REMOTE_ADDR), "-" when none.
std::string log_client_address();
