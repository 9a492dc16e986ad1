// Output helpers shared by every page: escaping for text, attributes,
// URLs and script strings. Bytes at or above 0x80 (EUC-KR) pass unchanged.
#pragma once
#include <string>
#include <string_view>

// Text content: & < > escaped.
std::string html_escape(std::string_view s);
// Attribute values (quoted with " or '): & < > " ' escaped.
std::string attr_escape(std::string_view s);
// A query-string component: everything but unreserved ASCII as %XX.
std::string url_encode(std::string_view s);
// Percent-encodes the bytes of a stored file name that cannot stand as they
// are in a link's path: bytes from 0x80 up (a browser would re-encode them as
// UTF-8, and the file on disk is named in EUC-KR), controls, the blank and
// "\"#%'<>?\\". Other ASCII bytes are kept, so plain names read as typed.
std::string path_encode(std::string_view s);
// Inside a single- or double-quoted JavaScript string literal.
std::string js_escape(std::string_view s);

// Shorthands that print straight into the response.
void out_html(std::string_view s);
void out_attr(std::string_view s);
