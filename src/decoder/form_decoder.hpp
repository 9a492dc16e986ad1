// Decoder of multipart/form-data postings into named values.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct form_entry {
    std::string name;
    std::string value;  // bytes; may hold NUL bytes for a file part
};

// What the decoder keeps for one request: the entries decoded and the body
// bytes read so far. Part of the request context (request/context.hpp),
// which alone defines form_state(); every request starts with a fresh one.
struct form_request_state {
    std::vector<form_entry> entries;
    std::size_t body_bytes = 0;
};
form_request_state& form_state();

// A body the decoder refuses, with what its error page says. The decoder
// never prints: the request entry ends the request with the error page.
struct form_failure {
    const char* message;
};

// Decodes the body on `in` (standard input by default) using CONTENT_TYPE;
// returns the number of parts. A malformed body throws form_failure.
int form_decode(std::FILE* in = stdin);
// The first entry's value with that exact name, or nullptr.
const std::string* form_value(std::string_view name);
// That value as text, up to its first NUL byte; empty when there is none.
std::string form_text(std::string_view name);
// Forgets every entry (in-process tests).
void form_reset();

// Most bytes of a body the decoder reads; beyond it the request is refused.
// Comfortably above two files at the upload limit plus the text fields.
inline constexpr std::size_t kFormBodyLimit = std::size_t{8} << 20;

// An uploaded file's name that may be stored as one element of a path in
// the upload directory: no "/" and no leading "." (which also rules out
// "." and ".." and hidden files such as ".htaccess").
bool form_file_name_ok(std::string_view name);

// The parser's pieces, exposed for the unit tests.
namespace form_detail {
// Parses the body on `in` with the boundary of `content_type`, appending the
// entries; returns the number of parts. Failures throw form_failure.
int _parse_multipart(std::string_view content_type, std::FILE* in);
// Reads bytes into `line` until it holds a LF (kept), or size - 1 bytes, or
// the input ends. False when not a single byte could be read.
bool _fgetline(std::string& line, std::size_t size, std::FILE* in);
// Removes leading blanks and tabs and trailing blanks, tabs, CR and LF.
std::string& trim_space(std::string& text);
// Every entry decoded so far, in body order.
const std::vector<form_entry>& entries();
}  // namespace form_detail
