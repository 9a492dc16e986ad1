// Start-up, the banner, the program name and bad CGI environments.
#include <gtest/gtest.h>

#include "cgi_runner.hpp"
#include "request/text.hpp"

namespace {
TEST(Startup, BadProgramNameStopsAfterTheHeaderAndBanner) {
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
    EXPECT_EQ(r.output.rfind(page_start("Main"), 0), 0u);
}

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

struct bad_env {
    const char* name;
    cgi_request req;
};

TEST(Startup, AnyEnvironmentGivesAWellFormedResponse) {
    temp_dir d;
    write_board(d / "board.cfg", make_board(d.path(), "Main", "secret"));
    std::vector<bad_env> cases;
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
    add("huge integers", [](cgi_request& q) {
        q.query = "page=99999999999999999999&rboard=-99999999999999999&delete=-4294967297";
    });
    add("huge page", [](cgi_request& q) { q.query = "page=2147483647"; });
    add("negative page", [](cgi_request& q) { q.query = "page=-2147483648&keyfield=num&searchkey=12"; });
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
