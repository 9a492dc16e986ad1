// Start-up, the banner, the program name and bad CGI environments.
#include <gtest/gtest.h>

#include "base/out.hpp"
#include "base/text.hpp"
#include "cgi_runner.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"

namespace {
// The name "board" has no dot, so no extension can be split off. The output is compared whole:
// after the header and this message nothing may follow, not even the banner, and the exit status
// is still 0.
TEST(Startup, BadProgramNameStopsRightAfterTheHeader) {
    temp_dir d;
    cgi_request req;
    req.argv0 = "board";
    auto r = run_cgi(d.path(), req);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Content-type: text/html\n\n<br><br> CGI의 실행파일이름이 잘못 되었습니다. <br>\n"
                        " 확장자구분을 할수 없습니다<br>\n");
}

TEST(Startup, ProgramNameIsTheLastPathElement) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Main", "secret"));
    cgi_request req;
    req.argv0 = "/srv/www.example/cgi-bin/board.cgi";
    auto r = run_cgi(d.path(), req);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind(page_start("Main"), 0), 0u) << r.output.substr(0, 400);
}

TEST(Startup, SubBoardWithoutSettingsFileShowsTheCreationPrompt) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Main", "secret"));
    auto r = cgi_get(d.path(), "db=free&rboard=3");
    EXPECT_EQ(r.status, 0);
    // The expected prompt is printed in this process by the page function itself. It reads
    // globals, so they are reset first, then set to what the program holds for db=free, and reset
    // again afterwards so that no later test sees them.
    reset_state();
    board = read_board(d / "board.cfg");
    runfile = "board.cgi";
    dbname = "free";
    out_capture(true);
    out_sub_board_creation_prompt("free");
    std::string prompt = out_take();
    out_capture(false);
    reset_state();
    // Equality over the whole output also shows that rboard=3 adds nothing: without settings for
    // the sub-board no message is looked up.
    EXPECT_EQ(r.output, page_start("Main") + prompt);
}

// Cut at the first dot, "board.new.cgi" gives "board" and finds board.cfg. Cut at the last dot it
// would give "board.new", whose settings file does not exist, and the title would be empty.
TEST(Startup, BaseNameEndsAtTheFirstDot) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Main", "secret"));
    cgi_request req;
    req.argv0 = "board.new.cgi";
    auto r = run_cgi(d.path(), req);
    EXPECT_EQ(r.output.rfind(page_start("Main"), 0), 0u);
}

TEST(Startup, ShortSettingsFileReplacesOnlyTheBytesItHolds) {
    temp_dir d;
    board_rec b = make_board(d.path(), "Main", "secret");
    // The settings file is the raw bytes of a board_rec, so cutting the string cuts the record at
    // a byte offset, whatever field lies there.
    std::string image(reinterpret_cast<const char*>(&b), sizeof b);
    write_file(d / "board.cfg", image.substr(0, 100));  // ends inside the password digest
    auto r = cgi_get(d.path(), "");
    EXPECT_EQ(r.status, 0);
    // The title lies past the file's end: the start-up value (empty) stays.
    EXPECT_EQ(r.output.rfind(page_start(""), 0), 0u);
    EXPECT_NE(r.output.find("게시판이름이 없습니다.\n"), std::string::npos);
}

TEST(Startup, NoSettingsFileAtAllIsNoError) {
    temp_dir d;
    auto r = cgi_get(d.path(), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind(page_start(""), 0), 0u);
}

// The name only labels failures; the request starts from the defaults, so each case changes just
// the fields it is about.
struct bad_env {
    const char* name;
    cgi_request req;
};

TEST(Startup, AnyEnvironmentGivesAWellFormedResponse) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Main", "secret"));
    std::vector<bad_env> cases;
    // Runs the given function at once on a default request and stores the result. All cases then
    // run in this order against the same directory.
    auto add = [&](const char* name, auto fn) {
        bad_env e{name, {}};
        fn(e.req);
        cases.push_back(e);
    };
    add("no method", [](cgi_request& q) { q.method = ""; });
    add("garbage length", [](cgi_request& q) {
        q.method = "POST";
        q.content_length = "zz";
        q.body = "page=1";
    });
    add("negative length", [](cgi_request& q) {
        q.method = "POST";
        q.content_length = "-5";
    });
    // The declared length is 5000 but only 19 bytes arrive, so reading ends at the end of input
    // and not at the promised count.
    add("short body", [](cgi_request& q) {
        q.method = "POST";
        q.content_length = "5000";
        q.body = "page=2&searchkey=ab";
    });
    add("huge length", [](cgi_request& q) {
        q.method = "POST";
        q.content_length = "99999999999999";
    });
    add("high bytes in names", [](cgi_request& q) { q.query = "\xB0\xA1\xFF=1&\x80\x81"; });
    add("percent at end", [](cgi_request& q) { q.query = "searchkey=ab%"; });
    // The page value is beyond 64 bits, rboard fits 64 but not 32, and -4294967297 is -(2^32 + 1),
    // which would turn into -1 if it were merely cut to 32 bits.
    add("huge integers", [](cgi_request& q) {
        q.query = "page=99999999999999999999&rboard=-99999999999999999&delete=-4294967297";
    });
    // The largest 32-bit int: adding one or multiplying by a page size overflows. The next case is
    // the smallest, which cannot be negated in 32 bits.
    add("huge page", [](cgi_request& q) { q.query = "page=2147483647"; });
    add("negative page", [](cgi_request& q) { q.query = "page=-2147483648&keyfield=num&searchkey=12"; });
    // 3000 pairs of the same name, 12000 bytes, with a final "&" that leaves an empty pair at the
    // end.
    add("many pairs", [](cgi_request& q) {
        for (int i = 0; i < 3000; ++i) q.query += "x=1&";
    });
    for (const auto& c : cases) {
        auto r = run_cgi(d.path(), c.req);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.output.rfind("Content-type: text/html\n\n<!--", 0), 0u) << c.name;
        EXPECT_NE(r.output.find("</html>"), std::string::npos) << c.name << "\n" << r.output;
    }
}
}  // namespace

