// Body files written the way the store writes them, for tests that lay out
// a board by hand.
#pragma once
#include <string>
#include <string_view>

#include "store/body_file.hpp"

// prepare() in the file's directory, then commit(). False when the file
// cannot be written; an old file at `path` is then left as it was.
inline bool write_body_file(const std::string& path, std::string_view text) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    body_writer w;
    w.prepare(dir, text);
    return w.commit(path);
}
