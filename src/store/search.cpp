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
#include "pages/notice.hpp"
#include "request/state.hpp"
#include "store/data.hpp"

namespace {
// A body file is matched in the pieces that a line reader with a 128-byte
// buffer yields: each ends after a newline or after 127 bytes.
constexpr size_t kPiece = 127;
}  // namespace

int word_chk(std::string_view key, std::string_view text) {
    // Both are texts up to their first NUL byte.
    key = key.substr(0, key.find('\0'));
    text = text.substr(0, text.find('\0'));
    if (key.size() < 2) end_with_notice(notice_kind::warning, "검색글자는 한글1자이상, 영문2자이상 이어야 합니다.\n");
    return text.find(key) != std::string_view::npos ? 0 : -1;
}

int story_chk(std::string_view key, int number) {
    int fd = ::open(body_path(number).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    unique_fd closer(fd);
    static thread_local std::vector<char> buf(64 * 1024);
    size_t have = 0;
    size_t pos = 0;
    bool eof = false;
    for (;;) {
        if (!eof && have - pos < kPiece) {
            std::memmove(buf.data(), buf.data() + pos, have - pos);
            have -= pos;
            pos = 0;
            const size_t room = buf.size() - have;
            const size_t got = read_up_to(fd, buf.data() + have, room);
            have += got;
            eof = got < room;
        }
        if (pos == have) return 0;
        const char* p = buf.data() + pos;
        size_t limit = have - pos < kPiece ? have - pos : kPiece;
        const void* nl = std::memchr(p, '\n', limit);
        size_t len = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : limit;
        pos += len;
        // The piece is text up to its first NUL byte.
        if (word_chk(key, std::string_view(p, strnlen(p, len))) == 0) return 1;
    }
}

bool is_list_row(const list_rec& rec, std::string_view key, int type) {
    if (board.sort_process == 0 && rec.answer > 0) return false;
    if (rec.number <= 0) return false;
    if (type < search_subject || type > search_num || key == kNoIndex) return true;
    switch (type) {
        case search_subject: return word_chk(key, field_text(rec.subject)) == 0;
        case search_content: return story_chk(key, rec.number) == 1;
        case search_writer: return word_chk(key, field_text(rec.writer)) == 0;
        case search_email: return word_chk(key, field_text(rec.email)) == 0;
        case search_num: {
            char digits[16];
            auto res = std::to_chars(digits, digits + sizeof digits, rec.number);
            return word_chk(key, std::string_view(digits, static_cast<size_t>(res.ptr - digits))) == 0;
        }
    }
    return true;
}
