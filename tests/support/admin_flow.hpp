// Driving the administration of a real installation in the tests: the
// pages the program is expected to print (printed in-process from a given
// record), the form a browser posts back from a page, and the raw fields of
// a settings file.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin.hpp"
#include "admin_html.hpp"
#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "pages/notice.hpp"
#include "request/context.hpp"

namespace admin_flow {

template <class F>
std::string printed(F printer) {
    out_capture(true);
    printer();
    std::string s = out_take();
    out_capture(false);
    return s;
}

// The settings page of `rec`: the main board's when `db` is empty, else the
// sub-board page of `db`.
inline std::string settings_page(const board_rec& rec, const std::string& db = {}) {
    reset_state();
    board = rec;
    runfile = "board.cgi";
    dbname = db;
    std::string s = printed(db.empty() ? out_settings_page : out_sub_board_settings_page);
    reset_state();
    return s;
}

// The first installation's settings page of `rec`.
inline std::string install_page(const board_rec& rec) {
    reset_state();
    board = rec;
    runfile = "board.cgi";
    std::string s = printed(out_installation_page);
    reset_state();
    return s;
}

// Texts of the settings save: the success notice without and with a new
// password, the line of a sub-board's save, and what follows the boxes
// when the file was written.
inline const std::string kSaved = " 시스템정보를 새로 저장 했습니다.\n";
inline const std::string kSavedNewPassword = "새로운 비밀번호를 저장 하였습니다.<br> 시스템정보를 새로 저장 했습니다.\n";
inline const std::string kSubSaved = "추가된 DB의 환경을 저장 하였습니다.";
inline const std::string kSaveEnd = "</center>\n</body>\n</html>\n";

using pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs the settings form of a response posts when submitted unchanged.
inline pairs form_of(const std::string& response) { return admin_html::form_pairs(response); }

// Sets a posted field (appended when the form has none of that name).
inline void set(pairs& p, const std::string& name, const std::string& value) {
    for (auto& [n, v] : p) {
        if (n == name) {
            v = value;
            return;
        }
    }
    p.emplace_back(name, value);
}

inline std::string value_of(const pairs& p, const std::string& name) {
    for (const auto& [n, v] : p)
        if (n == name) return v;
    return {};
}

inline std::string encode(const pairs& p) {
    std::string s;
    for (const auto& [n, v] : p) {
        if (!s.empty()) s += '&';
        s += url_encode(n) + "=" + url_encode(v);
    }
    return s;
}

// Raw fields of a settings file image, read at their offsets.
inline std::string raw_text(const std::string& image, size_t offset, size_t width) {
    std::string f = image.substr(offset, width);
    return f.substr(0, f.find('\0'));
}
inline int32_t raw_int(const std::string& image, size_t offset) {
    int32_t v = 0;
    std::memcpy(&v, image.data() + offset, sizeof v);
    return v;
}
// True when every byte of the field after its text is zero.
inline bool zero_padded(const std::string& image, size_t offset, size_t width) {
    std::string f = image.substr(offset, width);
    size_t nul = f.find('\0');
    if (nul == std::string::npos) return false;
    return f.find_first_not_of('\0', nul) == std::string::npos;
}

#define RAW_TEXT(image, field) \
    admin_flow::raw_text((image), offsetof(board_rec, field), sizeof(board_rec::field))
#define RAW_INT(image, field) admin_flow::raw_int((image), offsetof(board_rec, field))

// Settings that the settings pages show other than as their defaults:
// every radio and select field holds a value the page offers that is not
// its default, and every colour field the page shows holds a value it can
// show as it is (a name of the colour selects, a code in an RGB input).
inline void set_other_choices(board_rec& b) {
    b.writertomail = 0;
    b.sort_process = 0;
    b.emailcheck = 0;
    b.number_prt = 0;
    b.file_prt = 0;
    b.bgfile_prt = 0;
    b.file_icon = 0;
    b.link_newscreen = 1;
    b.writer_level = 1;
    b.htmlaccept = 0;
    b.index_screen = 0;
    b.list_word_size = 3;
    b.read_word_size = 1;
    b.read_firsttop_size = 3;
    b.topsubjectsize = 6;
    set_field(b.picturepoint, "right");
    b.list_cellpad = 5;
    b.list_cellspac = 0;
    b.read_cellpad = 0;
    b.read_cellspac = 3;
    b.screen_cnt = 15;
    set_field(b.topfile, "img/top.gif");
    set_field(b.topsubjectcolor, "fuchsia");
    set_field(b.list_subject_color, "maroon");
    set_field(b.list_word_color, "teal");
    set_field(b.read_subject_color, "olive");
    set_field(b.read_word_color, "purple");
    set_field(b.read_firsttop_color, "lime");
    set_field(b.subjectbgcolor, "#101010");
    set_field(b.list_background_word_color, "#202020");
    set_field(b.linebgcolor, "#303030");
    set_field(b.allbgcolor, "#404040");
    set_field(b.one_read_word_background_color, "#505050");
    set_field(b.read_word_background_color, "#606060");
    set_field(b.read_linebgcolor, "#707070");
}

// What a settings page of such a record posts for each radio and select
// field (the sub-board page has no `writertomail`).
inline const std::vector<std::pair<std::string, std::string>> kOtherChoices = {
    {"writertomail", "false"}, {"sort_process", "false"},   {"emailcheck", "false"},
    {"number_prt", "false"},   {"file_prt", "false"},       {"bgfile_prt", "false"},
    {"file_icon", "false"},    {"link_newscreen", "true"},  {"writer_level", "true"},
    {"htmlaccept", "false"},   {"index_screen", "false"},   {"list_word_size", "3"},
    {"read_word_size", "1"},   {"read_firsttop_size", "3"}, {"topsubjectsize", "6"},
    {"picturepoint", "right"}, {"list_cellpad", "5"},       {"list_cellspac", "0"},
    {"read_cellpad", "0"},     {"read_cellspac", "3"},      {"topsubjectcolor", "fuchsia"},
    {"list_subject_color", "maroon"}, {"list_word_color", "teal"}, {"read_subject_color", "olive"},
    {"read_word_color", "purple"},    {"read_firsttop_color", "lime"}, {"topfile", "img/top.gif"},
    {"read_linebgcolor", "#707070"},  {"screen_cnt", "15"},
};

// The offsets where two settings images differ, the password digest left
// out; empty when they are the same.
inline std::string differences_but_digest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    std::string r;
    const size_t pw = offsetof(board_rec, bbspasswd);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && (i < pw || i >= pw + sizeof(board_rec::bbspasswd))) r += std::to_string(i) + " ";
    return r;
}

inline unsigned file_mode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}
inline bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets the process umask for the life of the object (the program run by the
// tests inherits it).
class umask_guard {
public:
    explicit umask_guard(mode_t m) : old_(::umask(m)) {}
    ~umask_guard() { ::umask(old_); }
    umask_guard(const umask_guard&) = delete;
    umask_guard& operator=(const umask_guard&) = delete;

private:
    mode_t old_;
};

}  // namespace admin_flow
