// Fuzzes the url-encoded reader: any request text must split and decode
// without touching memory outside its buffers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "request/context.hpp"
#include "request/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int n = parse_request_text(text);
    if (n >= 0) {
        for (int i = 0; i < n; ++i) {
            // Decoded values never grow, names are taken verbatim.
            if (current_request().params.values[static_cast<size_t>(i)].size() > size) __builtin_trap();
            if (current_request().params.names[static_cast<size_t>(i)].size() > size) __builtin_trap();
        }
    }
    return 0;
}
