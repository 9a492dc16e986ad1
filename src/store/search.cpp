// The row rule of the message list and the search matchers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "request/msg.hpp"
#include "request/state.hpp"
#include "request/text.hpp"
#include "store/data.hpp"

int word_chk(std::string_view key, std::string_view text) {
    if (key.size() < 2) notice("경고", "검색글자는 한글1자이상, 영문2자이상 이어야 합니다.\n");
    return text.find(key) != std::string_view::npos ? 0 : -1;
}

int story_chk(std::string_view key, int number) {
    int fd = ::open(body_path(number).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // The body is matched in the pieces a 128-byte line reader yields: each
    // ends after a newline or after 127 bytes, and a key is found only
    // inside one piece. Text in a piece ends at a NUL byte.
    constexpr size_t kPiece = 127;
    char buf[65536];
    std::string piece;
    piece.reserve(kPiece);
    int found = 0;
    auto check = [&]() {
        std::string_view t(piece.data(), strnlen(piece.data(), piece.size()));
        if (word_chk(key, t) == 0) found = 1;
        piece.clear();
    };
    while (!found) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        for (ssize_t i = 0; i < r && !found; ++i) {
            piece += buf[i];
            if (buf[i] == '\n' || piece.size() == kPiece) check();
        }
    }
    if (!found && !piece.empty()) check();
    ::close(fd);
    return found;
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
        case search_num: return word_chk(key, std::to_string(rec.number)) == 0;
    }
    return true;
}
