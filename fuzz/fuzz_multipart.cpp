// Fuzzes the multipart/form-data parser: any body (and any CONTENT_TYPE
// given on the input's first line) must either decode into entries that
// fit the body or end with the decoder's error page and status 1.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "decoder/form_decoder.hpp"
#include "fuzz_support.hpp"
#include "pages/notice.hpp"

namespace {
constexpr std::string_view kFixedType = "multipart/form-data; boundary=----fuzzBoundary7MA4YWxkTrZu0gW";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::capture();
    std::string_view in(reinterpret_cast<const char*>(data), size);
    // A first line that names a multipart type is the CONTENT_TYPE.
    std::string content_type(kFixedType);
    size_t nl = in.find('\n');
    if (in.substr(0, 19) == "multipart/form-data" && nl != std::string_view::npos) {
        content_type = std::string(in.substr(0, nl));
        in.remove_prefix(nl + 1);
    }
    std::string body(in);
    body.push_back('\0');  // fmemopen wants a buffer of at least one byte
    std::FILE* f = ::fmemopen(body.data(), in.size() == 0 ? 1 : in.size(), "rb");
    if (!f) fuzz::fail("fmemopen");
    if (in.size() == 0) (void)std::fgetc(f);  // an empty body: nothing left to read

    form_reset();
    int parts = -1;
    // A refused body ends the request with the error page, as the posting
    // request ends it.
    int status = fuzz::run_step([&] {
        try {
            parts = form_detail::_parse_multipart(content_type, f);
        } catch (const form_failure& e) {
            end_with_notice(notice_kind::form_error, e.message);
        }
    });
    std::fclose(f);
    std::string page = out_take();

    if (status >= 0) {
        fuzz::check(status == 1, "decoder failure ends with status 1");
        fuzz::check(page.compare(0, 7, "<html>\n") == 0, "error page starts the output");
        fuzz::check(page.find("Error !!!") != std::string::npos, "error page names the error");
    } else {
        fuzz::check(page.empty(), "a decoded body prints nothing");
        fuzz::check(parts >= 1, "a decoded body has a part");
        const auto& e = form_detail::entries();
        size_t bytes = 0;
        for (const auto& x : e) bytes += x.value.size();
        // Contents are slices of the body; the generated length and
        // file-name entries add at most a few bytes per part.
        fuzz::check(bytes <= in.size() + 24 * static_cast<size_t>(parts), "entries fit the body");
        for (size_t i = 0; i + 2 < e.size(); ++i) {
            if (e[i + 1].name == e[i].name + ".length" && e[i + 2].name == e[i].name + ".filename") {
                fuzz::check(e[i + 1].value == std::to_string(e[i].value.size()), "length entry matches");
                fuzz::check(!e[i + 2].value.empty() && form_file_name_ok(e[i + 2].value), "file name is safe");
            }
        }
    }
    form_reset();
    return 0;
}
