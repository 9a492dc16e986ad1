// Every action of the dispatcher through the real board.cgi, on an installed
// board with a few postings: which page each request ends in, with exactly
// which arguments, what comes before and after it, and what it leaves on disk.
//
// The expected pages are printed in-process by the same page printers, with
// the globals set the way the program sets them for the request, after the
// request ran (so a read count it raised is part of the expectation).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "admin/admin.hpp"
#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"
#include "pages/notice.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"
#include "request_list.hpp"
#include "store/store.hpp"

namespace {

// Six thread starts (kim writes 1, 3 and 6) and a reply to message 1: with
// four rows a page (a page holds one more), the list has two pages.
constexpr int kPostings = 7;

// Declared ahead because flow_case and Flow need each other: the case table's functions take a
// Flow&, while Flow derives from a fixture template whose parameter is flow_case and must be
// complete by then.
class Flow;

// One row of the case table. EndsInItsPage calls its functions in the order of the fields:
// prepare, run, expected, after. The order matters because expected reads the index and settings
// as the request left them.
struct flow_case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    std::function<void(Flow&)> prepare;             // board changes before the request; may be empty
    std::function<cgi_result(Flow&)> run;           // the request
    // Called after run, in the test's own process, and compared byte for byte with what the
    // program printed.
    std::function<std::string(Flow&)> expected;     // the whole response
    std::function<void(Flow&, const cgi_result&)> after;  // files left behind; may be empty
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter. Without it a
// failing case would be shown as the raw bytes of its std::function members.
void PrintTo(const flow_case& c, std::ostream* os) { *os << c.name; }

// The fixture gives a case its own installed board, ways to send requests to the real program, and
// ways to print the same pages in-process. Its members are public because the functions in the
// case table and the helpers below are not members, yet work on the installation through a Flow&.
class Flow : public ::testing::TestWithParam<flow_case> {
public:
    temp_dir dir;
    // Shared by the whole suite: filled by SetUpTestSuite, only copied from by SetUp, and released
    // by TearDownTestSuite. A case must not write into it, or the cases after it would start from
    // other data.
    static temp_dir* model_;

    // The postings are made once, through the program, in a model
    // installation; every case starts from a copy of its files.
    static void SetUpTestSuite() {
        // Allocated here rather than held as a static object, so the directory's lifetime is tied
        // to the suite and not to program start and exit.
        model_ = new temp_dir;
        // "secret" is the main board's administrator password in all cases that do not replace the
        // settings; the postings themselves carry "pw1".
        board_rec b = make_board(model_->path(), "Main", "secret");
        set_field(b.sysopname, "operator");
        // Must stay above 3 to count, see serve_as. With 4, a page holds five rows, so the first
        // list page shows 6 5 4 3 2 and the second shows 1 and its reply 7.
        b.screen_cnt = 4;
        write_board(*model_ / "board.cfg", b);
        // The order fixes the message numbers, 1 for "one" to 6 for "six", and the writers decide
        // the search results: looking for kim must find 6, 3 and 1. Changing either breaks the row
        // lists in the case table.
        const std::pair<const char*, const char*> postings[] = {{"one", "kim"},  {"two", "lee"},  {"three", "kim"},
                                                                {"four", "park"}, {"five", "lee"}, {"six", "kim"}};
        for (const auto& [subject, writer] : postings) post_message_in(model_->path(), subject, writer, 0);
        // Comes last and so gets number 7, but it answers message 1 and is therefore listed
        // beneath it, not at the top of the list.
        post_message_in(model_->path(), "re one", "choi", 1);
    }
    static void TearDownTestSuite() {
        delete model_;
        // Cleared so that a later set-up of the suite in the same process cannot leave a pointer
        // to the deleted directory behind.
        model_ = nullptr;
    }
    void SetUp() override {
        // The model's settings name the model's own directory. Both paths are rewritten to this
        // case's directory before the file is stored, otherwise the program would read and change
        // the model and one case would affect the next.
        board_rec b = read_board(*model_ / "board.cfg");
        set_field(b.datapath, dir.path());
        set_field(b.cgipath, dir.path());
        write_board(main_cfg(), b);
        // A plain copy takes the files directly inside the directory and does not descend into
        // subdirectories, which is enough for the numbered body files.
        std::filesystem::copy(*model_ / "datamsg", dir / "datamsg");
        std::filesystem::copy_file(*model_ / "board.dat", index());
        // Also guards the suite's set-up: a posting that went wrong there stops each case here,
        // before its body runs, with a clear count instead of a puzzling page difference.
        ASSERT_EQ(read_index(index()).size(), static_cast<size_t>(kPostings));
    }
    // The page printers work on process-wide globals, so they are cleared between cases even when
    // a case stopped half-way.
    void TearDown() override { reset_state(); }
    std::string main_cfg() const { return dir / "board.cfg"; }
    std::string index() const { return dir / "board.dat"; }
    std::string body(int n) const { return dir / ("datamsg/" + std::to_string(n) + ".txt"); }
    std::string free_data() const { return dir / "free"; }

    // Reads the main board's settings, lets the caller change them and writes them back, leaving
    // the other fields as they were. It changes the file alone; serve_as picks the change up when
    // the expected page is printed.
    void set_board(const std::function<void(board_rec&)>& fn) {
        board_rec b = read_board(main_cfg());
        fn(b);
        write_board(main_cfg(), b);
    }
    // A sub-board "free" with its own settings file, data and password.
    void make_free(const std::function<void(board_rec&)>& fn = {}) { make_sub("free", "Free", fn); }
    void make_sub(const std::string& name, const std::string& title, const std::function<void(board_rec&)>& fn = {}) {
        // The directory must not exist yet. A failure here returns from make_sub only, not from
        // the test, which is why EndsInItsPage looks for fatal failures after prepare.
        ASSERT_EQ(::mkdir((dir / name).c_str(), 0755), 0);
        // The password differs from the main board's "secret", so a case can tell which of the two
        // boards' passwords a request was checked against.
        board_rec b = make_board(dir / name, title, "freepw");
        set_field(b.cgipath, dir.path());
        // Runs after the defaults are in place, so the caller's function can override any of them,
        // for example the writer level or the sysop name.
        if (fn) fn(b);
        // The settings file lies in the main board's directory as name_board.cfg, while the data
        // lies in the directory called name. serve_as looks for it in the same place.
        write_board(dir / (name + "_board.cfg"), b);
    }
    // "free" holding copies of the main board's postings.
    void make_free_with_postings(const std::function<void(board_rec&)>& fn = {}) {
        // Must come first: it creates the directory that both copies go into. It leaves no index
        // there, so copy_file, which refuses an existing target, succeeds. The copies have the
        // same numbers as the originals, so a request that touched the wrong board shows up at
        // once.
        make_free(fn);
        std::filesystem::copy(dir / "datamsg", free_data() + "/datamsg");
        std::filesystem::copy_file(index(), free_data() + "/board.dat");
    }
    std::string free_index() const { return free_data() + "/board.dat"; }

