// Fuzzes the two text filters of the pages: the tag filter must remove
// exactly what the posting's subject test refuses, and the link filter
// must leave every byte that is not part of a "www." address alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "store/data.hpp"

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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::capture();
    std::string_view text(reinterpret_cast<const char*>(data), size);

    int status = fuzz::run_step([&] { html_prt(text); });
    fuzz::check(status == -1, "html_prt returns");
    std::string tags = out_take();
    fuzz::check(!tags.empty() && tags.back() == '\n', "html_prt ends the line");
    tags.pop_back();
    fuzz::check(tags == pages::html_filter(text), "html_prt prints the filtered text");
    fuzz::check(tags.size() <= text.size(), "the tag filter only removes");
    if (text.find('<') == std::string_view::npos) fuzz::check(tags == text, "text without tags is unchanged");
    // The subject test reads a text up to its first NUL byte, as stored
    // subjects end there; the filter is held to the same text.
    const std::string_view subject = text.substr(0, text.find('\0'));
    fuzz::check((html_check(text) == 1) == (pages::html_filter(subject) == subject),
                "the filter removes exactly what the subject test refuses");

    status = fuzz::run_step([&] { htmlaccept_prt(text); });
    fuzz::check(status == -1, "htmlaccept_prt returns");
    std::string links = out_take();
    fuzz::check(links == linked(text), "link filter output");
    return 0;
}
