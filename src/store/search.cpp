// The row rule of the message list and the search matchers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_io.hpp"
#include "base/text.hpp"
#include "settings/served_board.hpp"
#include "store/body_pieces.hpp"
#include "store/store.hpp"
#include "store/store_state.hpp"

// Decides whether a message record belongs in the list, with or without a search key. A record
// must first pass checks on its answer and number; the search type then picks a field's text, the
// number's digits or the body file, and a byte-for-byte substring test settles it. A key under two
// bytes gives a refusal, not a miss. Body searches reuse one scan buffer kept in the store state.
bool search_key_too_short(std::string_view key) { return key.substr(0, key.find('\0')).size() < 2; }

bool text_contains(std::string_view key, std::string_view text) {
    // Both are texts up to their first NUL byte.
    key = key.substr(0, key.find('\0'));
    text = text.substr(0, text.find('\0'));
    return text.find(key) != std::string_view::npos;
}

namespace {
// 1 when a piece of the body holds the key, 0 when none does, -1 when the
// key is too short to be looked for and the body has a piece to look in.
int body_search(std::string_view key, int number, int dir_fd = -1) {
    int fd = -1;
    if (dir_fd >= 0) {
        char name[24];
        // The five bytes held back take ".txt" and its NUL: number 12 becomes "12.txt", opened
        // relative to dir_fd.
        auto res = std::to_chars(name, name + sizeof name - 5, number);
        std::memcpy(res.ptr, ".txt", 5);
        fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    } else {
        fd = ::open(body_path(number).c_str(), O_RDONLY | O_CLOEXEC);
    }
    // A body that can't be opened counts as no match, even for a short key.
    if (fd < 0) return 0;
    unique_fd closer(fd);
    std::vector<char>& buf = store_state().body_scan;
    if (buf.empty()) buf.resize(64 * 1024);
    int found = 0;
    for_each_file_piece(fd, buf, [&](std::string_view piece) {
        // Tested per piece, not up front, so a body without pieces gives 0 instead of a refusal.
        if (search_key_too_short(key)) {
            found = -1;
            return false;
        }
        // Pieces are matched one by one, so a key that straddles two is not found.
        if (!text_contains(key, piece)) return true;
        found = 1;
        return false;
    });
    return found;
}

row_check text_row(std::string_view key, std::string_view text) {
    if (search_key_too_short(key)) return row_check::key_refused;
    return text_contains(key, text) ? row_check::row : row_check::no_row;
}
}  // namespace

bool body_contains(std::string_view key, int number) { return body_search(key, number) == 1; }

bool body_contains_at(int dir_fd, std::string_view key, int number) { return body_search(key, number, dir_fd) == 1; }

row_check check_list_row(const list_rec& rec, std::string_view key, int type) {
    if (board.sort_process == 0 && rec.answer > 0) return row_check::no_row;
    if (rec.number <= 0) return row_check::no_row;
    // An unknown type or kNoIndex means no filter: the record is listed.
    if (type < search_subject || type > search_num || key == kNoIndex) return row_check::row;
    switch (type) {
        case search_subject: return text_row(key, field_text(rec.subject));
        case search_content: {
            const int found = body_search(key, rec.number);
            return found < 0 ? row_check::key_refused : found > 0 ? row_check::row : row_check::no_row;
        }
        case search_writer: return text_row(key, field_text(rec.writer));
        case search_email: return text_row(key, field_text(rec.email));
        // Matches part of the number too: "12" finds 12 and 312, while "5" is refused as too
        // short.
        case search_num: {
            char digits[16];
            auto res = std::to_chars(digits, digits + sizeof digits, rec.number);
            return text_row(key, std::string_view(digits, static_cast<size_t>(res.ptr - digits)));
        }
    }
    return row_check::row;
}

// A refused key counts as no row here; callers that must tell them apart need check_list_row.
bool is_list_row(const list_rec& rec, std::string_view key, int type) {
    return check_list_row(rec, key, type) == row_check::row;
}