namespace {
// The notice box as a visitor's browser receives it, written out here byte
// for byte (and not printed by the box itself), with its button row.
std::string literal_box(const std::string& title, const std::string& text, bool reload) {
    // Title and text go in as given, without escaping, and the box adds one <br> after the text. A
    // text that ends in its own <br> therefore shows two.
    std::string s =
        "<style type=\"text/css\"> \n"
        "<!-- \n"
        "a:link     { text-decoration: none;} \n"
        "a:visited  { text-decoration: none;} \n"
        "a:active   { text-decoration: none;} \n"
        " --> \n"
        "</style> \n"
        "<script Language=\"javaScript\"> \n"
        "<!-- \n"
        "function AllCheck(Form) \n"
        "{\n"
        "  self.close(); \n"
        "}\n"
        "function send(url) { \n"
        "location.href=url; \n"
        "} \n"
        "\n"
        "</script></head> \n"
        "<body bgcolor=\"white\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\" "
        "style=\"background-image:url('ICON/notice.gif'); background-repeat:no-repeat; "
        "background-position:50% 0%;\">\n"
        "<p>&nbsp;</p>\n"
        "<p>&nbsp; \n"
        "<div align=\"center\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"220\">\n"
        "    <tr>\n"
        "        <td height=\"18\" bgcolor=\"red\"><p>\n"
        "        <font face=\"굴림\" size=\"2\" color=\"white\">&nbsp;<b>" +
        title +
        "</b></font></td>\n"
        "    </tr>\n"
        "    <tr>\n"
        "        <td height=\"95\" bgcolor=\"#F8F8F8\"><p align=\"center\">\n"
        "        <font face=\"굴림\" size=\"2\">" +
        text +
        "<br></font></td>\n"
        "    </tr>\n"
        "    <tr>\n"
        "        <td height=\"25\"><p>&nbsp;</td>\n"
        "    </tr>\n"
        "    <tr>\n"
        "        <td height=\"95\" bgcolor=\"#F8F8F8\"><form name=\"form\" method=\"post\" action=\"board.cgi\">\n"
        "            <p align=\"center\">\n";
    if (reload)
        s += "         <a href=\"board.cgi\">\n"
             "        <font color=\"Red\"><b>ReLoad</a>";
    else
        s += "        <a href=\"javascript:self.close()\">\n"
             "        <font color=\"Red\"><b>Close</a>";
    // "BACK" has no newline of its own, so the spaces and </font> of the next literal follow on
    // the same output line.
    s += "            </font>\n"
         "            </form>\n"
         "            </td>\n"
         "    </tr>\n"
         "    <tr>\n"
         "        <td height=\"20\" bgcolor=\"navy\">\n"
         "            <p align=\"center\">\n"
         " <a href='javascript:history.back()'>\n"
         "            <font face=\"굴림\" size=\"2\" color=\"white\">\n"
         "BACK"
         "            </font>\n"
         " </a>\n"
         "        </td>\n"
         "    </tr>\n"
         "</table></div>\n"
         "</body>\n"
         "\n"
         "</html>\n";
    return s;
}

const std::string kHead = "<HTML><HEAD>\n<META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=euc-kr\">\n";

// The header, then the seven-line banner comment, then the rest.
::testing::AssertionResult header_and_banner(const std::string& out, std::string& rest) {
    const std::string header = "Content-type: text/html\n\n";
    if (out.rfind(header, 0) != 0) return ::testing::AssertionFailure() << "no header first";
    // The opening has 61 dashes and then a space, the closing 63 dashes and then ">". The search
    // for the closing can start at the banner's first byte, since the opening line cannot match
    // it.
    const std::string open = "<!" + std::string(61, '-') + " \n";
    const std::string close = std::string(63, '-') + ">\n";
    if (out.compare(header.size(), open.size(), open) != 0) return ::testing::AssertionFailure() << "banner opening";
    size_t end = out.find(close, header.size());
    if (end == std::string::npos) return ::testing::AssertionFailure() << "banner closing";
    // The length runs from the end of the header to the end of the closing line. With the closing
    // found at 400, that is 400 + 65 - 25 = 440 bytes.
    std::string banner = out.substr(header.size(), end + close.size() - header.size());
    size_t lines = 0;
    // Adds one for each newline; the opening and closing lines count too, which leaves five
    // between them.
    for (char c : banner) lines += c == '\n';
    if (lines != 7) return ::testing::AssertionFailure() << "banner has " << lines << " lines";
    if (banner.find("0.1") == std::string::npos) return ::testing::AssertionFailure() << "no version 0.1";
    // Only the century is looked for, so the test does not depend on the exact year printed.
    if (banner.find("20") == std::string::npos) return ::testing::AssertionFailure() << "no year";
    // Set on success only: after a failure the caller's string is unchanged, so tests that go on
    // to compare it stop with ASSERT_TRUE first.
    rest = out.substr(end + close.size());
    return ::testing::AssertionSuccess();
}

// The helper accounts for header and banner and the comparison for all the rest, so a single extra
// byte anywhere after the banner fails.
TEST(NoticeBox, RefusalThroughTheProgramIsTheBoxByteForByte) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Main", "secret"));
    auto r = cgi_get(d.path(), "winpasswd=wrong");
    EXPECT_EQ(r.status, 0);
    std::string rest;
    ASSERT_TRUE(header_and_banner(r.output, rest));
    EXPECT_EQ(rest, kHead + "<TITLE> Main </TITLE>\n" + literal_box("경고", ".비밀번호가 틀렸습니다.<br>\n", false));
}

