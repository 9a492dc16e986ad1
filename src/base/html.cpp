#include "base/html.hpp"

#include "base/out.hpp"

namespace {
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

// Which bytes an escape changes (a table without pointers, so that it
// needs no relocation when the program starts).
struct escape_set {
    bool changes[256] = {};
};

constexpr escape_set html_set() {
    escape_set t;
    for (unsigned char c : {'&', '<', '>'}) t.changes[c] = true;
    return t;
}

constexpr escape_set attr_set() {
    escape_set t = html_set();
    for (unsigned char c : {'"', '\''}) t.changes[c] = true;
    return t;
}

constexpr escape_set kHtml = html_set();
constexpr escape_set kAttr = attr_set();

std::string_view replacement(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        default: return "&#39;";
    }
}

// Hands `put` the text in pieces: runs of bytes kept as they are, and the
// replacement of every byte the set changes. With `keep_refs` a numeric
// character reference is kept as it is.
template <class Put>
void escape_pieces(std::string_view s, const escape_set& t, bool keep_refs, Put put) {
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!t.changes[static_cast<unsigned char>(s[i])]) continue;
        if (keep_refs && s[i] == '&') {
            if (const size_t n = char_ref_length(s, i, false)) {
                i += n - 1;
                continue;
            }
        }
        if (i > run) put(s.substr(run, i - run));
        put(replacement(s[i]));
        run = i + 1;
    }
    if (s.size() > run) put(s.substr(run));
}

std::string escaped(std::string_view s, const escape_set& t, bool keep_refs) {
    std::string r;
    r.reserve(s.size());
    escape_pieces(s, t, keep_refs, [&r](std::string_view piece) { r.append(piece); });
    return r;
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool hex_digit(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

size_t char_ref_length(std::string_view s, size_t at, bool named) {
    size_t p = at + 1;
    bool (*body)(char) = nullptr;
    if (p < s.size() && s[p] == '#') {
        ++p;
        body = ascii_digit;
        if (p < s.size() && (s[p] == 'x' || s[p] == 'X')) {
            ++p;
            body = hex_digit;
        }
    } else if (named && p < s.size() && ascii_letter(s[p])) {
        body = [](char c) { return ascii_letter(c) || ascii_digit(c); };
    } else {
        return 0;
    }
    const size_t start = p;
    while (p < s.size() && body(s[p])) ++p;
    if (p == start || p >= s.size() || s[p] != ';') return 0;
    return p + 1 - at;
}

std::string html_escape(std::string_view s) { return escaped(s, kHtml, true); }

std::string attr_escape(std::string_view s) { return escaped(s, kAttr, false); }

std::string url_encode(std::string_view s) {
    return percent_encode(s, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.' || c == '~';
    });
}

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

void out_html(std::string_view s) { escape_pieces(s, kHtml, true, out); }
void out_attr(std::string_view s) { escape_pieces(s, kAttr, false, out); }
