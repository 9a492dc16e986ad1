// The output filters of visitors' text: the subject as a board shows it
// (text, or formatting markup through an allow list where the board accepts
// HTML) and the link filter that turns "www." addresses into links that
// open in a new window.
#include <string>
#include <vector>

#include "base/html.hpp"
#include "base/out.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "settings/served_board.hpp"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lower(c);
    return r;
}

// A byte that ends an attribute's name or an unquoted value.
bool ends_word(char c) { return blank(c) || c == '>' || c == '<' || c == '"' || c == '\'' || c == '=' || c == '`'; }

// The elements a subject may hold; br has no end.
bool kept_element(std::string_view name) {
    static const std::string_view kKept[] = {"b", "i", "u", "s", "strike", "em", "strong", "br", "font"};
    for (auto k : kKept)
        if (name == k) return true;
    return false;
}

// A colour name, or "#" and 3 or 6 hex digits.
bool colour_value(std::string_view v) {
    if (!v.empty() && v[0] == '#') {
        if (v.size() != 4 && v.size() != 7) return false;
        for (char c : v.substr(1))
            if (!hex(c)) return false;
        return true;
    }
    if (v.empty() || v.size() > 32) return false;
    for (char c : v)
        if (!letter(c)) return false;
    return true;
}

// An optional sign and one digit from 1 to 7.
bool size_value(std::string_view v) {
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
    return v.size() == 1 && v[0] >= '1' && v[0] <= '7';
}

struct tag {
    bool end = false;
    std::string name;  // lower case
    // The first colour and size of a font tag, when they are well-formed.
    std::string color, size;
    size_t length = 0;  // from its "<" through its ">"
};

// Reads the tag that starts at s[at] (a "<"): "<", an optional "/", a name
// of ASCII letters and digits that starts with a letter, attributes each
// after a blank (a name, optionally "=" and a value quoted with " or ' or
// unquoted), optional blanks, an optional "/", ">". False when the bytes
// from there form no such tag.
bool read_tag(std::string_view s, size_t at, tag& t) {
    size_t p = at + 1;
    if (p < s.size() && s[p] == '/') {
        t.end = true;
        ++p;
    }
    if (p >= s.size() || !letter(s[p])) return false;
    const size_t name_start = p;
    while (p < s.size() && (letter(s[p]) || digit(s[p]))) ++p;
    t.name = lowered(s.substr(name_start, p - name_start));
    bool seen_color = false, seen_size = false;
    for (;;) {
        const size_t before = p;
        while (p < s.size() && blank(s[p])) ++p;
        if (p >= s.size()) return false;
        if (s[p] == '>') break;
        if (s[p] == '/' && p + 1 < s.size() && s[p + 1] == '>') {
            ++p;
            break;
        }
        if (p == before) return false;  // attributes stand apart
        const size_t attr_start = p;
        while (p < s.size() && !ends_word(s[p]) && s[p] != '/') ++p;
        if (p == attr_start) return false;
        const std::string attr = lowered(s.substr(attr_start, p - attr_start));
        size_t q = p;
        while (q < s.size() && blank(s[q])) ++q;
        if (q >= s.size() || s[q] != '=') continue;  // an attribute without a value
        ++q;
        while (q < s.size() && blank(s[q])) ++q;
        if (q >= s.size()) return false;
        std::string_view value;
        if (s[q] == '"' || s[q] == '\'') {
            const size_t close = s.find(s[q], q + 1);
            if (close == std::string_view::npos) return false;
            value = s.substr(q + 1, close - q - 1);
            p = close + 1;
        } else {
            const size_t value_start = q;
            while (q < s.size() && !ends_word(s[q])) ++q;
            if (q == value_start) return false;
            value = s.substr(value_start, q - value_start);
            p = q;
        }
        // The first of each name is the one a browser uses.
        if (attr == "color" && !seen_color) {
            seen_color = true;
            if (colour_value(value)) t.color = value;
        } else if (attr == "size" && !seen_size) {
            seen_size = true;
            if (size_value(value)) t.size = value;
        }
    }
    t.length = p + 1 - at;
    return true;
}

// Text of a subject: "<" and ">" escaped, a well-formed character
// reference kept, any other "&" escaped.
void append_text(std::string& o, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '<') {
            o += "&lt;";
        } else if (c == '>') {
            o += "&gt;";
        } else if (c == '&') {
            const size_t n = char_ref_length(s, i, true);
            if (n == 0) {
                o += "&amp;";
            } else {
                o.append(s.substr(i, n));
                i += n - 1;
            }
        } else {
            o += c;
        }
    }
}

}  // namespace

namespace pages {

std::string subject_markup(std::string_view text) {
    std::string o;
    o.reserve(text.size() + 16);
    std::vector<std::string> open;  // elements opened and not yet closed
    size_t run = 0;                 // first byte of the text not yet written
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        tag t;
        if (!read_tag(text, i, t)) {  // a "<" that starts no tag: text
            ++i;
            continue;
        }
        append_text(o, text.substr(run, i - run));
        if (!kept_element(t.name)) {
            append_text(o, text.substr(i, t.length));
        } else if (t.end) {
            // Back to its open element, closing what was opened after it;
            // dropped when it has none.
            size_t k = open.size();
            while (k > 0 && open[k - 1] != t.name) --k;
            if (k > 0) {
                while (open.size() >= k) {
                    o += "</" + open.back() + ">";
                    open.pop_back();
                }
            }
        } else if (t.name == "br") {
            o += "<br>";
        } else {
            o += "<" + t.name;
            if (t.name == "font") {  // the one element that keeps attributes
                if (!t.color.empty()) o += " color=\"" + t.color + "\"";
                if (!t.size.empty()) o += " size=\"" + t.size + "\"";
            }
            o += ">";
            open.push_back(t.name);
        }
        i += t.length;
        run = i;
    }
    append_text(o, text.substr(run));
    while (!open.empty()) {
        o += "</" + open.back() + ">";
        open.pop_back();
    }
    return o;
}

void out_subject(std::string_view subject) {
    if (board.htmlaccept == 0)
        out(subject_markup(subject));
    else
        out_html(subject);
}

}  // namespace pages

void out_linked_text(std::string_view raw) {
    const std::string escaped = html_escape(raw);
    const std::string_view text(escaped);
    auto address_byte = [](char c) { return letter(c) || c == '.'; };
    size_t held = 0;  // first byte not yet printed
    size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i, 4) == "www.") {
            size_t end = i;
            while (end < text.size() && address_byte(text[end])) ++end;
            std::string_view addr = text.substr(i, end - i);
            out(text.substr(held, i - held));
            out("<a href=\"http://");
            out(addr);
            out("\" target=\"_blank\">");
            out(addr);
            out("</a>");
            i = held = end;
        } else {
            ++i;
        }
    }
    out(text.substr(held));
    out("\n");
}
