#include "request/dispatch.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin.hpp"
#include "admin/settings_steps.hpp"
#include "base/html.hpp"
#include "base/log.hpp"
#include "base/out.hpp"
#include "base/streams.hpp"
#include "base/text.hpp"
#include "decoder/form_decoder.hpp"
#include "pages/notice.hpp"
#include "pages/page_head.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"
#include "request/reader.hpp"
#include "request/upload.hpp"
#include "settings/password_try.hpp"
#include "settings/settings.hpp"
#include "store/index_file.hpp"
#include "store/kept_map.hpp"
#include "store/store.hpp"

namespace {

// A request body larger than this is decoded with no kept mappings held.
constexpr int kLargeBody = 1 << 20;

// The form that `wboard`, `anwboard`, `editmsg` or `winpasswd` asks for;
// the last of them in the request wins.
enum class form_action { none, edit_page, reply_form, admin_write_form, write_form };

// Some parameters end the walk at once: what follows them in the request
// is not looked at, and the dispatch's first step shows their page.
enum class walk_stop { none, color_picker, login_prompt, wrong_write_password, no_reply_on_admin_board };


// Everything one request carries from the walk (or the posting form) to
// the dispatch.
struct request {
    std::string program;
    std::string main_pw;  // the main board's stored digest, copied at start-up

    form_action action = form_action::none;
    int action_number = 0;
    int page = 0;
    read_direction direction = read_direction::none;
    walk_stop stop = walk_stop::none;  // the parameter that ended the walk
    bool login = false;
    bool login_pw_given = false;
    std::string login_pw;
    std::string new_db;
    std::string new_db_pw;
    bool sub_board_created = false;  // under the main board's password
    int delete_number = -1;
    int read_number = -1;
    std::string delete_pw;
    int edit_number = 0;
    std::string edit_pw;
    std::string search_key;
    int search_field = 0;
    std::string search_field_text;
    bool resaved = false;
    std::string new_admin_pw;
    bool posting_marker = false;
    bool saw_delete = false;  // a `delete` parameter came earlier in the request

    std::optional<std::string> subject, writer, email, content;
    std::string posting_pw;
    std::string homepage;
    int answer = 0;
    upload_result uploads;

    pending_settings pending;
    std::vector<std::string> keyfields;

