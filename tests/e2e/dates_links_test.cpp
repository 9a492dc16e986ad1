// What visitors read beside the texts: full dates, links that lead
// somewhere, and characters that browsers send as numeric references.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "multipart.hpp"

namespace {

::testing::AssertionResult in_order(const std::string& hay, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const auto& p : pieces) {
        size_t f = hay.find(p, at);
        if (f == std::string::npos) return ::testing::AssertionFailure() << "missing (in order): [" << p << "]";
        at = f + p.size();
    }
    return ::testing::AssertionSuccess();
}

class Shown : public ::testing::Test {
protected:
    temp_dir dir;
    std::vector<list_rec> recs;

    void SetUp() override {
        board_rec b = make_board(dir.path(), "Main", "secret");
        b.sort_process = 1;
        write_board(dir / "board.cfg", b);
    }
    void set_board(const std::function<void(board_rec&)>& fn) {
        board_rec b = read_board(dir / "board.cfg");
        fn(b);
        write_board(dir / "board.cfg", b);
    }
    list_rec& add(int year, int month, int day) {
        list_rec r{};
        r.number = static_cast<int>(recs.size()) + 1;
        r.year = year;
        r.month = month;
        r.day = day;
        set_field(r.subject, "message " + std::to_string(r.number));
        set_field(r.writer, "kim");
        set_field(r.email, "kim@example.com");
        set_field(r.homepage, "http://example.com/");
        std::filesystem::create_directories(dir / "datamsg");
        write_file(dir / ("datamsg/" + std::to_string(r.number) + ".txt"), "body\n");
        recs.push_back(r);
        return recs.back();
    }
    void save() { write_index(dir / "board.dat", recs); }
    std::string get(const std::string& query) { return cgi_get(dir.path(), query).output; }
    cgi_result post(multipart& m, const std::map<std::string, std::string>& env = {}) {
        cgi_request req;
        req.method = "POST";
        req.content_type = m.content_type();
        req.body = m.finish();
        req.extra_env = env;
        return run_cgi(dir.path(), req);
    }
};

// ---- Dates ------------------------------------------------------------

// The index keeps years since 1900; every page prints the full year.
TEST_F(Shown, DatesPrintTheFullYearOnEveryPage) {
    add(99, 12, 31);
    add(100, 1, 2);
    add(127, 1, 2);
    save();
    EXPECT_TRUE(in_order(get(""), {"2027-01-02        </font></td>", "2000-01-02        </font></td>",
                                   "1999-12-31        </font></td>"}));
    const char* dates[] = {"1999-12-31 </font>", "2000-01-02 </font>", "2027-01-02 </font>"};
    for (int n = 1; n <= 3; ++n) {
        EXPECT_NE(get("rboard=" + std::to_string(n)).find(dates[n - 1]), std::string::npos) << n;
        EXPECT_NE(get("editmsg=" + std::to_string(n)).find(dates[n - 1]), std::string::npos) << n;
    }
    for (const std::string& page : {get(""), get("rboard=3"), get("editmsg=3")}) {
        EXPECT_EQ(page.find("127-01-02"), std::string::npos);
        EXPECT_EQ(page.find(">99-12-31"), std::string::npos);
    }
}

// libfaketime moves the clock of a dynamically linked program only.
bool dynamically_linked(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    unsigned char h[64] = {};
    if (!f.read(reinterpret_cast<char*>(h), sizeof h) || std::memcmp(h, "\x7f" "ELF", 4) != 0 || h[4] != 2) return false;
    uint64_t phoff = 0;
    uint16_t phentsize = 0, phnum = 0;
    std::memcpy(&phoff, h + 32, 8);
    std::memcpy(&phentsize, h + 54, 2);
    std::memcpy(&phnum, h + 56, 2);
    for (uint16_t i = 0; i < phnum; ++i) {
        uint32_t type = 0;
        f.seekg(static_cast<std::streamoff>(phoff + uint64_t{i} * phentsize));
        if (!f.read(reinterpret_cast<char*>(&type), 4)) return false;
        if (type == 3) return true;  // PT_INTERP: started by the dynamic linker
    }
    return false;
}

