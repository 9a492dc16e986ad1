// The two output filters of visitors' text: the tag filter removes tags
// that carry an attribute and closing tags; the link filter turns "www."
// addresses into links that open in a new window.
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "request/out.hpp"

namespace pages {

std::string html_filter(std::string_view text) {
    enum { none, open, closing, attribute } state = none;
    std::string o;
    o.reserve(text.size());
    size_t mark = 0;  // where the most recent "<" was placed
    for (char c : text) {
        if (c == '<') {
            state = open;
            mark = o.size();
        } else if (c == '/' && state == open) {
            state = closing;
        } else if (c == '=' && state == open) {
            state = attribute;
        }
        o += c;
        if (c == '>' && (state == attribute || state == closing)) {
            o.resize(mark);
            state = none;
        }
    }
    return o;
}

}  // namespace pages

void html_prt(std::string_view text) {
    out(pages::html_filter(text));
    out("\n");
}

void htmlaccept_prt(std::string_view text) {
    auto address_byte = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'; };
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