    cgi_result get(const std::string& query) { return cgi_get(dir.path(), query); }
    cgi_result post_form(const std::string& form) { return cgi_post(dir.path(), form); }
    // The leading :: is needed because the member post_form, which takes url-encoded text, hides
    // the free function of that name inside the class.
    cgi_result post(const multipart& m) { return ::post_form(dir.path(), m); }
    // Static because SetUpTestSuite calls it before any Flow object exists. An answer of 0 makes a
    // thread start; a positive number makes a reply to that message.
    static void post_message_in(const std::string& d, const std::string& subject, const std::string& writer,
                                int answer) {
        multipart m;
        m.field("subject", subject).field("writer", writer).field("email", writer + "@example.com");
        // The line break is sent as CR LF and is kept in the stored body, which also gets one
        // newline at its end: message 2 is on disk as "Body of two\r\nsecond line\n".
        m.field("content", "Body of " + subject + "\r\nsecond line").field("pwd", "pw1");
        // The field is left out altogether for a thread start, rather than sent as 0.
        if (answer > 0) m.field("answer", std::to_string(answer));
        ASSERT_EQ(::post_form(d, m).status, 0);
    }

    // The globals as the program has them while it serves `db`.
    void serve_as(const std::string& db) {
        // Starts from cleared globals, so nothing set by an earlier printer or by a different
        // sub-board can reach the next page.
        reset_state();
        board = read_board(main_cfg());
        // Worked out from the main board's settings, before those of a sub-board replace them
        // below, so a sub-board is listed with the main board's page size. A main count of 4 with
        // a sub-board count of 30 gives 4; a main count of 3 is not above 3 and gives 10.
        page_rows_minus_one = board.screen_cnt > 3 ? board.screen_cnt : 10;
        runfile = "board.cgi";
        sysfile = "board.dat";
        dbname = db;
        // A sub-board name without a settings file keeps the main board's settings but still sets
        // dbname. The cases for "news" depend on this, as that board has no file while its prompt
        // is printed.
        if (!db.empty() && file_exists(dir / (db + "_board.cfg"))) board = read_board(dir / (db + "_board.cfg"));
        list_walk_forget(request_list());
    }
    // What a printer writes, up to its return or the end of the request.
    template <class F>
    std::string printed(const std::string& db, F printer) {
        // The globals are set before the capture starts and cleared after the text is taken, so a
        // call leaves no state for the next one. This lets a case join several pieces in one
        // expected response.
        serve_as(db);
        out_capture(true);
        // A printer may end the request by throwing request_end, for instance after a notice. In
        // the program that ends the response, so here too the text printed up to the throw is the
        // whole expected page.
        try {
            printer();
        } catch (const request_end&) {
        }
        std::string s = out_take();
        out_capture(false);
        reset_state();
        return s;
    }
    // The list page as the dispatcher builds it.
    std::string list_page(const std::string& db, std::string key, int field, const std::string& field_text, int page) {
        return printed(db, [&] {
            // Printed ahead of the list's top when the board has no title; the case with an empty
            // topname relies on it.
            if (board.topname[0] == '\0') out("게시판이름이 없습니다.\n");
            int count = count_index_records(request_list());
            // A key of no or one byte is no search and is replaced by the marker for "no key". The
            // key is this function's own copy, so changing it inside the lambda does not reach the
            // caller.
            if (key.size() <= 1) key = kNoIndex;
            // Pages count from 0 here. The first page starts at the newest record, which is the
            // record count, 7 on the untouched board; later pages have their starting record
            // looked up with the key and field taken into account.
            int first = page > 0 ? list_page_start(request_list(), key, field, count, page) : count;
            // With a single record every page starts at it, whatever page number was asked for.
            if (count == 1) first = 1;
            int pages = count_list_pages(request_list(), key, field, count);
            // The top of the list shows page numbers from 1, so page 0 is passed as 1; the bottom
            // below takes the number as it is.
            out_list_top(key, page + 1, pages, field);
            out_list_rows(request_list(), key, field, first, count);
            // The marker is needed by the walk over the index but must not show up in the bottom
            // part of the page, which gets an empty key when there was no search.
            if (key == kNoIndex) key.clear();
            out_list_bottom(page, pages, field_text, key);
        });
    }
    // The list most successful actions end in: main board, no search, first page. It is printed
    // from the index as it stands at the call, so after a deletion or a posting it already shows
    // the change.
    std::string first_list() { return list_page("", "", 0, "", 0); }
    std::string notice(const std::string& title, const std::string& text, notice_link link = notice_link::close) {
        return notice_box(title, text, link);
    }

    // Message n is record n-1, because records keep their places even when a message is deleted. A
    // record that is missing makes at() throw and fails the case instead of reading past the end.
    int read_count(int n) { return read_index(index()).at(static_cast<size_t>(n - 1)).read_count; }
    // Gives 0 for a deleted message: deletion clears the number in the record and leaves the
    // record in its place.
    int number_at(int n) { return read_index(index()).at(static_cast<size_t>(n - 1)).number; }
};

temp_dir* Flow::model_ = nullptr;

// Declared early because shows() calls it ahead of its definition.
void unchanged_index(Flow& f, const cgi_result&);

// The default title suits most requests, even those naming a sub-board: a query or url-encoded
// form with db=free still opens with the main board's title. A multipart posting to an installed
// sub-board opens with that board's own title instead.
std::string head(const std::string& title = "Main") { return page_start(title); }

// The start of a posting's response when nothing was uploaded.
std::string posting_head(const std::string& title = "Main") { return page_start(title); }
// The start of a posting's response refused before its uploads: the head is
// opened, nothing more.
std::string posting_opened() { return posting_head_open(); }

// The fields are sent in the order in which the callback adds them, so a case can put db before or
// after the rest of the posting.
cgi_result posting(Flow& f, const std::function<void(multipart&)>& fields) {
    multipart m;
    fields(m);
    return f.post(m);
}

// Fills in a posting that passes the length checks whatever the writer, so that the name and the
// password alone decide the outcome in the cases on reserved names and administrator-only boards.
void posting_as(multipart& m, const std::string& writer, const std::string& pwd) {
    m.field("subject", "news").field("writer", writer).field("email", "jung@example.com");
    m.field("homepage", "http://example.com/").field("content", "Body of the news").field("pwd", pwd);
}
// A writer name no board here reserves, and a password that belongs to no administrator: this
// posting is accepted on an ordinary board and refused on an administrator-only one.
void valid_posting(multipart& m) { posting_as(m, "jung", "pw5"); }

// A posting with one of its fields replaced.
std::function<cgi_result(Flow&)> posting_with(const std::string& name, const std::string& value) {
    // Both strings are captured by value, because the returned function is kept in the case table
    // long after the arguments are gone.
    return [name, value](Flow& f) {
        multipart m;
        const std::pair<const char*, const char*> fields[] = {{"subject", "news"}, {"writer", "jung"},
                                                              {"email", "jung@example.com"}, {"content", "Body"},
                                                              {"pwd", "pw5"}};
        // Only the field with the given name gets the new value; the others stay long enough to
        // pass, so a refusal can be put down to that one field. A name that is not in the list
        // above would change nothing.
        for (const auto& [n, v] : fields) m.field(n, n == name ? value : std::string(v));
        return f.post(m);
    };
}

// A posting refused by the checks of the posting step, after its head.
std::function<std::string(Flow&)> refused_posting(const std::string& text) {
    // These checks run after the full head has been printed, unlike the refusal of a reserved
    // writer name, which follows posting_opened().
    return [text](Flow& f) { return posting_head() + f.notice("경고", text); };
}

// Looks at the number of records only; cases that care about the new record's contents read it
// themselves.
void one_more_posting(Flow& f, const cgi_result&) {
    EXPECT_EQ(read_index(f.index()).size(), static_cast<size_t>(kPostings + 1));
}

// The message numbers a list page links to for reading, in page order.
std::vector<int> rows_shown(const std::string& page) {
    std::vector<int> v;
    // The leading 0* swallows zero padding, so a link to 0012 gives 12. The pattern is static, so
    // it is compiled once and not for each page.
    static const std::regex re("rboard=0*(\\d+)");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), re); it != std::sregex_iterator(); ++it) {
        int n = std::stoi((*it)[1]);
        // A row may link to its message more than once. Repeats are dropped only when they follow
        // each other: links to 6, 6, 5 give 6, 5, while a message that turned up again further
        // down would be listed twice and fail the comparison.
        if (v.empty() || v.back() != n) v.push_back(n);
    }
    return v;
}

