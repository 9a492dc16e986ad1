// A body file read in the pieces the content search compares a key with,
// those a line reader with a 128-byte buffer yields: each piece runs up to
// and including a newline, or kBodyPiece bytes where a line is longer, and
// its text ends at its first NUL byte. The scan and
// the search index's builder read a body file through this one reader, so
// the index holds exactly the pieces the scan looks in.
#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/file_io.hpp"

inline constexpr std::size_t kBodyPiece = 127;

// Calls f(piece) for each piece of the file open at fd, read through buf
// (its size, at least twice kBodyPiece, is what is read at once), until f
// returns false or the file ends.
template <class F>
void for_each_file_piece(int fd, std::vector<char>& buf, F&& f) {
    std::size_t have = 0;
    std::size_t at = 0;
    bool eof = false;
    for (;;) {
        if (!eof && have - at < kBodyPiece) {
            std::memmove(buf.data(), buf.data() + at, have - at);
            have -= at;
            at = 0;
            const std::size_t room = buf.size() - have;
            const std::size_t got = read_up_to(fd, buf.data() + have, room);
            have += got;
            eof = got < room;
        }
        if (at == have) return;
        const char* p = buf.data() + at;
        const std::size_t limit = have - at < kBodyPiece ? have - at : kBodyPiece;
        const void* nl = std::memchr(p, '\n', limit);
        const std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1 : limit;
        at += len;
        if (!f(std::string_view(p, strnlen(p, len)))) return;
    }
}
