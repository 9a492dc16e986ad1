#include "admin/settings_steps.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>

#include "admin/admin.hpp"
#include "base/file_io.hpp"
#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "pages/notice.hpp"
#include "settings/password.hpp"
#include "settings/password_try.hpp"
#include "settings/served_board.hpp"
#include "settings/settings.hpp"

namespace {
enum class kind { text, integer, flag };

struct settings_key {
    const char* key;
    kind k;
    size_t offset;
    size_t width;
};

#define TEXT_KEY(name, field) {name, kind::text, offsetof(board_rec, field), sizeof(board_rec::field)}
#define INT_KEY(name, field) {name, kind::integer, offsetof(board_rec, field), sizeof(board_rec::field)}
#define FLAG_KEY(name, field) {name, kind::flag, offsetof(board_rec, field), sizeof(board_rec::field)}

const settings_key kSettingsKeys[] = {
    TEXT_KEY("topname", topname),
    TEXT_KEY("boardname", topname),
    TEXT_KEY("topsubjectcolor", topsubjectcolor),
    TEXT_KEY("sysopname", sysopname),
    TEXT_KEY("sysopmail", sysopmail),
    TEXT_KEY("adminhomepage", adminhomepage),
    TEXT_KEY("homepath", adminhomepage),
    TEXT_KEY("list_word_color", list_word_color),
    TEXT_KEY("list_background_word_color", list_background_word_color),
    TEXT_KEY("list_subject_color", list_subject_color),
    TEXT_KEY("list_subject_background_color", list_subject_background_color),
    TEXT_KEY("read_subject_color", read_subject_color),
    TEXT_KEY("read_subject_background_color", read_subject_background_color),
    TEXT_KEY("read_word_color", read_word_color),
    TEXT_KEY("read_word_background_color", read_word_background_color),
    TEXT_KEY("subjectbgcolor", subjectbgcolor),
    TEXT_KEY("linebgcolor", linebgcolor),
    TEXT_KEY("allbgcolor", allbgcolor),
    TEXT_KEY("one_read_word_background_color", one_read_word_background_color),
    TEXT_KEY("one_list_background_word_color", one_list_background_word_color),
    TEXT_KEY("read_bgcolor", read_bgcolor),
    TEXT_KEY("read_firsttop_color", read_firsttop_color),
    TEXT_KEY("read_linebgcolor", read_linebgcolor),
    TEXT_KEY("topfile", topfile),
    TEXT_KEY("picturepoint", picturepoint),
    TEXT_KEY("background", background),
    TEXT_KEY("overrap", overrap),
    TEXT_KEY("chuchon", chuchon),
    TEXT_KEY("cgipath", cgipath),
    TEXT_KEY("datapath", datapath),
    INT_KEY("topsubjectsize", topsubjectsize),
    INT_KEY("screen_cnt", screen_cnt),
    INT_KEY("list_word_size", list_word_size),
    INT_KEY("read_word_size", read_word_size),
    INT_KEY("list_cellpad", list_cellpad),
    INT_KEY("list_cellspac", list_cellspac),
    INT_KEY("read_cellpad", read_cellpad),
    INT_KEY("read_cellspac", read_cellspac),
    INT_KEY("read_firsttop_size", read_firsttop_size),
    INT_KEY("readcount", readcount),
    FLAG_KEY("emailcheck", emailcheck),
    FLAG_KEY("sysoptomail", sysoptomail),
    FLAG_KEY("writertomail", writertomail),
    FLAG_KEY("sort_process", sort_process),
    FLAG_KEY("number_prt", number_prt),
    FLAG_KEY("htmlaccept", htmlaccept),
    FLAG_KEY("html_level", htmlaccept),
    FLAG_KEY("bgfile_prt", bgfile_prt),
    FLAG_KEY("file_prt", file_prt),
    FLAG_KEY("file_icon", file_icon),
    FLAG_KEY("link_newscreen", link_newscreen),
    FLAG_KEY("writer_level", writer_level),
    FLAG_KEY("index_screen", index_screen),
};

#undef TEXT_KEY
#undef INT_KEY
#undef FLAG_KEY

const settings_key* find_key(std::string_view name) {
    for (const auto& k : kSettingsKeys)
        if (name == k.key) return &k;
    return nullptr;
}

void apply_one(const settings_key& k, std::string_view value) {
    auto* base = reinterpret_cast<unsigned char*>(&board) + k.offset;
    switch (k.k) {
        case kind::text: {
            size_t n = value.size() < k.width - 1 ? value.size() : k.width - 1;
            std::memset(base, 0, k.width);
            std::memcpy(base, value.data(), n);
            break;
        }
        case kind::integer: {
            int32_t v = to_int(value);
            std::memcpy(base, &v, sizeof v);
            break;
        }
        case kind::flag: {
            int32_t v = value == "true" ? 1 : 0;
            std::memcpy(base, &v, sizeof v);
            break;
        }
    }
}

// The administrator of a sub-board (a password that is not the main
// board's) cannot move the board: its settings page shows the paths without
// letting them be edited, and the save keeps those of the board's own file
// whatever the request posts.
void keep_sub_board_paths(const std::string& program) {
    board_rec own{};
    if (!read_settings_file(selected_settings_file(program), own)) return;
    std::memcpy(board.cgipath, own.cgipath, sizeof board.cgipath);
    std::memcpy(board.datapath, own.datapath, sizeof board.datapath);
}
}  // namespace

