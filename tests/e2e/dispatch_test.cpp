// The dispatcher's own refusals and the order of its steps.
#include <gtest/gtest.h>

#include <functional>

#include "base/text.hpp"
#include "cgi_runner.hpp"

namespace {
// Each test runs the real program in its own temporary directory, which holds only the settings
// file of a main board with the password "secret": no messages and no sub-boards.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        board_rec b = make_board(dir.path(), "Main", "secret");
        write_board(dir / "board.cfg", b);
    }
    // Reads the stored record, lets `fn` change it and writes it back, so fields that `fn` leaves
    // alone keep their values; the next request reads the result.
    void set_board(const std::function<void(board_rec&)>& fn) {
        board_rec b = read_board(dir / "board.cfg");
        fn(b);
        write_board(dir / "board.cfg", b);
    }
    temp_dir dir;
};

// A query string and the title and text of the notice box that must answer it.
struct refusal {
    const char* request;
    const char* title;
    const char* text;
};

TEST_F(Dispatch, RefusalsEndWithTheirNotice) {
    // The mark before the same sentence tells the refusals apart: "!" answers `inpasswd`, "."
    // answers `winpasswd`.
    const refusal cases[] = {
        {"login=1&inpasswd=ab", "경고", "비밀번호를 입력 하십시요(2자이상)<br>\n"},
        {"login=1", "경고", "비밀번호를 입력 하십시요(2자이상)<br>\n"},
        {"inpasswd=wrongpw", "경고", "!비밀번호가 틀렸습니다.<br>\n"},
        {"winpasswd=wrongpw", "경고", ".비밀번호가 틀렸습니다.<br>\n"},
        {"content=hello", "경고", "비밀번호는 2자이상 이어야 합니다.\n"},
        {"saveboard=1", "경고", "비밀번호는 2자이상 이어야 합니다.\n"},
        {"resaved=1&datapath=&cgipath=x", "경고", "디렉토리 설정은 필수 사항 입니다<br>저장 할수 없습니다."},
        {"resaved=1&bbspasswd=ab", "경고", "비밀번호가 없습니다"},
        {"bbspasswd=wrongpw", "경고", "비밀번호가 틀렸습니다.<br>\n"},
        {"add_db=news&add_db_passwd=wrongpw", "경고", "관리자 비밀번호가 맞지 않습니다."},
    };
    for (const auto& c : cases) {
        auto r = cgi_get(dir.path(), c.request);
        EXPECT_EQ(r.status, 0) << c.request;
        // Comparing the whole output also proves that no list or form follows the notice; a
        // refusal still exits with status 0.
        EXPECT_EQ(r.output, page_start("Main") + notice_box(c.title, c.text)) << c.request;
    }
}

TEST_F(Dispatch, RepliesAreRefusedOnAnAdministratorOnlyBoard) {
    set_board([](board_rec& b) { b.writer_level = 1; });
    auto r = cgi_get(dir.path(), "anwboard=3");
    EXPECT_EQ(r.output,
              page_start("Main") + notice_box("알림", "관리자만 작성할수 있는Mode에서는 의견달기를 할수 없음"));
}

TEST_F(Dispatch, WalkStopsAtAnEndingParameter) {
    // The wrong `winpasswd` ends the request before `passwdchk` is read.
    auto r = cgi_get(dir.path(), "winpasswd=nope&passwdchk=ok");
    // Had the walk gone on, the output of `passwdchk` would follow the notice and break the
    // equality.
    EXPECT_EQ(r.output, page_start("Main") + notice_box("경고", ".비밀번호가 틀렸습니다.<br>\n"));
}

TEST_F(Dispatch, SettingsKeysOutsideASaveChangeNothing) {
    std::string before = read_file(dir / "board.cfg");
    auto r = cgi_get(dir.path(), "datapath=/tmp&topname=Other&screen_cnt=30");
    EXPECT_EQ(r.status, 0);
    // No `resaved` is sent, so the file must stay the same byte for byte.
    EXPECT_EQ(read_file(dir / "board.cfg"), before);
    // `rfind` at position 0 is a prefix test: the page still opens with "Main", although
    // `topname=Other` was sent.
    EXPECT_EQ(r.output.rfind(page_start("Main"), 0), 0u);
}

TEST_F(Dispatch, UnsafeSubBoardNamesAreIgnored) {
    // Parent directory, slash, a single character, and the upper-case spelling of the key.
    for (const char* q : {"db=..", "db=a/b", "db=x", "DB=../etc"}) {
        auto r = cgi_get(dir.path(), q);
        EXPECT_EQ(r.status, 0) << q;
        // No sub-board prompt: the name was not taken.
        EXPECT_EQ(r.output.find("add_db_passwd"), std::string::npos) << q;
    }
}

TEST_F(Dispatch, TooLargeRequestIsRefusedWhole) {
    cgi_request req;
    req.method = "POST";
    req.content_type = "application/x-www-form-urlencoded";
    // 3 << 20 is 3,145,728 letters, plus 8 bytes for `content=`.
    req.body = "content=" + std::string(3u << 20, 'a');
    auto r = run_cgi(dir.path(), req);
    EXPECT_EQ(r.status, 0);
    // A short `content` without a password gets the password notice instead, so this text shows
    // that the size was refused first.
    EXPECT_EQ(r.output,
              page_start("Main") + notice_box("경고", "요청이 너무 큽니다. 내용을 줄여서 다시 보내 주십시요."));
}

TEST_F(Dispatch, PostIgnoresTheQueryString) {
    cgi_request req;
    req.method = "POST";
    // As a GET this query ends in the notice looked for below.
    req.query = "winpasswd=nope";
    req.content_type = "application/x-www-form-urlencoded";
    req.body = "page=0";
    auto r = run_cgi(dir.path(), req);
    EXPECT_EQ(r.output.find(".비밀번호가 틀렸습니다."), std::string::npos);
}
}  // namespace