// Checks the rows on the page and also that the request neither changed nor counted anything,
// since showing a list is not a read.
std::function<void(Flow&, const cgi_result&)> shows(std::vector<int> rows) {
    return [rows](Flow& f, const cgi_result& r) {
        EXPECT_EQ(rows_shown(r.output), rows);
        unchanged_index(f, r);
    };
}

// Holds when the main board still has its seven records, numbered 1 to 7, with no reads. This
// catches a deletion, which sets a number to 0, a posting, which adds a record, and a page that
// counted a read. It looks at the main board only, so sub-board cases use it to show that nothing
// leaked across.
void unchanged_index(Flow& f, const cgi_result&) {
    auto recs = read_index(f.index());
    ASSERT_EQ(recs.size(), static_cast<size_t>(kPostings));
    for (int i = 0; i < kPostings; ++i) {
        EXPECT_EQ(recs[static_cast<size_t>(i)].number, i + 1);
        EXPECT_EQ(recs[static_cast<size_t>(i)].read_count, 0);
    }
}

// Each row is a request with the page it must end in. An empty {} stands for a step that is not
// needed. The functions only run inside a test, so the table can be built before any installation
// exists. Most expected responses are a head followed by one printed page or notice, since the
// program prints its head before it acts.
const flow_case kCases[] = {
    // ---- Parameters that act during the walk ----
    {"ColourPicker", {}, [](Flow& f) { return f.get("colorcube=1&wboard=1"); },
     [](Flow& f) { return head() + f.printed("", [] { out_colour_picker(); }); }, unchanged_index},
    {"ColourPickerBeforeTheSubBoardPrompt", {}, [](Flow& f) { return f.get("db=news&colorcube=1"); },
     [](Flow& f) { return head() + f.printed("news", [] { out_colour_picker(); }); }, unchanged_index},
    {"LoginPrompt", {}, [](Flow& f) { return f.get("passwdchk"); },
     [](Flow& f) { return head() + f.printed("", [] { out_settings_login_prompt(); }); }, unchanged_index},
    {"AdministratorWritePasswordWrong", {}, [](Flow& f) { return f.get("winpasswd=nope&wboard=1"); },
     [](Flow& f) { return head() + f.notice("경고", ".비밀번호가 틀렸습니다.<br>\n"); }, unchanged_index},
    {"ReplyOnAdministratorOnlyBoard", [](Flow& f) { f.set_board([](board_rec& b) { b.writer_level = 1; }); },
     [](Flow& f) { return f.get("anwboard=2"); },
     [](Flow& f) { return head() + f.notice("알림", "관리자만 작성할수 있는Mode에서는 의견달기를 할수 없음"); },
     unchanged_index},

    {"WalkStopsAtTheLoginPrompt", {}, [](Flow& f) { return f.get("passwdchk&winpasswd=wrong&colorcube=1"); },
     [](Flow& f) { return head() + f.printed("", [] { out_settings_login_prompt(); }); }, unchanged_index},
    {"WalkStopsAtAWrongWritePassword", {}, [](Flow& f) { return f.get("winpasswd=wrong&colorcube=1"); },
     [](Flow& f) { return head() + f.notice("경고", ".비밀번호가 틀렸습니다.<br>\n"); }, unchanged_index},
    {"NulInAPostedBodyEndsTheRequestText", {},
     [](Flow& f) { return f.post_form(std::string("page=1\0&winpasswd=wrong", 22)); },
     [](Flow& f) { return head() + f.list_page("", "", 0, "", 1); }, unchanged_index},

    {"PostedBodyIsReadToItsLength", {},
     [](Flow& f) {
         // Built by hand instead of with post_form, because the declared length must differ from
         // the body's real one.
         cgi_request req;
         req.method = "POST";
         req.content_type = "application/x-www-form-urlencoded";
         // The query of a POST is not used: if it were, the response would be the page of message
         // 2 and that message's read count would rise.
         req.query = "rboard=2";
         req.body = "page=1&winpasswd=wrong";
         // Six bytes cover exactly "page=1". Were the rest read as well, the wrong winpasswd would
         // end the response in a password warning instead of the second list page.
         req.content_length = "6";
         return run_cgi(f.dir.path(), req);
     },
     [](Flow& f) { return head() + f.list_page("", "", 0, "", 1); }, shows({1, 7})},

    // ---- a sub-board without its settings file ----
    {"UnsavedSubBoard_SubBoardWithoutSettingsFile", {}, [](Flow& f) { return f.get("db=news&wboard=1"); },
     [](Flow& f) { return head() + f.printed("news", [] { out_sub_board_creation_prompt("news"); }); },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         // Asking for an unknown sub-board only offers to create it; neither its directory nor its
         // settings file may appear.
         EXPECT_FALSE(file_exists(f.dir / "news"));
         EXPECT_FALSE(file_exists(f.dir / "news_board.cfg"));
     }},
    {"UnsavedSubBoard_PostingToSubBoardWithoutSettingsFile", {},
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             valid_posting(m);
             // The sub-board has no settings file, so the response still opens with the main
             // board's title before the creation prompt.
             m.field("db", "news");
         });
     },
     [](Flow& f) { return posting_head() + f.printed("news", [] { out_sub_board_creation_prompt("news"); }); },
     unchanged_index},

    // ---- the write, reply, edit and administrator forms ----
    {"Forms_WriteForm", {}, [](Flow& f) { return f.get("wboard=1&page=1"); },
     [](Flow& f) { return head() + f.printed("", [] { out_write_form("Main", 0, 1); }); }, unchanged_index},
    {"Forms_WriteFormOnAdministratorOnlyBoard", [](Flow& f) { f.set_board([](board_rec& b) { b.writer_level = 1; }); },
     [](Flow& f) { return f.get("wboard=1"); },
     [](Flow& f) { return head() + f.printed("", [] { out_write_form_login_prompt(); }); }, unchanged_index},
    {"Forms_WriteFormOfSubBoard", [](Flow& f) { f.make_free(); }, [](Flow& f) { return f.get("db=free&wboard=1"); },
     [](Flow& f) { return head("Main") + f.printed("free", [] { out_write_form("Free", 0, 0); }); }, unchanged_index},
    {"Forms_LastActionParameterWins", {}, [](Flow& f) { return f.get("editmsg=2&anwboard=3&wboard=1"); },
     [](Flow& f) { return head() + f.printed("", [] { out_write_form("Main", 0, 0); }); }, unchanged_index},
    {"Forms_WriteFormOnAdministratorOnlySubBoard", [](Flow& f) { f.make_free([](board_rec& b) { b.writer_level = 1; }); },
     [](Flow& f) { return f.get("db=free&wboard=1"); },
     [](Flow& f) { return head() + f.printed("free", [] { out_write_form_login_prompt(); }); }, unchanged_index},
    {"Forms_ReplyOnSubBoardFollowsTheMainBoardsLevel", [](Flow& f) { f.make_free([](board_rec& b) { b.writer_level = 1; }); },
     [](Flow& f) { return f.get("db=free&anwboard=1"); },
     [](Flow& f) { return head() + f.printed("free", [] { out_write_form("Free", 1, 0); }); }, unchanged_index},
    {"ReplyRefusedOnSubBoardOfAnAdministratorOnlyMainBoard",
     [](Flow& f) {
         f.make_free();
         // Applied to the main board alone; "free" keeps its own level. The reply is refused all
         // the same, because replies go by the main board's level, the mirror image of the case
         // just before.
         f.set_board([](board_rec& b) { b.writer_level = 1; });
     },
     [](Flow& f) { return f.get("db=free&anwboard=1"); },
     [](Flow& f) { return head() + f.notice("알림", "관리자만 작성할수 있는Mode에서는 의견달기를 할수 없음"); },
     unchanged_index},
    {"AdministratorWriteOnSubBoardNeedsTheMainPassword", [](Flow& f) { f.make_free(); },
     [](Flow& f) { return f.get("db=free&winpasswd=freepw"); },
     [](Flow& f) { return head() + f.notice("경고", ".비밀번호가 틀렸습니다.<br>\n"); }, unchanged_index},
    {"Forms_AdministratorWriteFormOfSubBoard", [](Flow& f) { f.make_free(); },
     [](Flow& f) { return f.get("winpasswd=secret&db=free"); },
     [](Flow& f) { return head() + f.printed("free", [] { out_write_form("Free", kAdministratorForm, 0); }); }, unchanged_index},
    {"Forms_EditPage", {}, [](Flow& f) { return f.get("editmsg=2&page=1"); },
     [](Flow& f) { return head() + f.printed("", [] { show_edit_page(2); }); }, unchanged_index},
    {"Forms_ReplyForm", {}, [](Flow& f) { return f.get("anwboard=3&page=1"); },
     [](Flow& f) { return head() + f.printed("", [] { out_write_form("Main", 3, 1); }); }, unchanged_index},
    {"Forms_AdministratorWriteForm", {}, [](Flow& f) { return f.get("winpasswd=secret&page=1"); },
     [](Flow& f) { return head() + f.printed("", [] { out_write_form("Main", kAdministratorForm, 1); }); }, unchanged_index},

    // ---- the administrator login ----
    {"Login_LoginPasswordTooShort", {}, [](Flow& f) { return f.post_form("login=1&inpasswd=ab"); },
     [](Flow& f) { return head() + f.notice("경고", "비밀번호를 입력 하십시요(2자이상)<br>\n"); }, unchanged_index},
    {"Login_MainBoardSettingsPage", {}, [](Flow& f) { return f.post_form("inpasswd=secret&login=log_in"); },
     [](Flow& f) { return head() + f.printed("", [] { out_settings_page(); }); }, unchanged_index},
    {"Login_SubBoardSettingsPageWithItsOwnPassword", [](Flow& f) { f.make_free(); },
     [](Flow& f) { return f.post_form("db=free&inpasswd=freepw&login=log_in"); },
     [](Flow& f) { return head() + f.printed("free", [] { out_sub_board_settings_page(); }); }, unchanged_index},
    {"Login_SubBoardSettingsPageWithTheMainPassword", [](Flow& f) { f.make_free(); },
     [](Flow& f) { return f.post_form("db=free&inpasswd=secret"); },
     [](Flow& f) { return head() + f.printed("free", [] { out_sub_board_settings_page(); }); }, unchanged_index},
    {"Login_WrongPassword", [](Flow& f) { f.make_free(); }, [](Flow& f) { return f.post_form("db=free&inpasswd=nopenope"); },
     [](Flow& f) { return head() + f.notice("경고", "!비밀번호가 틀렸습니다.<br>\n"); }, unchanged_index},

    // ---- a new sub-board ----
    {"NewSubBoard_NewSubBoard", {}, [](Flow& f) { return f.post_form("add_db=news&add_db_passwd=secret&send=log_in"); },
     [](Flow& f) {
         std::string data = f.dir / "news";
         return head() + f.printed("news", [&] {
                    // The new board has no settings file yet, so serve_as leaves the main board's
                    // settings in place. The data path is therefore set by hand to the directory
                    // the program has just created.
                    set_field(board.datapath, data);
                    out_sub_board_settings_page();
                });
     },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         struct stat st{};
         ASSERT_EQ(::stat((f.dir / "news").c_str(), &st), 0);
         EXPECT_TRUE(S_ISDIR(st.st_mode));
         // Creation makes the directory and shows the settings page; the settings file is not
         // written at this step.
         EXPECT_FALSE(file_exists(f.dir / "news_board.cfg"));
     }},
    {"NewSubBoard_WrongPassword", {}, [](Flow& f) { return f.post_form("add_db=news&add_db_passwd=freepw"); },
     [](Flow& f) { return head() + f.notice("경고", "관리자 비밀번호가 맞지 않습니다."); },
     [](Flow& f, const cgi_result&) { EXPECT_FALSE(file_exists(f.dir / "news")); }},

    // ---- deletion and the delete box ----
    {"Deletion_DeletionThenTheList", {}, [](Flow& f) { return f.post_form("delete=2&msgpasswd=pw1"); },
     [](Flow& f) { return head() + f.first_list(); },
     [](Flow& f, const cgi_result&) {
         // A deleted message keeps its record with number 0. The count below therefore stays at
         // seven, and the later messages are still found at their own positions.
         EXPECT_EQ(f.number_at(2), 0);
         EXPECT_EQ(read_index(f.index()).size(), static_cast<size_t>(kPostings));
         EXPECT_TRUE(file_exists(f.body(2)));  // the body stays
         EXPECT_EQ(f.read_count(2), 0);
     }},
    {"Deletion_DeletionByTheAdministrator", {}, [](Flow& f) { return f.post_form("delete=3&msgpasswd=secret"); },
     [](Flow& f) { return head() + f.first_list(); },
     [](Flow& f, const cgi_result&) { EXPECT_EQ(f.number_at(3), 0); }},
    {"Deletion_DeletionThenTheReadPage", {}, [](Flow& f) { return f.get("rboard=3&delete=2&msgpasswd=pw1&page=1"); },
     [](Flow& f) { return head() + f.printed("", [] { show_live_message(request_list(), 3, 1, read_direction::none, count_index_records(request_list())); }); },
     [](Flow& f, const cgi_result&) {
         EXPECT_EQ(f.number_at(2), 0);
         // The read page follows the deletion in the same request and counts as one read of
         // message 3.
         EXPECT_EQ(f.read_count(3), 1);
     }},
    {"Deletion_ReadNumberAfterDeleteIsIgnored", {}, [](Flow& f) { return f.get("delete=2&rboard=3&msgpasswd=pw1"); },
     [](Flow& f) { return head() + f.first_list(); },
     [](Flow& f, const cgi_result&) {
         EXPECT_EQ(f.number_at(2), 0);
         // With rboard after delete the read number is dropped, so the request ends in the list
         // and message 3 gains no read. The case above has the two the other way round.
         EXPECT_EQ(f.read_count(3), 0);
     }},
    {"Deletion_WrongPassword", {}, [](Flow& f) { return f.post_form("delete=2&msgpasswd=wrong"); },
     [](Flow& f) {
         // The record is taken straight from the index and handed to the box printer. A refused
         // deletion prints the box without counting a read, unlike a request for the box itself.
         list_rec rec = read_index(f.index()).at(1);
         return head() + f.printed("", [&] { out_delete_box(rec, delete_box_kind::wrong_password); });
     },
     unchanged_index},
    {"Deletion_DeletionInNewWindowMode", [](Flow& f) { f.set_board([](board_rec& b) { b.link_newscreen = 1; }); },
     [](Flow& f) { return f.post_form("delete=2&msgpasswd=pw1"); },
     [](Flow& f) { return head() + f.notice("알림", " <2>번을 삭제 하였습니다.\n"); },
     [](Flow& f, const cgi_result&) { EXPECT_EQ(f.number_at(2), 0); }},
    {"Deletion_DeleteBoxCountsAsARead", {}, [](Flow& f) { return f.get("rboard=3&delete=2"); },
     [](Flow& f) { return head() + f.printed("", [] { show_delete_box(2); }); },
     [](Flow& f, const cgi_result&) {
         EXPECT_EQ(f.number_at(2), 2);
         // Checked after the expected box has also been printed in-process, so the value 1 means
         // that the program's request alone raised the count.
         EXPECT_EQ(f.read_count(2), 1);
         EXPECT_EQ(f.read_count(3), 0);
     }},

    {"Deletion_SubBoardDeletionWithItsOwnPassword", [](Flow& f) { f.make_free_with_postings(); },
     [](Flow& f) { return f.post_form("db=free&delete=2&msgpasswd=freepw"); },
     [](Flow& f) { return head() + f.list_page("free", "", 0, "", 0); },
     [](Flow& f, const cgi_result& r) {
         // Both boards hold a message 2. The main one must still be there, and only the copy in
         // "free" may have its number cleared.
         unchanged_index(f, r);
         EXPECT_EQ(read_index(f.free_index()).at(1).number, 0);
     }},
    {"Deletion_SubBoardDeletionWithTheMainPassword", [](Flow& f) { f.make_free_with_postings(); },
     [](Flow& f) { return f.post_form("db=free&delete=4&msgpasswd=secret"); },
     [](Flow& f) { return head() + f.list_page("free", "", 0, "", 0); },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         // Message 4 of the sub-board is gone although the password sent was the main board's,
         // which counts as an administrator's on a sub-board too.
         EXPECT_EQ(read_index(f.free_index()).at(3).number, 0);
     }},
    {"Deletion_SubBoardDeleteBox", [](Flow& f) { f.make_free_with_postings(); },
     [](Flow& f) { return f.get("db=free&delete=3"); },
     [](Flow& f) { return head() + f.printed("free", [] { show_delete_box(3); }); },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         EXPECT_EQ(read_index(f.free_index()).at(2).read_count, 1);
     }},
    {"Edit_SubBoardEdit", [](Flow& f) { f.make_free_with_postings(); },
     [](Flow& f) { return f.post_form("db=free&changenumber=3&changepasswd=pw1&content=Changed"); },
     [](Flow& f) { return head() + f.list_page("free", "", 0, "", 0); },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         // Both boards have a body file 3.txt, so the pair of checks shows that the edit reached
         // the sub-board's file and left the main board's alone. The stored text gains a newline
         // at its end.
         EXPECT_EQ(read_file(f.free_data() + "/datamsg/3.txt"), "Changed\n");
         EXPECT_EQ(read_file(f.body(3)), "Body of three\r\nsecond line\n");
     }},

    {"Deletion_DeleteBoxWhateverTheOrder", {}, [](Flow& f) { return f.get("delete=2&rboard=3"); },
     [](Flow& f) { return head() + f.printed("", [] { show_delete_box(2); }); },
     [](Flow& f, const cgi_result&) {
         EXPECT_EQ(f.read_count(2), 1);
         EXPECT_EQ(f.read_count(3), 0);
     }},

    // ---- the read page and editing ----
    {"ReadPage_ReadPage", {}, [](Flow& f) { return f.get("rboard=2&page=1&nextread=1"); },
     [](Flow& f) { return head() + f.printed("", [] { show_live_message(request_list(), 2, 1, read_direction::forwards, kPostings); }); },
     [](Flow& f, const cgi_result&) {
         EXPECT_EQ(f.read_count(2), 1);
         EXPECT_EQ(f.read_count(1), 0);
     }},
    {"ReadPage_ReadPageBackwardsOnSubBoard",
     [](Flow& f) {
         // Starts from an empty sub-board and posts through the program, so its only message is
         // number 1, a number the main board also has.
         f.make_free();
         multipart m;
         valid_posting(m);
         m.field("db", "free");
         ASSERT_EQ(f.post(m).status, 0);
     },
     [](Flow& f) { return f.get("db=free&backread=1&rboard=1"); },
     [](Flow& f) { return head() + f.printed("free", [] { show_live_message(request_list(), 1, 0, read_direction::backwards, 1); }); },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         auto recs = read_index(f.free_data() + "/board.dat");
         ASSERT_EQ(recs.size(), 1u);
         // The read is counted in the sub-board's index; message 1 of the main board, checked
         // above, must still have none.
         EXPECT_EQ(recs[0].read_count, 1);
     }},
    {"Edit_EditThenTheList", {}, [](Flow& f) { return f.post_form("content=New+body%0D%0Aline&changepasswd=pw1&changenumber=2"); },
     [](Flow& f) { return head() + f.first_list(); },
     [](Flow& f, const cgi_result&) {
         // The plus sign and the percent codes are decoded, the CR LF is kept, and one newline is
         // added at the end. The number to change comes last in the form, after the text and
         // password that belong to it.
         EXPECT_EQ(read_file(f.body(2)), "New body\r\nline\n");
         EXPECT_EQ(f.number_at(2), 2);
     }},
    {"Edit_EditInNewWindowModeEndsWithItsNotice",
     [](Flow& f) { f.set_board([](board_rec& b) { b.link_newscreen = 1; }); },
     [](Flow& f) { return f.post_form("changenumber=2&changepasswd=pw1&content=Edited"); },
     [](Flow& f) { return head() + f.notice("알림", "내용을 변경 저장하였습니다."); },
     [](Flow& f, const cgi_result&) { EXPECT_EQ(read_file(f.body(2)), "Edited\n"); }},
    {"Edit_WrongPassword", {}, [](Flow& f) { return f.post_form("content=New&changepasswd=secret&changenumber=2"); },
     [](Flow& f) { return head() + f.notice("경고", "비밀번호가 틀립니다"); },
     [](Flow& f, const cgi_result&) { EXPECT_EQ(read_file(f.body(2)), "Body of two\r\nsecond line\n"); }},

    {"Edit_EditWithoutContentEmptiesTheBody", {}, [](Flow& f) { return f.post_form("changenumber=2&changepasswd=pw1"); },
     [](Flow& f) { return head() + f.first_list(); },
     [](Flow& f, const cgi_result&) { EXPECT_EQ(read_file(f.body(2)), "\n"); }},
    {"Deletion_NoSuchMessageGoesOnToTheList", {}, [](Flow& f) { return f.post_form("delete=99&msgpasswd=secret"); },
     [](Flow& f) { return head() + f.first_list(); }, shows({6, 5, 4, 3, 2})},
    {"ReadPage_NoSuchMessage", {}, [](Flow& f) { return f.get("rboard=99"); },
     [](Flow& f) { return head() + f.printed("", [] { show_live_message(request_list(), 99, 0, read_direction::none, kPostings); }); }, unchanged_index},
    // A missing message ends the page with the read page's notice, not
    // after the head.
    {"Forms_EditPageOfNoSuchMessageEndsWithTheNotice", {}, [](Flow& f) { return f.get("editmsg=99"); },
     [](Flow&) { return head() + notice_box("알림", "내용이 없습니다."); }, unchanged_index},
    {"Deletion_DeleteBoxOfNoSuchMessageEndsWithTheNotice", {}, [](Flow& f) { return f.get("delete=99"); },
     [](Flow&) { return head() + notice_box("알림", "내용이 없습니다."); }, unchanged_index},

    // ---- posting ----
    {"Posting_PostingThenTheList", {}, [](Flow& f) { return posting(f, valid_posting); },
     [](Flow& f) { return posting_head() + f.first_list(); },
     [](Flow& f, const cgi_result&) {
         auto recs = read_index(f.index());
         ASSERT_EQ(recs.size(), static_cast<size_t>(kPostings + 1));
         // Numbers go on from the last record, so the new message is 8, the number the notices in
         // the following cases name.
         EXPECT_EQ(recs.back().number, kPostings + 1);
         EXPECT_EQ(field_text(recs.back().subject), "news");
         EXPECT_EQ(read_file(f.body(kPostings + 1)), "Body of the news\n");
     }},
    {"Posting_PostingWithAnUpload", {},
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             valid_posting(m);
             m.file("file", "notes.txt", "hello");
         });
     },
     [](Flow&) {
         // An upload puts its progress line between the opened head and the rest of the head. The
         // "5" is the size of "hello" in bytes. The response then ends in the confirmation and not
         // in the list.
         return posting_opened() + attachment_progress("notes.txt", "5") + upload_head_end("", "Main") +
                upload_confirmation();
     },
     [](Flow& f, const cgi_result&) {
         EXPECT_EQ(read_file(f.dir / "FileBank/notes.txt"), "hello");
         auto recs = read_index(f.index());
         ASSERT_EQ(recs.size(), static_cast<size_t>(kPostings + 1));
         // The record holds the name under which the file was stored, here the same as the one
         // sent because the name was free.
         EXPECT_EQ(field_text(recs.back().file), "notes.txt");
     }},
    {"Posting_ReplyEndsWithItsNotice", {},
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             valid_posting(m);
             m.field("answer", "2");
         });
     },
     [](Flow& f) { return posting_head() + f.notice(" <2>번에 대한 의견달기 ", " 게시물을 <8>번으로 등록하였습니다."); },
     [](Flow& f, const cgi_result&) {
         auto recs = read_index(f.index());
         ASSERT_EQ(recs.size(), static_cast<size_t>(kPostings + 1));
         // The new record points back at the message it answers; this is what keeps a reply under
         // its thread in the list.
         EXPECT_EQ(recs.back().answer, 2);
     }},
    {"Posting_PostingInNewWindowModeEndsWithItsNotice",
     [](Flow& f) { f.set_board([](board_rec& b) { b.link_newscreen = 1; }); }, [](Flow& f) { return posting(f, valid_posting); },
     [](Flow& f) { return posting_head() + f.notice("자료등록", " 게시물을 <8>번으로 등록하였습니다."); },
     one_more_posting},
    {"Posting_ReservedWriterName", {},
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             // The reserved name is matched as a beginning, so "operator2" is refused for
             // "operator". The shorter "oper", in a case further down, is accepted.
             posting_as(m, "operator2", "pw5");
         });
     },
     [](Flow& f) { return posting_opened() + f.notice("경고", " [operator]는 작성자로 쓰일수 없습니다."); },
     unchanged_index},
    {"Posting_ReservedWriterNameWithAdministratorPassword", {},
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             // The same reserved name is accepted once the posting carries the board's
             // administrator password.
             posting_as(m, "operator", "secret");
         });
     },
     [](Flow& f) { return posting_head() + f.first_list(); },
     [](Flow& f, const cgi_result&) {
         auto recs = read_index(f.index());
         ASSERT_EQ(recs.size(), static_cast<size_t>(kPostings + 1));
         EXPECT_EQ(field_text(recs.back().writer), "operator");
     }},
    {"Posting_AdministratorOnlyBoard", [](Flow& f) { f.set_board([](board_rec& b) { b.writer_level = 1; }); },
     [](Flow& f) { return posting(f, valid_posting); },
     [](Flow& f) { return posting_opened() + f.notice("경고", ".비밀번호가 틀렸습니다.<br>\n"); },
     unchanged_index},
    {"Posting_PasswordOfTwoBytes", {}, posting_with("pwd", "ab"), refused_posting("비밀번호는 2자이상 이어야 합니다.\n"),
     unchanged_index},
    {"Posting_SubjectOfOneByte", {}, posting_with("subject", "a"), refused_posting("제목은 2자이상 이어야 합니다.\n"),
     unchanged_index},
    {"Posting_WriterOfOneByte", {}, posting_with("writer", "j"), refused_posting("ID는 2자이상 이어야 합니다.\n"),
     unchanged_index},
    {"Posting_EmailOfOneByte", {}, posting_with("email", "@"), refused_posting("email은 2자이상 이어야 합니다.\n"),
     unchanged_index},
    {"Posting_ContentOfOneByte", {}, posting_with("content", "x"), refused_posting("내용은 2자이상 이어야 합니다.\n"),
     unchanged_index},
    {"Posting_PasswordCheckedFirst", {},
     [](Flow& f) {
         multipart m;
         // Three fields are too short here, yet only the password is complained about: the first
         // failed check ends the request.
         m.field("subject", "").field("content", "").field("pwd", "");
         return f.post(m);
     },
     refused_posting("비밀번호는 2자이상 이어야 합니다.\n"), unchanged_index},
    {"Posting_LengthsCountBytes", {}, posting_with("subject", "가"), [](Flow& f) { return posting_head() + f.first_list(); },
     one_more_posting},
    {"Posting_WriterShorterThanTheSysopNameIsFree", {}, posting_with("writer", "oper"),
     [](Flow& f) { return posting_head() + f.first_list(); }, one_more_posting},
    {"Posting_UploadGoesWhenThePostingIsRefused", {},
     [](Flow& f) {
         multipart m;
         m.field("subject", "x").field("writer", "jung").field("email", "jung@example.com");
         // The upload is valid and is taken in before the fields are checked; the one-byte subject
         // is what refuses the posting.
         m.field("content", "Body").field("pwd", "pw5").file("file", "sent.bin", "abc");
         return f.post(m);
     },
     [](Flow& f) {
         // The upload's progress is already on the page when the check fails, so the warning
         // follows a complete head with that progress in it.
         return posting_opened() + attachment_progress("sent.bin", "3") + upload_head_end("", "Main") +
                f.notice("경고", "제목은 2자이상 이어야 합니다.\n");
     },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         // A refused posting takes its stored file with it, so no file is left that no message
         // refers to.
         EXPECT_TRUE(bank_names(f.dir / "FileBank").empty());
     }},
    {"Posting_UrlEncodedPostingHasNoPassword", {}, [](Flow& f) { return f.post_form("saveboard=1&subject=abc"); },
     [](Flow& f) { return head() + f.notice("경고", "비밀번호는 2자이상 이어야 합니다.\n"); }, unchanged_index},

    {"Posting_PostingToSubBoard", [](Flow& f) { f.make_free(); },
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             // Sent ahead of the other fields; the next case sends db last, and both must reach
             // the sub-board.
             m.field("db", "free");
             valid_posting(m);
         });
     },
     [](Flow& f) { return posting_head("Free") + f.list_page("free", "", 0, "", 0); },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         ASSERT_EQ(read_index(f.free_index()).size(), 1u);
         EXPECT_EQ(read_file(f.free_data() + "/datamsg/1.txt"), "Body of the news\n");
     }},
    {"Posting_PostingToOneCharacterSubBoard", [](Flow& f) { f.make_sub("x", "Ex"); },
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             valid_posting(m);
             // A one-byte board name is valid, unlike a one-byte search key, which is treated as
             // no search.
             m.field("db", "x");
         });
     },
     [](Flow& f) { return posting_head("Ex") + f.list_page("x", "", 0, "", 0); },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         EXPECT_EQ(read_index(f.dir / "x/board.dat").size(), 1u);
     }},
    {"Posting_SubBoardReservesItsOwnSysopName", [](Flow& f) { f.make_free([](board_rec& b) { set_field(b.sysopname, "boss"); }); },
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             m.field("db", "free");
             posting_as(m, "boss", "secret");  // the main board's password is an administrator's too
         });
     },
     [](Flow& f) { return posting_head("Free") + f.list_page("free", "", 0, "", 0); },
     [](Flow& f, const cgi_result&) { EXPECT_EQ(field_text(read_index(f.free_index()).at(0).writer), "boss"); }},
    {"Posting_SubBoardReservedNameRefused", [](Flow& f) { f.make_free([](board_rec& b) { set_field(b.sysopname, "boss"); }); },
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             m.field("db", "free");
             // "bossy" begins with the sub-board's own sysop name. Neither that name nor the
             // refusal has anything to do with the main board's "operator".
             posting_as(m, "bossy", "pw5");
         });
     },
     [](Flow& f) { return posting_opened() + f.notice("경고", " [boss]는 작성자로 쓰일수 없습니다."); },
     [](Flow& f, const cgi_result&) { EXPECT_FALSE(file_exists(f.free_index())); }},
    {"Posting_MainSysopNameIsFreeOnSubBoard", [](Flow& f) { f.make_free(); },
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             m.field("db", "free");
             // "operator" is reserved on the main board only, so on "free" it passes with a
             // password that is no administrator's.
             posting_as(m, "operator", "pw5");
         });
     },
     [](Flow& f) { return posting_head("Free") + f.list_page("free", "", 0, "", 0); },
     [](Flow& f, const cgi_result&) { EXPECT_EQ(read_index(f.free_index()).size(), 1u); }},
    {"Posting_AdministratorOnlySubBoardTakesItsOwnPassword", [](Flow& f) { f.make_free([](board_rec& b) { b.writer_level = 1; }); },
     [](Flow& f) {
         return posting(f, [](multipart& m) {
             m.field("db", "free");
             // The posting's own password field is what is checked on an administrator-only board,
             // and the sub-board's password is enough there.
             posting_as(m, "jung", "freepw");
         });
     },
     [](Flow& f) { return posting_head("Free") + f.list_page("free", "", 0, "", 0); },
     [](Flow& f, const cgi_result&) { EXPECT_EQ(read_index(f.free_index()).size(), 1u); }},

    // ---- settings save and first installation ----
    {"Settings_SettingsSave", {},
     [](Flow& f) {
         // Both paths must be sent, as a save with an empty one is refused. They are encoded
         // because they go into a url-encoded form.
         return f.post_form("resaved=1&bbspasswd=secret&topname=Renamed&datapath=" + url_encode(f.dir.path()) +
                            "&cgipath=" + url_encode(f.dir.path()));
     },
     [](Flow&) { return head() + notice_box("알림", " 시스템정보를 새로 저장 했습니다.\n") + "</center>\n</body>\n</html>\n"; },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         EXPECT_EQ(field_text(read_board(f.main_cfg()).topname), "Renamed");
     }},
    {"Settings_SettingsSaveWithoutPaths", {}, [](Flow& f) { return f.post_form("resaved=1&bbspasswd=secret&datapath=&cgipath=x"); },
     [](Flow& f) { return head() + f.notice("경고", "디렉토리 설정은 필수 사항 입니다<br>저장 할수 없습니다."); },
     [](Flow& f, const cgi_result&) { EXPECT_EQ(field_text(read_board(f.main_cfg()).datapath), f.dir.path()); }},
    {"Settings_NoSettingsFileShowsTheSettingsPage", [](Flow& f) { ::unlink(f.main_cfg().c_str()); },
     [](Flow& f) { return f.get("page=1"); },
     [](Flow& f) {
         std::string page = f.printed("", [] {
             // The settings file has been deleted, so whatever serve_as read is replaced by the
             // defaults before the page is printed.
             board = default_board();
             out_installation_page();
         });
         // Without settings there is no board title, so the page opens with an empty one.
         return head("") + page;
     },
     [](Flow& f, const cgi_result&) { EXPECT_FALSE(file_exists(f.main_cfg())); }},
    {"Settings_FirstInstallation", [](Flow& f) { ::unlink(f.main_cfg().c_str()); },
     [](Flow& f) {
         return f.post_form("topname=Fresh&datapath=" + url_encode(f.dir.path()) +
                            "&adminhomepage=http%3A%2F%2Fexample.com%2F&bbspasswd=install");
     },
     [](Flow& f) { return head("") + f.notice("알림", "시스템 정보가 저장 되었습니다.", notice_link::reload); },
     [](Flow& f, const cgi_result&) {
         board_rec b = read_board(f.main_cfg());
         EXPECT_EQ(field_text(b.topname), "Fresh");
         EXPECT_EQ(field_text(b.datapath), f.dir.path());
         // The password is stored as a bcrypt hash, recognisable by this prefix, and not as the
         // text "install" that was sent. The salt differs from run to run, so the rest cannot be
         // compared.
         EXPECT_EQ(field_text(b.bbspasswd).substr(0, 4), "$2b$");
     }},

    // ---- the list password and the list ----
    {"ListPassword_WrongListPassword", {}, [](Flow& f) { return f.get("bbspasswd=wrongpw"); },
     [](Flow& f) { return head() + f.notice("경고", "비밀번호가 틀렸습니다.<br>\n"); }, unchanged_index},
    {"ListPassword_SubBoardListPasswordIsItsOwn", [](Flow& f) { f.make_free(); },
     [](Flow& f) { return f.get("db=free&bbspasswd=secret"); },
     [](Flow& f) { return head() + f.notice("경고", "비밀번호가 틀렸습니다.<br>\n"); }, unchanged_index},
    {"ListPassword_SubBoardRightListPassword", [](Flow& f) { f.make_free(); },
     [](Flow& f) { return f.get("db=free&bbspasswd=freepw"); },
     [](Flow& f) { return head() + f.list_page("free", "", 0, "", 0); }, unchanged_index},
    {"ListPassword_RightListPasswordShowsTheList", {}, [](Flow& f) { return f.get("bbspasswd=secret"); },
     [](Flow& f) { return head() + f.first_list(); }, unchanged_index},
    {"List_FirstListPage", {}, [](Flow& f) { return f.get(""); }, [](Flow& f) { return head() + f.first_list(); },
     shows({6, 5, 4, 3, 2})},
    {"List_SecondListPage", {}, [](Flow& f) { return f.get("page=1"); },
     [](Flow& f) { return head() + f.list_page("", "", 0, "", 1); }, shows({1, 7})},
    // kim wrote 6, 3 and 1; the reply 7 follows its thread as on every list.
    {"List_SearchFieldBeforeKey", {}, [](Flow& f) { return f.get("keyfield=writer&searchkey=kim"); },
     [](Flow& f) { return head() + f.list_page("", "kim", search_writer, "writer", 0); }, shows({6, 3, 1, 7})},
    {"List_SearchFieldAfterKey", {}, [](Flow& f) { return f.post_form("searchkey=kim&keyfield=writer&subjectsearch=1"); },
     [](Flow& f) { return head() + f.list_page("", "kim", search_writer, "writer", 0); }, shows({6, 3, 1, 7})},
    {"List_OneCharacterKeyIsNoSearch", {}, [](Flow& f) { return f.get("searchkey=k&keyfield=writer"); },
     [](Flow& f) { return head() + f.first_list(); }, shows({6, 5, 4, 3, 2})},
    {"List_ShortFvalIsIgnored", {}, [](Flow& f) { return f.get("searchkey=three&keyfield=subject&fval=ab"); },
     [](Flow& f) { return head() + f.list_page("", "three", search_subject, "subject", 0); }, unchanged_index},
    {"List_SearchKeyCutToItsWidth", {},
     [](Flow& f) { return f.get("keyfield=subject&searchkey=" + std::string(100, 'o')); },
     [](Flow& f) { return head() + f.list_page("", std::string(63, 'o'), search_subject, "subject", 0); },
     unchanged_index},
    {"List_FvalSetsTheKey", {}, [](Flow& f) { return f.get("searchkey=kim&fval=three&keyfield=subject"); },
     [](Flow& f) { return head() + f.list_page("", "three", search_subject, "subject", 0); }, shows({3})},
    {"List_UnknownKeyfieldKeepsTheEarlierField", {},
     [](Flow& f) { return f.get("keyfield=writer&keyfield=bogus&searchkey=kim"); },
     [](Flow& f) { return head() + f.list_page("", "kim", search_writer, "bogus", 0); }, unchanged_index},
    {"List_EncodedSearchKey", {}, [](Flow& f) { return f.get("searchkey=%74hr%65e&keyfield=subject"); },
     [](Flow& f) { return head() + f.list_page("", "three", search_subject, "subject", 0); }, shows({3})},
    {"List_SubBoardList", [](Flow& f) { f.make_free(); }, [](Flow& f) { return f.get("db=free"); },
     [](Flow& f) { return head("Main") + f.list_page("free", "", 0, "", 0); }, unchanged_index},
    {"List_ScreenCountOfThreeKeepsTenRows", [](Flow& f) { f.set_board([](board_rec& b) { b.screen_cnt = 3; }); },
     [](Flow& f) { return f.get("page=1"); }, [](Flow& f) { return head() + f.list_page("", "", 0, "", 1); },
     shows({})},
    {"List_SubBoardUsesTheMainBoardsRowsPerPage",
     [](Flow& f) { f.make_free_with_postings([](board_rec& b) { b.screen_cnt = 30; }); },
     [](Flow& f) { return f.get("page=1&db=free"); },
     [](Flow& f) { return head() + f.list_page("free", "", 0, "", 1); }, unchanged_index},
    {"List_BoardWithoutTitle", [](Flow& f) { f.set_board([](board_rec& b) { b.topname[0] = '\0'; }); },
     [](Flow& f) { return f.get(""); }, [](Flow& f) { return head("") + f.first_list(); }, unchanged_index},
    {"List_SettingsKeysChangeNothing", {}, [](Flow& f) { return f.get("datapath=/nonexistent&screen_cnt=30&topname=X"); },
     [](Flow& f) { return head() + f.first_list(); },
     [](Flow& f, const cgi_result& r) {
         unchanged_index(f, r);
         // Settings keys in an ordinary request are ignored on an installed board: the file keeps
         // its title, and the list is still drawn from the original data path and page size.
         EXPECT_EQ(field_text(read_board(f.main_cfg()).topname), "Main");
     }},
};