bool is_settings_key(std::string_view name) { return find_key(name) != nullptr; }

void apply_settings(const pending_settings& pending) {
    for (const auto& [key, value] : pending)
        if (const settings_key* k = find_key(key)) apply_one(*k, value);
    mend_colour_names(board);
}

namespace {
// The administrator password's digest to store. One that cannot be made
// (no random source for its salt) ends the request with a notice; nothing
// is written.
std::string admin_digest(std::string_view password) {
    try {
        return password_digest(password);
    } catch (const std::exception&) {
        end_with_notice(notice_kind::warning, "비밀번호를 저장할 수 없습니다.");
    }
}
// Writes the settings record; a failure ends the request with its notice.
void save_or_end(const std::string& program, std::string_view new_password = {}) {
    switch (save_settings(program, new_password)) {
        case save_outcome::bad_password_length:
            end_with_notice(notice_kind::warning, "운영비밀번호 자리수가 맞지 않습니다.(3자-8자)<br>재작성을 하여 주십시요.");
        case save_outcome::bad_program_name:
            end_with_program_name_error(true);
        case save_outcome::no_room:
            end_with_notice(notice_kind::warning, " Error: 저장 공간이 없습니다\n");
        case save_outcome::no_write_right:
            end_with_notice(notice_kind::warning, " Error: 쓰기권한이 없습니다\n");
        case save_outcome::saved:
            break;
    }
}

// What a sub-board's save prints after its notice.
void saved_sub_board_line() {
    if (!dbname.empty()) out("추가된 DB의 환경을 저장 하였습니다.");
}
}  // namespace

void settings_save(const settings_request& r) {
    if (in_passwd.size() <= 2) end_with_notice(notice_kind::warning, "비밀번호가 없습니다");
    // On the main board, and on a sub-board without a file of its own, both
    // passwords are the main board's: one comparison serves both.
    bool main_admin = r.main_pw.empty();
    if (!main_admin) {
        const int matched = password_try("settings", in_passwd, {r.main_pw, selected_admin_digest()});
        if (matched < 0) end_with_notice(notice_kind::warning, "!!비밀번호가 맞지 않습니다.");
        main_admin = matched == 0;
    }
    if (!main_admin && !dbname.empty()) keep_sub_board_paths(r.program);

    bool new_pw = !r.new_admin_pw.empty();
    set_field(board.bbspasswd, admin_digest(new_pw ? r.new_admin_pw : in_passwd));

    // The save is told only once it is done: a failure shows its own
    // notice alone.
    std::string cgipath(field_text(board.cgipath));
    if (!path_opens(cgipath)) end_with_notice(notice_kind::warning, " [" + html_escape(cgipath) + "] cgi path not found.\n");

    std::string datapath(field_text(board.datapath));
    if (!path_opens(datapath) && !make_directory(datapath))
        end_with_notice(notice_kind::warning, " 데이타디렉토리 ERROR : " + html_escape(datapath) + " make error\n");

    save_or_end(r.program, r.new_admin_pw);
    if (new_pw)
        print_notice(notice_kind::notice, "새로운 비밀번호를 저장 하였습니다.<br> 시스템정보를 새로 저장 했습니다.\n");
    else
        print_notice(notice_kind::notice, " 시스템정보를 새로 저장 했습니다.\n");
    saved_sub_board_line();
    out("</center>\n"
        "</body>\n"
        "</html>\n");
    end_request(0);
}

void first_installation(const settings_request& r) {
    if (board.datapath[0] != '\0' && board.adminhomepage[0] != '\0') {
        set_field(board.bbspasswd, admin_digest(in_passwd));
        save_or_end(r.program);
        saved_sub_board_line();
        end_with_notice("알림", "시스템 정보가 저장 되었습니다.", notice_link::reload);
    }
    out_installation_page();
    end_request(0);
}

void create_sub_board(const std::string& name, const std::string& password) {
    if (password_try("sub-board", password, {field_text(board.bbspasswd)}) != 0) end_with_notice(notice_kind::warning, "관리자 비밀번호가 맞지 않습니다.");
    if (!make_sub_board_directory(name))
        end_with_notice(notice_kind::warning, "디렉토리 생성에 실패 했습니다.(" +
                                                  html_escape(std::string(field_text(board.datapath)) + "/" + name) +
                                                  "," + html_escape(name) + ")");
    dbname = cut(name, 128);
    set_field(board.datapath, std::string(field_text(board.datapath)) + "/" + name);
}
