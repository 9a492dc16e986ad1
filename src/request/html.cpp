#include "request/html.hpp"

#include "request/out.hpp"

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
}  // namespace

std::string html_escape(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            default: r += c;
        }
    }
    return r;
}

std::string attr_escape(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\'': r += "&#39;"; break;
            default: r += c;
        }
    }
    return r;
}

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

void out_html(std::string_view s) { out(html_escape(s)); }
void out_attr(std::string_view s) { out(attr_escape(s)); }
