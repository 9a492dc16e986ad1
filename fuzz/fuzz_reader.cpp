// Fuzzes the url-encoded reader: any request text must split and decode
// without touching memory outside its buffers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "request/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int n = parse_request_text(text);
    if (n >= 0) {
        for (int i = 0; i < n; ++i) {
            // Decoded values never grow, names are taken verbatim.
            if (param_values[static_cast<size_t>(i)].size() > size) __builtin_trap();
            if (param_names[static_cast<size_t>(i)].size() > size) __builtin_trap();
        }
    }
    return 0;
}
