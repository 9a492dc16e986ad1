// Decoder of multipart/form-data postings into named values.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

struct form_entry {
    std::string name;
    std::string value;  // bytes; may hold NUL bytes for a file part
};

// Decodes the body on `in` (standard input by default) using CONTENT_TYPE;
// returns the number of parts. A malformed body ends the request through
// form_error().
int form_decode(std::FILE* in = stdin);
// The first entry's value with that exact name, or nullptr.
const std::string* form_value(std::string_view name);
// Prints the decoder's error page and ends the request with status 1.
[[noreturn]] void form_error(const char* message);
// Forgets every entry (in-process tests).
void form_reset();