// A posting stores its date as years since 1900, whatever the year.
TEST_F(Shown, PostingsOfOtherYearsStoreYearsSince1900) {
    const std::string lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (!std::filesystem::exists(lib)) GTEST_SKIP() << "faketime is not installed (tools/install-deps.sh test)";
    if (!dynamically_linked(BOARD_CGI_PATH)) GTEST_SKIP() << "a static board.cgi keeps the real clock";
    // The sanitizers' runtime then is not the first library of the process.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string saved = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (saved.empty() ? std::string() : saved + ":").append("verify_asan_link_order=0").c_str(), 1);
    struct moment {
        const char* clock;
        int year, month, day;
        const char* shown;
    } moments[] = {{"@1999-12-31 12:00:00", 99, 12, 31, "1999-12-31"},
                   {"@2000-01-02 12:00:00", 100, 1, 2, "2000-01-02"},
                   {"@2027-01-02 12:00:00", 127, 1, 2, "2027-01-02"}};
    for (const moment& m : moments) {
        multipart form;
        posting_fields(form);
        const cgi_result r = post(form, {{"LD_PRELOAD", lib}, {"FAKETIME", m.clock}, {"DONT_FAKE_MONOTONIC", "1"}});
        EXPECT_EQ(r.status, 0) << m.clock << r.output;
        // The answer is the list, dated as posted.
        EXPECT_NE(r.output.find(std::string(m.shown) + "        </font></td>"), std::string::npos) << m.clock;
        const list_rec rec = read_index(dir / "board.dat").back();
        EXPECT_EQ(rec.year, m.year) << m.clock;
        EXPECT_EQ(rec.month, m.month) << m.clock;
        EXPECT_EQ(rec.day, m.day) << m.clock;
    }
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    if (!asan) ::unsetenv("ASAN_OPTIONS");
}

// ---- Links ------------------------------------------------------------

// A homepage is a link only with http, https or ftp and a host.
TEST_F(Shown, HomepageIsALinkOnlyWithAWebSchemeAndAHost) {
    struct homepage_case {
        const char* stored;
        const char* shown;  // the cell's content
    } cases[] = {
        {"http://", "http:// "},
        {"https://", "https:// "},
        {"http:///path", "http:///path "},
        {"javascript:alert(1)", "javascript:alert(1) "},
        {"JAVASCRIPT://x.example/%0Aalert(1)", "JAVASCRIPT://x.example/%0Aalert(1) "},
        {"www.example.com", "www.example.com "},
        {"http://example.com/", "<a href='http://example.com/' target=\"_blank\">http://example.com/</a> "},
        {"ftp://files.example/a.zip", "<a href='ftp://files.example/a.zip' target=\"_blank\">ftp://files.example/a.zip</a> "},
        {"HTTPS://x.example/?a=1&b=2",
         "<a href='HTTPS://x.example/?a=1&amp;b=2' target=\"_blank\">HTTPS://x.example/?a=1&amp;b=2</a> "},
    };
    for (const auto& c : cases) set_field(add(124, 1, 1).homepage, c.stored);
    save();
    set_board([](board_rec& b) { b.link_newscreen = 1; });  // the edit page opens it in a new window too
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string cell = std::string("\">") + cases[i].shown + "</font></td>";
        EXPECT_NE(get("rboard=" + n).find(cell), std::string::npos) << cases[i].stored;
        EXPECT_NE(get("editmsg=" + n).find(cell), std::string::npos) << cases[i].stored;
    }
}