    bool answered = false;  // the page is whole (page_complete): no step follows
};


// Integer request parameters are kept well inside the int range, so that
// page arithmetic (page + 1, page - 10) can never overflow.
int bounded_int(std::string_view v) {
    int n = to_int(v);
    constexpr int kLimit = 1000000000;
    return n > kLimit ? kLimit : (n < -kLimit ? -kLimit : n);
}


// The request's list, which the store's steps hand on to each other.
message_list& the_list() { return current_request().store.list; }

void reload(const request& r) {
    if (!dbname.empty()) load_settings(r.program);
}

// ---- Start-up ---------------------------------------------------------

// A request starts from nothing: the request context (request/context.hpp)
// is made fresh here, so that a process serving one request after another
// (request/fastcgi.hpp) begins each one as a fresh process would.
void begin_request_state() {
    out_discard();
    reset_state();
    board.screen_cnt = 10;
    board.list_word_size = 2;
    board.read_word_size = 2;
    settings_request_begin();
}

// What a request holds past its last call is let go when it ends, however
// it ends (release_state). Only the process's kept mappings of large
// files stay (store/kept_map.hpp), within their bounds.
void end_request_state() {
    // Uploads that no message took, when the request ended without
    // end_request (which takes them back itself).
    run_request_end_hooks();
    release_state();
    kept_maps_request_end();  // after the list that read through them
}

struct request_state_scope {
    request_state_scope() { begin_request_state(); }
    ~request_state_scope() { end_request_state(); }
    request_state_scope(const request_state_scope&) = delete;
    request_state_scope& operator=(const request_state_scope&) = delete;
};

std::string program_name(int argc, char** argv) {
    if (argc < 1 || !argv[0]) return {};
    std::string_view p(argv[0]);
    size_t slash = p.rfind('/');
    if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
    return std::string(p);
}


// ---- The url-encoded walk ---------------------------------------------

using param_fn = void (*)(request&, const std::string&);

struct param_row {
    const char* key;
    param_fn fn;
};

const param_row kParams[] = {
    {"nextread", [](request& r, const std::string&) { r.direction = read_direction::forwards; }},
    {"backread", [](request& r, const std::string&) { r.direction = read_direction::backwards; }},
    {"login", [](request& r, const std::string&) { r.login = true; }},
    {"add_db", [](request& r, const std::string& v) { r.new_db = cut(v, 128); }},
    {"add_db_passwd", [](request& r, const std::string& v) { r.new_db_pw = cut(v, 128); }},
    {"db", [](request&, const std::string& v) {
         if (v.size() > 1 && safe_path_element(v)) dbname = cut(v, 128);
     }},
    {"DB", [](request&, const std::string& v) {
         if (v.size() > 1 && safe_path_element(v)) dbname = cut(v, 128);
     }},
    {"colorcube", [](request& r, const std::string&) { r.stop = walk_stop::color_picker; }},
    {"content", [](request& r, const std::string& v) { r.content = v; }},
    {"page", [](request& r, const std::string& v) { r.page = bounded_int(v); }},
    {"resaved", [](request& r, const std::string&) { r.resaved = true; }},
    {"inpasswd", [](request& r, const std::string& v) {
         r.login_pw = cut(v, 128);
         r.login_pw_given = true;
     }},
    {"passwdchk", [](request& r, const std::string&) { r.stop = walk_stop::login_prompt; }},
    {"changepasswd", [](request& r, const std::string& v) { r.edit_pw = cut(v, 128); }},
    {"changenumber", [](request& r, const std::string& v) { r.edit_number = bounded_int(v); }},
    {"searchkey", [](request& r, const std::string& v) { r.search_key = cut(v, 64); }},
    {"keyfield", [](request& r, const std::string& v) { r.keyfields.push_back(v); }},
};

const param_row kParamsAfterSettings[] = {
    {"bbspasswdchg", [](request& r, const std::string& v) { r.new_admin_pw = v.size() >= 4 ? cut(v, 64) : ""; }},
    {"bbspasswd", [](request&, const std::string& v) { in_passwd = cut(v, 128); }},
    {"msgpasswd", [](request& r, const std::string& v) { r.delete_pw = cut(v, 64); }},
    {"saveboard", [](request& r, const std::string&) { r.posting_marker = true; }},
    {"editmsg", [](request& r, const std::string& v) {
         r.action = form_action::edit_page;
         r.action_number = bounded_int(v);
     }},
    {"winpasswd", [](request& r, const std::string& v) {
         if (password_try("write-form", v, {r.main_pw}) == 0)
             r.action = form_action::admin_write_form;
         else
             r.stop = walk_stop::wrong_write_password;
     }},
    {"anwboard", [](request& r, const std::string& v) {
         if (board.writer_level == 1) {
             r.stop = walk_stop::no_reply_on_admin_board;
             return;
         }
         r.action = form_action::reply_form;
         r.action_number = bounded_int(v);
     }},
    {"wboard", [](request& r, const std::string&) { r.action = form_action::write_form; }},
    {"delete", [](request& r, const std::string& v) {
         r.delete_number = bounded_int(v);
         r.saw_delete = true;
     }},
    {"rboard", [](request& r, const std::string& v) {
         if (!r.saw_delete) r.read_number = bounded_int(v);
     }},
    {"fval", [](request& r, const std::string& v) {
         if (v.size() > 2) r.search_key = cut(v, 64);
     }},
};

void walk_param(request& r, const std::string& name, const std::string& value) {
    for (const auto& row : kParams) {
        if (name == row.key) {
            row.fn(r, value);
            return;
        }
    }
    if (is_settings_key(name)) {
        r.pending.emplace_back(name, value);
        return;
    }
    for (const auto& row : kParamsAfterSettings) {
        if (name == row.key) {
            row.fn(r, value);
            return;
        }
    }
}

void choose_search_field(request& r) {
    static const char* const kFields[] = {"subject", "content", "writer", "email", "num"};
    if (r.search_key.size() <= 1) return;
    for (const auto& v : r.keyfields) {
        r.search_field_text = cut(v, 128);
        for (int i = 0; i < 5; ++i)
            if (v == kFields[i]) r.search_field = i + 1;
    }
}

void urlencoded_branch(request& r) {
    out_page_head();
    int n = getinput();
    if (n == getinput_too_large) end_with_notice(notice_kind::warning, "요청이 너무 큽니다. 내용을 줄여서 다시 보내 주십시요.");
    if (n == getinput_too_many_pairs) end_with_notice(notice_kind::warning, "요청의 항목이 너무 많습니다.");
    const param_table& params = current_request().params;
    for (int i = 0; i < n && r.stop == walk_stop::none; ++i)
        walk_param(r, params.names[static_cast<size_t>(i)], params.values[static_cast<size_t>(i)]);
    choose_search_field(r);
}

// ---- The posting branch -----------------------------------------------


void posting_branch(request& r) {
    out("<HTML><HEAD>\n");
    // A large body is held whole while it is decoded, up to the decoder's
    // limit. What the process keeps of the board's files from earlier
    // requests is let go first, so the two never add up in its memory.
    if (to_int(env_text("CONTENT_LENGTH")) > kLargeBody) kept_maps_drop();
    try {
        form_decode(body_stream());
    } catch (const form_failure& f) {
        end_with_notice(notice_kind::form_error, f.message);
    }

    std::string db = form_text("db");
    if (!db.empty() && safe_path_element(db)) {
        dbname = cut(db, 128);
        load_settings(r.program);
    }
    r.answer = to_int(form_text("answer"));
    r.subject = form_text("subject");
    r.writer = form_text("writer");
    r.email = form_text("email");
    r.homepage = cut(form_text("homepage"), 128);
    r.content = form_text("content");
    r.posting_pw = cut(form_text("pwd"), 64);
    // Compared once, when a check first needs it.
    std::optional<bool> admin_pw;
    auto is_admin_pw = [&] {
        if (!admin_pw) admin_pw = password_try("posting", r.posting_pw, {field_text(board.bbspasswd), r.main_pw}) >= 0;
        return *admin_pw;
    };

    std::string_view sysop = field_text(board.sysopname);
    if (!sysop.empty() && r.writer->compare(0, sysop.size(), sysop) == 0 && !is_admin_pw())
        end_with_notice(notice_kind::warning, " [" + std::string(sysop) + "]는 작성자로 쓰일수 없습니다.");
    if (board.writer_level == 1 && !is_admin_pw()) end_with_notice(notice_kind::warning, ".비밀번호가 틀렸습니다.<br>\n");

    r.uploads = store_uploads();
}

// ---- The dispatch -----------------------------------------------------

// A posting refused with a warning, and a line for the operator's log.
[[noreturn]] void refuse_posting(std::string_view reason, std::string_view text) {
    log_event(dbname, "posting-refused", {{"addr", log_client_address()}, {"reason", reason}});
    end_with_notice(notice_kind::warning, text);
}

// A message page that has nothing to show (no index file, no such record)
// still ends as a page: the read page's own notice.
[[noreturn]] void no_message() { end_with_notice(notice_kind::notice, "내용이 없습니다."); }

// A posting or an edit that the store could not make ends with the notice
// that names the file or directory.
[[noreturn]] void end_with_store_failure(const store_result& s) {
    const std::string path = html_escape(s.path);
    if (s.status == store_status::bad_data_path)
        end_with_notice(notice_kind::warning, "잘못된 자료경로 입니다.(" + path + ")");
    if (s.status == store_status::create_failed) end_with_notice(notice_kind::warning, "[" + path + "]생성 실패!!");
    end_with_notice(notice_kind::warning, "[" + path + "]저장 실패!!");
}

// A refused posting. With an attachment the page is still the upload
// report's head, which refreshes back to the list: an alert is enough there.
[[noreturn]] void refuse_posting(int file_length, std::string_view alert_line, std::string_view text) {
    if (file_length > 0) end_with_notice(notice_kind::upload_alert, alert_line);
    end_with_notice(notice_kind::warning, text);
}

// True when a live record holds the number (what the delete box shows).
bool message_exists(int number) {
    index_reader idx;
    return idx.open(index_path()) && idx.find_number(number) > 0;
}

// A parameter that ended the walk shows its page.
void show_page_that_ended_the_walk(request& r) {
    switch (r.stop) {
        case walk_stop::color_picker:
            out_colour_picker();
            end_request(0);
        case walk_stop::login_prompt:
            out_settings_login_prompt();
            end_request(0);
        case walk_stop::wrong_write_password:
            end_with_notice(notice_kind::warning, ".비밀번호가 틀렸습니다.<br>\n");
        case walk_stop::no_reply_on_admin_board:
            end_with_notice(notice_kind::notice, "관리자만 작성할수 있는Mode에서는 의견달기를 할수 없음");
        case walk_stop::none:
            break;
    }
}

void prompt_for_unsaved_sub_board(request& r) {
    if (!dbname.empty() && find_sub_board_settings_file(r.program) == -1 && !r.resaved) {
        out_sub_board_creation_prompt(dbname);
        end_request(0);
    }
}

void show_requested_form(request& r) {
    switch (r.action) {
        case form_action::write_form:
            reload(r);
            if (board.writer_level == 1)
                out_write_form_login_prompt();
            else
                out_write_form(field_text(board.topname), 0, r.page);
            end_request(0);
        case form_action::edit_page:
            reload(r);
            show_edit_page(r.action_number);  // returns only when it printed nothing
            no_message();
        case form_action::reply_form:
            reload(r);
            out_write_form(field_text(board.topname), r.action_number, r.page);
            end_request(0);
        case form_action::admin_write_form:
            reload(r);
            out_write_form(field_text(board.topname), kAdministratorForm, r.page);
            end_request(0);
        case form_action::none:
            break;
    }
}

void show_settings_page_on_login(request& r) {
    if (r.login && r.login_pw.size() <= 2) end_with_notice(notice_kind::warning, "비밀번호를 입력 하십시요(2자이상)<br>\n");
    if (r.login_pw_given && r.login_pw.size() > 2) {
        // On the main board both are one password, compared once.
        if (password_try("admin", r.login_pw, {selected_admin_digest(), r.main_pw}) >= 0) {
            if (!dbname.empty()) {
                reload(r);
                out_sub_board_settings_page();
            } else {
                out_settings_page();
            }
            end_request(0);
        }
        end_with_notice(notice_kind::warning, "!비밀번호가 틀렸습니다.<br>\n");
    }
}

void create_requested_sub_board(request& r) {
    if (r.new_db.size() > 1 && r.new_db_pw.size() > 1) {
        create_sub_board(r.new_db, r.new_db_pw);  // returns only under the right password
        r.sub_board_created = true;
    }
}

void delete_message_or_show_delete_page(request& r) {
    if (!r.delete_pw.empty() && r.delete_number > 0) {
        reload(r);
        const store_result d = delete_message(the_list(), r.main_pw, std::string(field_text(board.bbspasswd)),
                                              r.delete_pw, r.delete_number);
        if (d.status == store_status::wrong_password) {
            out_delete_box(d.rec, delete_box_kind::wrong_password);
            end_request(0);
        }
        // A deletion that could not be written is told, never passed over
        // with the list that still shows the message.
        if (d.status == store_status::no_index) end_with_notice(notice_kind::warning, "삭제하지 못했습니다.<br>\n");
        if (d.status == store_status::done && board.link_newscreen == 1)
            end_with_notice(notice_kind::notice, " <" + std::to_string(r.delete_number) + ">번을 삭제 하였습니다.\n");
        r.delete_number = 0;
        r.delete_pw.clear();
    }
    if (r.delete_number > 0) {
        reload(r);
        // A count that cannot be written (a read-only board) is skipped.
        add_read_count(the_list(), r.delete_number);
        if (!message_exists(r.delete_number)) no_message();
        show_delete_box(r.delete_number);
        end_request(0);
    }
}

// The page is whole: the request ends as end_request(0) ends it. A process
// that serves more requests returns through the dispatch to run_request
// rather than unwinding to it, which costs a list page about a tenth of
// its own work; a CGI process ends as end_request ends it. For the pages
// most requests ask for (the list, a message).
void page_complete(request& r) {
    if (request_ends_process()) end_request(0);
    run_request_end_hooks();
    r.answered = true;
}

void show_read_page(request& r) {
    if (r.read_number > 0) {
        load_settings(r.program);
        // A count that cannot be written (a read-only board) is skipped:
        // the page is shown as usual.
        message_list& list = the_list();
        add_read_count(list, r.read_number);
        if (show_live_message(list, r.read_number, r.page, r.direction, count_index_records(list)) < 0) no_message();
        page_complete(r);
    }
}

void save_edited_message(request& r) {
    if (r.edit_number > 0) {
        reload(r);
        const store_result e =
            save_message_body(the_list(), r.edit_number, r.edit_pw, r.content.value_or(std::string()));
        if (e.status == store_status::no_index) end_with_notice(notice_kind::warning, "error:file not found!");
        if (e.status == store_status::wrong_password) end_with_notice(notice_kind::warning, "비밀번호가 틀립니다");
        if (e.status != store_status::done) end_with_store_failure(e);
        if (board.link_newscreen == 1) end_with_notice(notice_kind::notice, "내용을 변경 저장하였습니다.");
    }
}

void post_message(request& r) {
    bool any_field = r.subject || r.writer || r.email || r.content;
    if (!(r.delete_number < 0 && r.edit_number <= 0 && (r.posting_marker || any_field))) return;
    reload(r);
    const std::string empty;
    const std::string& subject = r.subject ? *r.subject : empty;
    const std::string& writer = r.writer ? *r.writer : empty;
    const std::string& email = r.email ? *r.email : empty;
    const std::string& content = r.content ? *r.content : empty;
    if (r.posting_pw.size() <= 2) refuse_posting("short-password", "비밀번호는 2자이상 이어야 합니다.\n");
    if (subject.size() <= 1) refuse_posting("short-subject", "제목은 2자이상 이어야 합니다.\n");
    if (writer.size() <= 1) refuse_posting("short-writer", "ID는 2자이상 이어야 합니다.\n");
    if (email.size() <= 1) refuse_posting("short-email", "email은 2자이상 이어야 합니다.\n");
    if (content.size() <= 1) refuse_posting("short-content", "내용은 2자이상 이어야 합니다.\n");

    const upload_result& u = r.uploads;
    const store_result p = store_message(the_list(), subject, writer, email, r.homepage, u.file, u.file_length,
                                         content, r.posting_pw, r.answer, u.bgfile, u.bgfile_length, u.repeat);
    if (p.status == store_status::html_refused)
        refuse_posting(u.file_length, " alert('Html 태그는 작성할수 없습니다.'); \n", "html문서는 전송 할수 없습니다.");
    if (p.status == store_status::email_refused)
        refuse_posting(u.file_length, " alert('Email이 정상적으로 작성 되지 않았습니다'); \n",
                       "Email이 정상적으로 작성되지 않았습니다.");
    if (p.status != store_status::done) end_with_store_failure(p);
    if (board.link_newscreen == 1 || r.answer > 0) {
        const std::string title =
            r.answer > 0 ? " <" + std::to_string(r.answer) + ">번에 대한 의견달기 " : std::string("자료등록");
        end_with_notice(title, " 게시물을 <" + std::to_string(p.number) + ">번으로 등록하였습니다.", notice_link::close);
    }
    if (u.uploaded) end_with_notice(notice_kind::upload_done, "자료가 등록 되었습니다.\n\n");
}

void save_settings_or_install(request& r) {
    settings_request sr{r.program, r.main_pw, r.new_admin_pw};
    if (r.resaved) {
        // A sub-board that has its own settings file saves over its own
        // record, so that what its form does not send keeps its own values;
        // its first save starts from the main board's.
        if (!dbname.empty() && find_sub_board_settings_file(r.program) == 0) load_settings(r.program);
        apply_settings(r.pending);
        if (strnlen(board.datapath, sizeof board.datapath) > 1 || strnlen(board.cgipath, sizeof board.cgipath) > 1)
            settings_save(sr);
        end_with_notice(notice_kind::warning, "디렉토리 설정은 필수 사항 입니다<br>저장 할수 없습니다.");
    }
    if (find_settings_file(r.program) == -1) {
        apply_settings(r.pending);
        first_installation(sr);
    }
}

void show_new_sub_board_page(request& r) {
    if (r.sub_board_created) {
        out_sub_board_settings_page();
        end_request(0);
    }
}

void check_list_password(request& r) {
    reload(r);
    if (board.bbspasswd[0] != '\0' && in_passwd.size() > 2 &&
        password_try("list", in_passwd, {field_text(board.bbspasswd)}) < 0)
        end_with_notice(notice_kind::warning, "비밀번호가 틀렸습니다.<br>\n");
}

void show_list_page(request& r) {
    if (board.topname[0] == '\0') out("게시판이름이 없습니다.\n");
    message_list& list = the_list();
    int count = count_index_records(list);
    std::string key = r.search_key.size() <= 1 ? std::string(kNoIndex) : r.search_key;
    // The page tells of an index that cannot be read, and a search key too
    // short to look for ends the request.
    auto told = [&list](int answer) {
        if (list_walk_status(list) == list_status::key_refused)
            end_with_notice(notice_kind::warning, "검색글자는 한글1자이상, 영문2자이상 이어야 합니다.\n");
        if (list_walk_status(list) == list_status::no_index) out(" # 자료가 없습니다.\n");
        return answer;
    };
    int first = r.page > 0 ? told(list_page_start(list, key, r.search_field, count, r.page)) : count;
    if (count == 1) first = 1;
    int pages = told(count_list_pages(list, key, r.search_field, count));
    out_list_top(key, r.page + 1, pages, r.search_field);
    out_list_rows(list, key, r.search_field, first, count);
    if (key == kNoIndex) key.clear();
    out_list_bottom(r.page, pages, r.search_field_text, key);
    page_complete(r);
}

// The steps in the order they are tried; a step that answers the request
// ends it (or completes its page), otherwise the next one is tried. The
// list is the last.
using dispatch_step = void (*)(request&);
constexpr dispatch_step kDispatch[] = {
    show_page_that_ended_the_walk,
    prompt_for_unsaved_sub_board,
    show_requested_form,
    show_settings_page_on_login,
    create_requested_sub_board,
    delete_message_or_show_delete_page,
    show_read_page,
    save_edited_message,
    post_message,
    save_settings_or_install,
    show_new_sub_board_page,
    check_list_password,
    show_list_page,
};

void dispatch(request& r) {
    for (dispatch_step step : kDispatch) {
        step(r);
        if (r.answered) return;
    }
}

void serve(int argc, char** argv) {
    request r;
    out("Content-type: text/html\n\n");
    r.program = program_name(argc, argv);
    if (!program_name_ok(r.program)) end_with_program_name_error(false);
    load_settings(r.program);
    r.main_pw = std::string(field_text(board.bbspasswd));
    password_tries_begin(field_text(board.datapath), env_text("REMOTE_ADDR"), system_seconds,
                         [] { end_with_notice(notice_kind::warning, kThrottledText); });
    if (board.screen_cnt > 3) page_rows_minus_one = board.screen_cnt;
    board_banner();
    if (env_text("CONTENT_TYPE").compare(0, 19, "multipart/form-data") == 0)
        posting_branch(r);
    else
        urlencoded_branch(r);
    dispatch(r);
}

}  // namespace

int run_request(int argc, char** argv) {
    request_state_scope scope;
    int status = 0;
    try {
        serve(argc, argv);
        out_complete();
    } catch (const request_end& e) {
        status = e.status;
    }
    return status;
}
