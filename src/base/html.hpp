// Output helpers shared by every page: escaping for text, attributes,
// URLs and script strings. Bytes at or above 0x80 (EUC-KR) pass unchanged.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Text content (element content and text areas): & < > escaped, except
// that a well-formed numeric character reference (&#digits; or &#xhex;)
// stays as it is: browsers send the characters that EUC-KR cannot hold as
// such references, and they show as themselves. None of them can make a tag.
std::string html_escape(std::string_view s);
// Attribute values (quoted with " or '): & < > " ' escaped. Every & is
// escaped here, references included: a reference decoded inside an address
// or a script handler could change what it does.
std::string attr_escape(std::string_view s);
// The length of the well-formed character reference that starts at s[at]
// (an "&"): "&#" digits ";", "&#x" hex digits ";", and with `named` also
// "&" letter, letters or digits, ";". 0 when none starts there.
size_t char_ref_length(std::string_view s, size_t at, bool named);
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
