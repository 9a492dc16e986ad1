// Small text rules shared by the request, the settings and the store.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// The lenient integer of a request value: blanks skipped, optional sign,
// leading digits; 0 when there are none. Saturates at the int range.
int to_int(std::string_view s);

// A NUL-terminated text held in a fixed record field.
template <size_t N>
std::string_view field_text(const char (&f)[N]) {
    return std::string_view(f, strnlen(f, N));
}

// Copies a value into a fixed field: zero-filled, cut to N-1 bytes.
template <size_t N>
void set_field(char (&f)[N], std::string_view v) {
    std::memset(f, 0, N);
    size_t n = v.size() < N - 1 ? v.size() : N - 1;
    std::memcpy(f, v.data(), n);
}

// The value cut to a fixed width less one byte (the request's char[N] items).
inline std::string cut(std::string_view v, size_t width) {
    return std::string(v.substr(0, v.size() < width - 1 ? v.size() : width - 1));
}

// A name taken from a request that may become one element of a file path.
inline bool safe_path_element(std::string_view name) {
    return name.find('/') == std::string_view::npos && name != "." && name != "..";
}