// The credit line and the read page's home button lead to the board's home
// page when it names a host, and to the board's list otherwise.
TEST_F(Shown, CreditAndHomeButtonLeadToTheHomePageOrTheList) {
    add(124, 1, 1);
    save();
    std::filesystem::create_directories(dir / "news");
    board_rec sub = make_board(dir / "news", "News", "newspw");
    set_field(sub.adminhomepage, "");
    write_board(dir / "news_board.cfg", sub);
    const std::string credit = "\" target=\"_blank\"><img src=\"ICON/credit.gif\"";
    struct home_case {
        const char* stored;
        const char* target;
    } cases[] = {{"http://", "board.cgi?db="}, {"", "board.cgi?db="}, {"javascript:alert(1)", "board.cgi?db="},
                 {"http://home.example/", "http://home.example/"}, {"https://h.example/?a&b", "https://h.example/?a&amp;b"}};
    for (const auto& c : cases) {
        set_board([&](board_rec& b) { set_field(b.adminhomepage, c.stored); });
        for (const char* q : {"", "rboard=1", "wboard=1"})
            EXPECT_NE(get(q).find(std::string("<a href=\"") + c.target + credit), std::string::npos)
                << c.stored << " " << q;
        EXPECT_NE(get("rboard=1").find(std::string("<a href=\"") + c.target + "\"><img src=\"ICON/home.gif\""),
                  std::string::npos)
            << c.stored;
        EXPECT_EQ(get("").find("http://localhost/"), std::string::npos);
    }
    EXPECT_NE(get("db=news").find("<a href=\"board.cgi?db=news" + credit), std::string::npos);
}

// ---- Numeric character references ----------------------------------

// Characters outside EUC-KR arrive as numeric references; text shows them
// as characters (the body's text area too), attributes escape every "&",
// and saving the edit page as shown keeps the body as it was.
TEST_F(Shown, NumericReferencesShowAsCharacters) {
    set_board([](board_rec& b) { b.writertomail = 1; });
    const std::string body = "emoji &#128512; &#x1F600; and & &amp; &#12a;";
    const std::string body_shown = "emoji &#128512; &#x1F600; and &amp; &amp;amp; &amp;#12a;";
    const std::string subject = "smile &#128512; &amp; more";
    multipart m;
    m.field("subject", "smile &#128512; & more").field("writer", "kim &#9731;").field("email", "kim@example.com&#33;");
    m.field("homepage", "http://").field("content", body).field("pwd", "pw1");
    ASSERT_EQ(post(m).status, 0);
    for (const int accept : {1, 0}) {
        set_board([&](board_rec& b) { b.htmlaccept = accept; });
        const std::string list = get(""), read = get("rboard=1"), edit = get("editmsg=1");
        for (const std::string* page : {&list, &read, &edit}) {
            EXPECT_NE(page->find(subject), std::string::npos) << accept;
            EXPECT_NE(page->find("kim &#9731;"), std::string::npos) << accept;
        }
        EXPECT_NE(list.find("<a href=\"mailto:kim@example.com&amp;#33;\">"), std::string::npos) << accept;
        EXPECT_NE(read.find("<a href=\"mailto:kim@example.com&amp;#33;\">kim@example.com&#33;(kim &#9731;)</a>"),
                  std::string::npos)
            << accept;
        EXPECT_NE(read.find(">" + body_shown + "\n</textarea>"), std::string::npos) << accept;
        EXPECT_NE(edit.find(">" + body_shown + "\n</textarea>"), std::string::npos) << accept;
    }
    // The browser sends the characters it cannot encode in EUC-KR as
    // decimal references again, and what the text area shows as "&" and
    // "&amp;" as typed: the body comes back as it was, but for the hex
    // reference, which a browser writes in decimal.
    cgi_post(dir.path(), "changenumber=1&changepasswd=pw1&content=emoji+%26%23128512%3B+%26%23128512%3B+and+%26+"
                         "%26amp%3B+%26%2312a%3B");
    EXPECT_EQ(read_file(dir / "datamsg/1.txt"), "emoji &#128512; &#128512; and & &amp; &#12a;\n");
}

}  // namespace