TEST_P(Flow, EndsInItsPage) {
    const flow_case& c = GetParam();
    if (c.prepare) c.prepare(*this);
    // An ASSERT inside prepare, or in a helper it calls, leaves only that function. Without this
    // line the request would run on a half-prepared board and report a misleading difference.
    if (HasFatalFailure()) return;
    cgi_result r = c.run(*this);
    // Refusals and warnings are ordinary pages to the program, so each case in the table expects
    // status 0.
    EXPECT_EQ(r.status, 0);
    // Must follow the run: the printers read the index and settings from disk, and a page printed
    // earlier would lack the new posting, the deletion or the raised read count.
    std::string want = c.expected(*this);
    EXPECT_EQ(r.output, want);
    // Pages are long, so a mismatch also reports where the two first part, with up to 200 bytes
    // from there on. If one text is the beginning of the other, the position equals its length and
    // its excerpt is simply empty.
    if (r.output != want) {
        size_t at = 0;
        while (at < r.output.size() && at < want.size() && r.output[at] == want[at]) ++at;
        ADD_FAILURE() << "first difference at byte " << at << "\n got: [" << r.output.substr(at, 200) << "]\nwant: ["
                      << want.substr(at, 200) << "]";
    }
    // Runs even when the page was wrong, since the checks above do not stop the test; one failure
    // can then show both the page and the state on disk.
    if (c.after) c.after(*this, r);
}

// Makes one test of each row, called Steps/Flow.EndsInItsPage/ followed by the row's name, so a
// single case can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Steps, Flow, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<flow_case>& i) { return std::string(i.param.name); });

}  // namespace
