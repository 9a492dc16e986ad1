// Fuzzes the filters of visitors' text: a subject shown as text holds no
// tag; a subject through the allow list holds only the kept elements, well
// nested and all closed, and no other "<", ">" or "&" that could start
// markup; the link filter links "www." addresses of the escaped text and
// leaves every other byte of it alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/html.hpp"
#include "fuzz_support.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"

namespace {
bool address_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'; }

// What the link filter prints, written out plainly.
std::string linked(std::string_view t) {
    std::string o;
    size_t i = 0;
    while (i < t.size()) {
        if (t.compare(i, 4, "www.") == 0) {
            size_t end = i;
            while (end < t.size() && address_byte(t[end])) ++end;
            std::string a(t.substr(i, end - i));
            o += "<a href=\"http://" + a + "\" target=\"_blank\">" + a + "</a>";
            i = end;
        } else {
            o += t[i++];
        }
    }
    return o + "\n";
}

// The length of the kept tag written at m[at], 0 when none is there; its
// element's name (without "/") in `name`, `end` for an end tag.
size_t kept_tag(std::string_view m, size_t at, std::string& name, bool& end) {
    static const std::string_view kSimple[] = {"b", "i", "u", "s", "strike", "em", "strong"};
    const size_t close = m.find('>', at);
    if (close == std::string_view::npos) return 0;
    const std::string_view tag = m.substr(at, close + 1 - at);
    for (std::string_view n : kSimple) {
        if (tag == "<" + std::string(n) + ">" || tag == "</" + std::string(n) + ">") {
            name = n;
            end = tag[1] == '/';
            return tag.size();
        }
    }
    if (tag == "<br>" || tag == "</font>") {
        name = tag == "<br>" ? "br" : "font";
        end = tag[1] == '/';
        return tag.size();
    }
    if (tag.substr(0, 5) != "<font") return 0;
    // <font[ color="..."][ size="..."]>, values without quotes or markup.
    std::string_view rest = tag.substr(5, tag.size() - 6);
    for (std::string_view attr : {" color=\"", " size=\""}) {
        if (rest.substr(0, attr.size()) != attr) continue;
        rest.remove_prefix(attr.size());
        const size_t q = rest.find('"');
        if (q == std::string_view::npos || q == 0) return 0;
        for (char c : rest.substr(0, q))
            if (!(address_byte(c) || (c >= '0' && c <= '9') || c == '#' || c == '+' || c == '-')) return 0;
        rest.remove_prefix(q + 1);
    }
    if (!rest.empty()) return 0;
    name = "font";
    end = false;
    return tag.size();
}

// The allow list's promises about its output.
void check_markup(std::string_view m) {
    std::vector<std::string> open;
    for (size_t i = 0; i < m.size();) {
        const char c = m[i];
        if (c == '>') fuzz::fail("a \">\" outside a kept tag");
        if (c == '&') {
            const size_t n = char_ref_length(m, i, true);
            fuzz::check(n > 0, "every \"&\" starts a character reference");
            i += n;
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        std::string name;
        bool end = false;
        const size_t n = kept_tag(m, i, name, end);
        fuzz::check(n > 0, "every \"<\" starts a kept tag");
        if (end) {
            fuzz::check(!open.empty() && open.back() == name, "end tags close their own open element");
            open.pop_back();
        } else if (name != "br") {
            open.push_back(name);
        }
        i += n;
    }
    fuzz::check(open.empty(), "every element is closed at the end");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::capture();
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // A board without HTML: the subject is text.
    board.htmlaccept = 1;
    int status = fuzz::run_step([&] { pages::out_subject(text); });
    fuzz::check(status == -1, "out_subject returns");
    const std::string plain = out_take();
    fuzz::check(plain == html_escape(text), "a subject without HTML is the escaped text");
    fuzz::check(plain.find('<') == std::string::npos && plain.find('>') == std::string::npos, "no tag as text");

    // A board with HTML allowed: the allow list.
    board.htmlaccept = 0;
    status = fuzz::run_step([&] { pages::out_subject(text); });
    fuzz::check(status == -1, "out_subject returns");
    const std::string markup = out_take();
    fuzz::check(markup == pages::subject_markup(text), "out_subject prints the allow list's text");
    check_markup(markup);
    fuzz::check(pages::subject_markup(markup) == markup, "the allow list keeps its own output");
    if (text.find_first_of("<>&") == std::string_view::npos) fuzz::check(markup == text, "plain text is unchanged");

    status = fuzz::run_step([&] { out_linked_text(text); });
    fuzz::check(status == -1, "out_linked_text returns");
    std::string links = out_take();
    fuzz::check(links == linked(html_escape(text)), "link filter output");
    return 0;
}
