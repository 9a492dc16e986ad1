/*
 * Turns text into forms that HTML, URLs and JavaScript strings can carry. HTML and attribute
 * escaping share one scan, escape_pieces, driven by a compile-time table; its pieces go either
 * into a string or straight to out(). The two URL encoders share percent_encode and differ only in
 * which bytes they keep, while js_escape has its own switch.
 */
#include "request/html.hpp"

#include "request/out.hpp"

namespace {
// High nibble first and two digits even for small values, so 0x0A gives 0A, as both %XX and the \x
// escapes of js_escape need.
void append_hex(std::string& r, unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    r += hex[c >> 4];
    r += hex[c & 15];
}

// Every byte that `keep` does not keep becomes %XX.
template <class Keep>
std::string percent_encode(std::string_view s, Keep keep) {
    std::string r;
    r.reserve(s.size());
    for (unsigned char c : s) {
        if (keep(c)) {
            r += static_cast<char>(c);
        } else {
            r += '%';
            append_hex(r, c);
        }
    }
    return r;
}
}  // namespace

namespace {
// The replacement of each byte that an escape changes, nullptr for the rest.
struct escape_table {
    const char* with[256] = {};
};

constexpr escape_table html_table() {
    escape_table t;
    t.with[static_cast<unsigned char>('&')] = "&amp;";
    t.with[static_cast<unsigned char>('<')] = "&lt;";
    t.with[static_cast<unsigned char>('>')] = "&gt;";
    return t;
}

constexpr escape_table attr_table() {
    escape_table t = html_table();
    t.with[static_cast<unsigned char>('"')] = "&quot;";
    t.with[static_cast<unsigned char>('\'')] = "&#39;";
    return t;
}

constexpr escape_table kHtml = html_table();
constexpr escape_table kAttr = attr_table();

// Hands `put` the text in pieces: runs of bytes kept as they are, and the
// replacement of every byte the table changes.
template <class Put>
void escape_pieces(std::string_view s, const escape_table& t, Put put) {
    // Start of the kept bytes not yet handed over. For a<b, the < at i = 1 hands over a, then its
    // replacement, and run becomes 2, which leaves b for the call after the loop.
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const char* w = t.with[static_cast<unsigned char>(s[i])];
        if (!w) continue;
        if (i > run) put(s.substr(run, i - run));
        put(std::string_view(w));
        run = i + 1;
    }
    if (s.size() > run) put(s.substr(run));
}

std::string escaped(std::string_view s, const escape_table& t) {
    std::string r;
    r.reserve(s.size());
    escape_pieces(s, t, [&r](std::string_view piece) { r.append(piece); });
    return r;
}
}  // namespace

std::string html_escape(std::string_view s) { return escaped(s, kHtml); }

std::string attr_escape(std::string_view s) { return escaped(s, kAttr); }

std::string url_encode(std::string_view s) {
    return percent_encode(s, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '~';
    });
}

// The slash is kept, so directories in a path stay separate; & is kept too, so inside an attribute
// the result still needs attr_escape.
std::string path_encode(std::string_view s) {
    return percent_encode(s, [](unsigned char c) {
        return !(c <= 0x20 || c >= 0x7f || c == '"' || c == '#' || c == '%' || c == '\'' || c == '<' || c == '>' ||
                 c == '?' || c == '\\');
    });
}

std::string js_escape(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (unsigned char c : s) {
        switch (c) {
            case '\\': r += "\\\\"; break;
            case '\'': r += "\\'"; break;
            case '"': r += "\\\""; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            // As hex escapes, < > and & do not reach the HTML parser, so a closing script tag
            // inside the string cannot end the script element.
            case '<': r += "\\x3C"; break;
            case '>': r += "\\x3E"; break;
            case '&': r += "\\x26"; break;
            default:
                if (c < 0x20) {
                    r += "\\x";
                    append_hex(r, c);
                } else {
                    r += static_cast<char>(c);
                }
        }
    }
    return r;
}

void out_html(std::string_view s) { escape_pieces(s, kHtml, out); }
void out_attr(std::string_view s) { escape_pieces(s, kAttr, out); }
