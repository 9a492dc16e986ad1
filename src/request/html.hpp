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
// Inside a single- or double-quoted JavaScript string literal.
std::string js_escape(std::string_view s);

// Shorthands that print straight into the response.
void out_html(std::string_view s);
void out_attr(std::string_view s);