// The directory has no board.cfg when the request comes in, so the board name is empty and the
// title is just the two spaces that surround it.
TEST(NoticeBox, FirstInstallationGetsTheReloadButton) {
    temp_dir d;
    auto r = cgi_post(d.path(), "datapath=" + d.path() + "&adminhomepage=http://example.com/&bbspasswd=install");
    EXPECT_EQ(r.status, 0);
    std::string rest;
    ASSERT_TRUE(header_and_banner(r.output, rest));
    EXPECT_EQ(rest, kHead + "<TITLE>  </TITLE>\n" + literal_box("알림", "시스템 정보가 저장 되었습니다.", true));
}

TEST(NoticeBox, TextsArePrintedUnchanged) {
    struct box_case {
        std::string title, text;
        bool reload;
    };
    // The first three texts differ only in length, and only the first asks for a reload: the link
    // must follow the argument, not the wording. The percent signs would be altered if title or
    // text were used as a printf format.
    const box_case cases[] = {
        {"알림", "시스템 정보가 저장 되었습니다.", true},
        {"알림", "시스템 정보가 저장 되었습니다. 다시", false},
        {"알림", "시스템 정보가 저장", false},
        {"경고", "100% <b>done</b> %s %n<br>\n", false},
        {"%d%%", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notice_box(c.title, c.text, c.reload ? notice_link::reload : notice_link::close),
                  literal_box(c.title, c.text, c.reload))
            << c.text;
}

TEST(Banner, ComesRightAfterTheHeaderInEveryKindOfResponse) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Main", "secret"));
    // The first request keeps the defaults. The others are a query, a multipart body that lacks
    // its declared boundary, and a form asking for message 99 on a board without messages.
    std::vector<cgi_request> reqs(4);
    reqs[1].query = "colorcube=1";
    reqs[2].method = "POST";
    reqs[2].content_type = "multipart/form-data; boundary=zz";
    reqs[2].body = "garbage without any boundary";
    reqs[3].method = "POST";
    reqs[3].content_type = "application/x-www-form-urlencoded";
    reqs[3].body = "rboard=99";
    for (const auto& q : reqs) {
        auto r = run_cgi(d.path(), q);
        std::string rest;
        EXPECT_TRUE(header_and_banner(r.output, rest)) << q.query << q.body;
        EXPECT_EQ(rest.rfind("<HTML><HEAD>\n", 0), 0u) << q.query << q.body;
    }
}
}  // namespace

// "<", ">" and "&" become entities while the double quotes stay. The "&" must be escaped once
// only: a second pass would turn "&lt;" into "&amp;lt;".
TEST(PageHead, TitleIsEscapedAsText) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "A<b>&\"x\"", "secret"));
    auto r = cgi_get(d.path(), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("<TITLE> A&lt;b&gt;&amp;\"x\" </TITLE>\n"), std::string::npos);
    EXPECT_EQ(r.output.find("<TITLE> A<b>"), std::string::npos);
}
