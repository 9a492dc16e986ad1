// Hostile texts in every stored field of a message, on a board with HTML
// allowed and on one without, through every page that prints the field:
// nothing a visitor typed ever acts as markup, and each field shows in the
// form its place on the page asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"

namespace {

struct hostile {
    const char* name;
    std::string value;
    std::string as_text;    // escaped as element content
    std::string as_attr;    // escaped inside an attribute
    std::string as_markup;  // a subject where the board accepts HTML
    // Pieces that would show the value acting as markup.
    std::vector<std::string> live;
};

const std::vector<hostile>& values() {
    static const std::vector<hostile> v = {
        {"img onerror", "<img src=x onerror=alert(1) <>", "&lt;img src=x onerror=alert(1) &lt;&gt;",
         "&lt;img src=x onerror=alert(1) &lt;&gt;", "&lt;img src=x onerror=alert(1) &lt;&gt;", {"<img src=x"}},
        {"script after a quote", "\"><script>x</script>", "\"&gt;&lt;script&gt;x&lt;/script&gt;",
         "&quot;&gt;&lt;script&gt;x&lt;/script&gt;", "\"&gt;&lt;script&gt;x&lt;/script&gt;",
         {"<script>x", "\"><script"}},
        {"unclosed bold", "<b>bold", "&lt;b&gt;bold", "&lt;b&gt;bold", "<b>bold</b>", {"<b>bold"}},
        {"event handler", "<i onclick=x>", "&lt;i onclick=x&gt;", "&lt;i onclick=x&gt;", "<i></i>",
         {"<i onclick", "onclick=x>"}},
        {"javascript address", "javascript:alert(1)", "javascript:alert(1)", "javascript:alert(1)",
         "javascript:alert(1)",
         {"href='javascript:alert", "href=\"javascript:alert", "url('javascript:", "src='javascript:"}},
        {"references", "&#128512; & &amp;", "&#128512; &amp; &amp;amp;", "&amp;#128512; &amp; &amp;amp;",
         "&#128512; &amp; &amp;", {}},
    };
    return v;
}

enum field { subject, writer, email, homepage, file, bgfile, body, field_count };
const char* const kFieldNames[] = {"subject", "writer", "email", "homepage", "file", "bgfile", "body"};

enum view { list_rows, reply_rows, search, read, edit, delete_box, delete_wrong, posting_answer, view_count };
const char* const kViewNames[] = {"list rows",  "reply rows",  "search results",        "read page",
                                  "edit page",  "delete box",  "delete after a wrong password", "posting's answer"};

// What the page shows of the field, when it prints the field at all: text
// in text places, the attribute form inside attributes, the subject as
// the board shows it.
std::vector<std::string> shown(field f, view p, const hostile& h, bool html_allowed) {
    const bool rows = p == list_rows || p == reply_rows || p == search || p == posting_answer;
    switch (f) {
        case subject: return {html_allowed ? h.as_markup : h.as_text};
        case writer:
            if (rows || p == read || p == edit) return {h.as_text};
            return {};
        case email:
            if (rows) return {"mailto:" + h.as_attr + "\""};
            if (p == read) return {h.as_text};
            return {};
        case homepage:
            if (p == read || p == edit) return {h.as_text + " </font>"};
            return {};
        case file:
            if (rows) return {"alt=\"download " + h.as_attr + "(5 Bytes)\""};
            if (p == read || p == edit) return {h.as_text + "(5 bytes)</a>"};
            return {};
        case body:
            if (p == read || p == edit) return {">" + h.as_text + "\n</textarea>"};
            return {};
        default: return {};
    }
}

size_t occurrences(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

// The page with every occurrence of `piece` taken out.
std::string without(std::string page, const std::string& piece) {
    if (piece.empty()) return page;
    for (size_t at = page.find(piece); at != std::string::npos; at = page.find(piece, at)) page.erase(at, piece.size());
    return page;
}

class HostileText : public ::testing::Test {
protected:
    temp_dir dir;
    // The first records are harmless, so that every hostile record's number
    // has two digits (a number search needs a key of two bytes) and none is
    // part of another's.
    static constexpr int kFirst = 10;
    struct placed {
        int number;
        field f;
        const hostile* h;
    };
    std::vector<placed> placed_;

    void SetUp() override {
        board_rec b = make_board(dir.path(), "Main", "secret");
        b.screen_cnt = 80;  // every row on the first page
        b.writertomail = 1;
        b.file_icon = 1;
        b.number_prt = 1;
        b.index_screen = 1;
        write_board(dir / "board.cfg", b);

        std::vector<list_rec> recs;
        std::filesystem::create_directories(dir / "datamsg");
        auto add = [&](int answer) -> list_rec& {
            list_rec r{};
            r.number = static_cast<int>(recs.size()) + 1;
            r.answer = answer;
            r.year = 124;
            r.month = 5;
            r.day = 6;
            set_field(r.subject, "plain subject");
            set_field(r.writer, "kim");
            set_field(r.email, "kim@example.com");
            set_field(r.homepage, "http://example.com/");
            write_file(dir / ("datamsg/" + std::to_string(r.number) + ".txt"), "plain body\n");
            recs.push_back(r);
            return recs.back();
        };
        while (recs.size() + 1 < kFirst) add(0);
        for (const hostile& h : values()) {
            for (int f = 0; f < field_count; ++f) {
                list_rec& r = add(1);  // replies of message 1: reply rows in a threaded list
                switch (static_cast<field>(f)) {
                    case subject: set_field(r.subject, h.value); break;
                    case writer: set_field(r.writer, h.value); break;
                    case email: set_field(r.email, h.value); break;
                    case homepage: set_field(r.homepage, h.value); break;
                    case file:
                        set_field(r.file, h.value);
                        r.file_length = 5;
                        break;
                    case bgfile:
                        set_field(r.bgfile, h.value);
                        r.bgfile_length = 5;
                        break;
                    case body:
                        write_file(dir / ("datamsg/" + std::to_string(r.number) + ".txt"), h.value + "\n");
                        break;
                    default: break;
                }
                placed_.push_back({r.number, static_cast<field>(f), &h});
            }
        }
        write_index(dir / "board.dat", recs);
    }

    void set_board(const std::function<void(board_rec&)>& fn) {
        board_rec b = read_board(dir / "board.cfg");
        fn(b);
        write_board(dir / "board.cfg", b);
    }

    // Each request from an address of its own: wrong passwords are
    // counted by address, and these are not guesses.
    std::string get(const std::string& query) {
        static int client = 0;
        ++client;
        cgi_request req;
        req.query = query;
        req.extra_env["REMOTE_ADDR"] = "10.0." + std::to_string(client / 250) + "." + std::to_string(client % 250);
        return run_cgi(dir.path(), req).output;
    }

    std::string post_plain_message() {
        multipart m;
        m.field("subject", "a new message").field("writer", "lee").field("email", "lee@example.com");
        m.field("homepage", "http://").field("content", "new body").field("pwd", "pw1");
        cgi_request req;
        req.method = "POST";
        req.content_type = m.content_type();
        req.body = m.finish();
        return run_cgi(dir.path(), req).output;
    }

    // Nothing hostile acts as markup on the page, and the page's own
    // bold, italic and script elements stay balanced. The formatting that
    // a board with HTML allowed keeps in a subject is the one markup a
    // visitor may make.
    void expect_inert(const std::string& page, const std::string& where, const std::vector<placed>& shown_here,
                      bool html_allowed) {
        std::string rest = page;
        for (const placed& x : shown_here)
            if (x.f == subject && html_allowed) rest = without(rest, x.h->as_markup);
        for (const hostile& h : values())
            for (const std::string& live : h.live)
                EXPECT_EQ(rest.find(live), std::string::npos) << where << ": [" << live << "] live";
        EXPECT_EQ(occurrences(page, "<b>"), occurrences(page, "</b>")) << where;
        EXPECT_EQ(occurrences(page, "<i>"), occurrences(page, "</i>")) << where;
        EXPECT_EQ(occurrences(page, "<script"), occurrences(page, "</script>")) << where;
    }

    void expect_shown(const std::string& page, const std::string& where, const placed& x, bool html_allowed,
                      view p) {
        for (const std::string& form : shown(x.f, p, *x.h, html_allowed))
            EXPECT_NE(page.find(form), std::string::npos) << where << ": [" << form << "] not shown";
    }
};

TEST_F(HostileText, EveryFieldOnEveryPageOnBothSettings) {
    for (const bool html_allowed : {false, true}) {
        set_board([&](board_rec& b) { b.htmlaccept = html_allowed ? 0 : 1; });
        const std::string setting = html_allowed ? "HTML allowed" : "no HTML";

        // Pages that show every record at once.
        for (const view p : {list_rows, reply_rows, posting_answer}) {
            set_board([&](board_rec& b) { b.sort_process = p == reply_rows ? 0 : 1; });
            const std::string shown_page = p == posting_answer ? post_plain_message() : get("");
            const std::string where = setting + ", " + kViewNames[p];
            ASSERT_NE(shown_page.find("</html>"), std::string::npos) << where << "\n" << shown_page;
            expect_inert(shown_page, where, placed_, html_allowed);
            for (const placed& x : placed_)
                expect_shown(shown_page, where + ", " + kFieldNames[x.f] + " " + x.h->name, x, html_allowed, p);
        }

        // Pages of one record.
        set_board([](board_rec& b) { b.sort_process = 1; });
        for (const placed& x : placed_) {
            const std::string n = std::to_string(x.number);
            for (const view p : {search, read, edit, delete_box, delete_wrong}) {
                std::string query;
                switch (p) {
                    case search: query = "keyfield=num&searchkey=" + n; break;
                    case read: query = "rboard=" + n; break;
                    case edit: query = "editmsg=" + n; break;
                    case delete_box: query = "delete=" + n; break;
                    default: query = "delete=" + n + "&msgpasswd=wrong"; break;
                }
                const std::string shown_page = get(query);
                const std::string where = setting + ", " + kViewNames[p] + ", " + kFieldNames[x.f] + " " + x.h->name;
                ASSERT_NE(shown_page.find("</html>"), std::string::npos) << where << "\n" << shown_page;
                expect_inert(shown_page, where, {x}, html_allowed);
                expect_shown(shown_page, where, x, html_allowed, p);
            }
        }
    }
}

// A subject that a board without HTML takes at posting time (its tag check
// refuses only tags with an attribute value or a closing mark that end in
// ">") is text in the posting's own answer and on every later page.
TEST_F(HostileText, PostedSubjectThatPassesThePostingCheckIsText) {
    set_board([](board_rec& b) {
        b.htmlaccept = 1;
        b.sort_process = 1;
    });
    const std::string subject = "<img src=x onerror=alert(1) <>";
    multipart m;
    m.field("subject", subject).field("writer", "lee").field("email", "lee@example.com");
    m.field("homepage", "http://").field("content", "body").field("pwd", "pw1");
    cgi_request req;
    req.method = "POST";
    req.content_type = m.content_type();
    req.body = m.finish();
    const std::string answer = run_cgi(dir.path(), req).output;
    const int number = static_cast<int>(read_index(dir / "board.dat").size());
    ASSERT_EQ(std::string(field_text(read_index(dir / "board.dat").back().subject)), subject);
    const std::string text = "&lt;img src=x onerror=alert(1) &lt;&gt;";
    for (const std::string& page : {answer, get("rboard=" + std::to_string(number)),
                                    get("editmsg=" + std::to_string(number)), get("delete=" + std::to_string(number))}) {
        EXPECT_NE(page.find(text), std::string::npos) << page;
        EXPECT_EQ(page.find("<img src=x"), std::string::npos) << page;
    }
}

}  // namespace
