// Fuzzes the search index reader: any file bytes must be refused or
// answer every key of every field without reading outside the file, and
// an answer has one bit per record the index covers.
//
// Input: one control byte (which keys; its top bit: write the header's
// checksum anew first, so that mutations of the header reach the checks
// behind it), then the index file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "store/search_index.hpp"

namespace {
constexpr std::string_view kKeys[] = {"ab",          "hello",          "\xb0\xa1",   "a b",  "kernel panic",
                                      "x y z",       "  ",             "ab cd ef gh", "\r\n", "lo w",
                                      "\xbc\xad\xb9\xf6", "server linux", "1 2 3",      ". .",  "a  b"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned control = data[0];
    // The reader wants the file as a mapping gives it: aligned.
    std::vector<uint64_t> image((size - 1 + 7) / 8 + 1);
    std::memcpy(image.data(), data + 1, size - 1);
    if (control & 0x80) search_index_reseal(reinterpret_cast<unsigned char*>(image.data()), size - 1);
    search_index_image idx;
    if (!idx.parse(reinterpret_cast<const unsigned char*>(image.data()), size - 1)) return 0;
    const int64_t count = idx.count();
    fuzz::check(count >= 0, "negative count");
    // An answer is sized for the records the header names: past a few
    // million, each input would only cost the fuzzer its memory.
    if (count > (int64_t{1} << 22)) return 0;
    (void)idx.tail_is_long();
    for (size_t k = 0; k < sizeof kKeys / sizeof kKeys[0]; ++k) {
        if (!(control & (1u << (k % 7))) && k % 3 != 0) continue;
        for (int f = 0; f < kSearchFields; ++f) {
            std::vector<uint64_t> bits;
            bool exact = false;
            if (!idx.find(static_cast<search_field>(f), kKeys[k], bits, exact)) continue;
            fuzz::check(bits.size() == static_cast<size_t>((count + 63) / 64), "answer sized for its records");
        }
    }
    return 0;
}
