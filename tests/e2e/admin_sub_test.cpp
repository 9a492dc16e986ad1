// Sub-boards through the real program: the prompt for a name without a
// settings file, creation under the main board's password, the first save
// of the new board's own settings file, and its own administrator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "admin_flow.hpp"
#include "base/text.hpp"
#include "pages/pages.hpp"
#include "settings/password.hpp"

using namespace admin_flow;

namespace {

class SubBoard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(data().c_str(), 0755), 0);
        board_rec b = make_board(data(), "Main", "secret");
        set_field(b.cgipath, dir.path());
        set_field(b.sysopname, "admin");
        b.writertomail = 0;
        write_board(main_cfg(), b);
    }
    std::string data() const { return dir / "data"; }
    std::string main_cfg() const { return dir / "board.cfg"; }
    std::string free_cfg() const { return dir / "free_board.cfg"; }
    // The page that creating "free" shows: the main board's settings with
    // the data directory of the new board.
    std::string creation_page() const {
        board_rec b = read_board(main_cfg());
        set_field(b.datapath, data() + "/free");
        return page_start("Main") + settings_page(b, "free");
    }
    cgi_result create(const std::string& name, const std::string& password) {
        return cgi_post(dir.path(), "add_db=" + url_encode(name) + "&add_db_passwd=" + url_encode(password) +
                                        "&send=log_in");
    }
    // Creates "free" and posts its settings page with the given changes.
    cgi_result create_and_save(const pairs& changes) {
        pairs form = form_of(create("free", "secret").output);
        for (const auto& [n, v] : changes) set(form, n, v);
        return cgi_post(dir.path(), encode(form));
    }
    temp_dir dir;
};

TEST_F(SubBoard, NameWithoutSettingsFileGetsTheCreationPrompt) {
    const std::string prompt = page_start("Main") + printed([] {
                                   reset_state();
                                   runfile = "board.cgi";
                                   out_sub_board_creation_prompt("free");
                               });
    for (const char* q : {"db=free", "db=free&rboard=3", "db=free&wboard=1", "db=free&inpasswd=secret",
                          "DB=free&delete=2", "db=free&topname=x"}) {
        auto r = cgi_get(dir.path(), q);
        EXPECT_EQ(r.status, 0) << q;
        EXPECT_EQ(r.output, prompt) << q;
    }
    // The prompt posts the name back in `add_db`, never in `db`.
    pairs form = form_of(prompt);
    EXPECT_EQ(form, (pairs{{"add_db", "free"}, {"add_db_passwd", ""}}));
    EXPECT_FALSE(file_exists(data() + "/free"));
}

TEST_F(SubBoard, CreationMakesTheDirectoryAndShowsTheSettingsPage) {
    umask_guard um(077);
    auto r = create("free", "secret");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, creation_page());
    ASSERT_TRUE(is_directory(data() + "/free"));
    EXPECT_EQ(file_mode(data() + "/free"), 0755u);
    // Only the directory: the settings file comes with the first save.
    EXPECT_FALSE(file_exists(free_cfg()));
    EXPECT_FALSE(file_exists(data() + "/free/datamsg"));
    EXPECT_EQ(r.output.find("$2b$"), std::string::npos);

    // The page carries the name and the fixed paths.
    pairs form = form_of(r.output);
    EXPECT_EQ(form.at(0), (std::pair<std::string, std::string>("db", "free")));
    EXPECT_EQ(form.at(1), (std::pair<std::string, std::string>("resaved", "resaved")));
    EXPECT_EQ(value_of(form, "datapath"), data() + "/free");
    EXPECT_EQ(value_of(form, "cgipath"), dir.path());
    EXPECT_EQ(value_of(form, "writertomail"), "");

    // An existing directory is no obstacle.
    EXPECT_EQ(create("free", "secret").output, creation_page());
}

TEST_F(SubBoard, CreationRefusals) {
    struct refusal {
        std::string name, password, text;
    };
    const std::vector<refusal> cases = {
        {"free", "secre", "관리자 비밀번호가 맞지 않습니다."},
        {"free", "wrong!", "관리자 비밀번호가 맞지 않습니다."},
        {"../x", "secret", "디렉토리 생성에 실패 했습니다.(" + data() + "/../x,../x)"},
        {"..", "secret", "디렉토리 생성에 실패 했습니다.(" + data() + "/..,..)"},
        {"a/b", "secret", "디렉토리 생성에 실패 했습니다.(" + data() + "/a/b,a/b)"},
    };
    for (const auto& c : cases) {
        auto r = create(c.name, c.password);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.output, page_start("Main") + notice_box("경고", c.text)) << c.name;
    }
    EXPECT_FALSE(file_exists(data() + "/free"));
    EXPECT_FALSE(file_exists(dir / "x"));
    EXPECT_FALSE(file_exists(data() + "/a"));
    // A fine name under a data path where no directory can be made (a plain
    // file); the notice shows the path and the name escaped.
    const std::string plain = dir / "plain";
    write_file(plain, "x");
    board_rec b = read_board(main_cfg());
    set_field(b.datapath, plain);
    write_board(main_cfg(), b);
    EXPECT_EQ(create("x<i>", "secret").output,
              page_start("Main") +
                  notice_box("경고", "디렉토리 생성에 실패 했습니다.(" + plain + "/x&lt;i&gt;,x&lt;i&gt;)"));

    // Names and passwords of one character are no creation request.
    auto r = create("f", "secret");
    EXPECT_EQ(r.output.find("name='resaved'"), std::string::npos);
    EXPECT_FALSE(file_exists(data() + "/f"));
}

TEST_F(SubBoard, FirstSaveWritesItsOwnSettingsFile) {
    const std::string main_before = read_file(main_cfg());
    auto r = create_and_save({{"bbspasswd", "secret"}, {"topname", "Free board"}, {"list_word_color", "tel"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, page_start("Main") + notice_box("알림", kSaved) + kSubSaved + kSaveEnd);

    EXPECT_EQ(read_file(main_cfg()), main_before);
    ASSERT_TRUE(file_exists(free_cfg()));
    EXPECT_EQ(file_mode(free_cfg()), 0600u);
    const std::string image = read_file(free_cfg());
    ASSERT_EQ(image.size(), sizeof(board_rec));
    EXPECT_EQ(RAW_TEXT(image, topname), "Free board");
    EXPECT_EQ(RAW_TEXT(image, datapath), data() + "/free");
    EXPECT_EQ(RAW_TEXT(image, cgipath), dir.path());
    EXPECT_EQ(RAW_TEXT(image, list_word_color), "teal");  // "tel" is stored as "teal"
    EXPECT_EQ(RAW_TEXT(image, sysopname), "admin");
    EXPECT_TRUE(password_matches("secret", RAW_TEXT(image, bbspasswd)));
    // The sub-board's form sends no `writertomail`: the main board's value.
    EXPECT_EQ(RAW_INT(image, writertomail), 0);
    // Its page showed the main board's choices, and posted them.
    EXPECT_EQ(RAW_INT(image, sort_process), 0);

    // The board exists now: no prompt, and its administrator sees its page.
    auto list = cgi_get(dir.path(), "db=free");
    EXPECT_EQ(list.output.rfind(page_start("Main"), 0), 0u);
    EXPECT_EQ(list.output.find("add_db_passwd"), std::string::npos);
    // The administrator link of the list opens the prompt, which carries the
    // board's name; its answer shows the sub-board's page.
    auto prompt = cgi_get(dir.path(), "db=free&passwdchk=ok");
    EXPECT_EQ(prompt.output, page_start("Main") + printed([] {
                                 reset_state();
                                 runfile = "board.cgi";
                                 dbname = "free";
                                 out_settings_login_prompt();
                             }));
    pairs answer = form_of(prompt.output);
    EXPECT_EQ(answer, (pairs{{"db", "free"}, {"inpasswd", ""}}));
    set(answer, "inpasswd", "secret");
    set(answer, "login", "log_in");
    auto login = cgi_post(dir.path(), encode(answer));
    EXPECT_EQ(login.output, page_start("Main") + settings_page(read_board(free_cfg()), "free"));
    EXPECT_EQ(login.output.find("$2b$"), std::string::npos);
}

// Once a sub-board has its own settings file, its page shows that file's
// choices and its save starts from that record: saved unchanged, no byte
// changes but the digest, and what its form does not send (such as
// `writertomail`) keeps the sub-board's own value, not the main board's.
TEST_F(SubBoard, LaterSavesStartFromItsOwnRecord) {
    create_and_save({{"bbspasswd", "secret"}});
    board_rec b = read_board(free_cfg());
    set_other_choices(b);
    b.writertomail = 1;  // the main board's is 0
    set_field(b.background, "own.gif");
    write_board(free_cfg(), b);
    const std::string before = read_file(free_cfg());
    const std::string main_before = read_file(main_cfg());

    auto login = cgi_post(dir.path(), "db=free&inpasswd=secret&login=log_in");
    EXPECT_EQ(login.output, page_start("Main") + settings_page(b, "free"));
    pairs form = form_of(login.output);
    for (const auto& [name, shown] : kOtherChoices) {
        if (name != "writertomail") {
            EXPECT_EQ(value_of(form, name), shown) << name;
        }
    }
    EXPECT_EQ(value_of(form, "writertomail"), "");
    set(form, "bbspasswd", "secret");
    EXPECT_EQ(cgi_post(dir.path(), encode(form)).output,
              page_start("Main") + notice_box("알림", kSaved) + kSubSaved + kSaveEnd);
    const std::string after = read_file(free_cfg());
    EXPECT_EQ(differences_but_digest(after, before), "");
    EXPECT_EQ(RAW_INT(after, writertomail), 1);
    EXPECT_EQ(RAW_TEXT(after, background), "own.gif");
    EXPECT_EQ(read_file(main_cfg()), main_before);
}

TEST_F(SubBoard, OwnPasswordOpensOnlyTheSubBoard) {
    auto r = create_and_save({{"bbspasswd", "secret"}, {"bbspasswdchg", "subpass"}});
    EXPECT_NE(r.output.find(kSubSaved), std::string::npos);
    const std::string digest = RAW_TEXT(read_file(free_cfg()), bbspasswd);
    EXPECT_TRUE(password_matches("subpass", digest));

    const std::string sub_page = page_start("Main") + settings_page(read_board(free_cfg()), "free");
    EXPECT_EQ(cgi_post(dir.path(), "db=free&inpasswd=subpass").output, sub_page);
    // The main board's password opens every sub-board.
    EXPECT_EQ(cgi_post(dir.path(), "db=free&inpasswd=secret").output, sub_page);
    EXPECT_EQ(cgi_post(dir.path(), "inpasswd=subpass").output,
              page_start("Main") + notice_box("경고", "!비밀번호가 틀렸습니다.<br>\n"));

    // The sub-board's administrator saves its settings with its own password,
    // but cannot save the main board's.
    pairs form = form_of(sub_page);
    set(form, "bbspasswd", "subpass");
    set(form, "topname", "Renamed");
    EXPECT_EQ(cgi_post(dir.path(), encode(form)).output,
              page_start("Main") + notice_box("알림", kSaved) + kSubSaved + kSaveEnd);
    EXPECT_EQ(RAW_TEXT(read_file(free_cfg()), topname), "Renamed");

    // The paths cannot be edited on the page, and its administrator cannot
    // post others: they stay the board's own. The main board's
    // administrator can move it.
    set(form, "datapath", data());
    set(form, "cgipath", "/");
    cgi_post(dir.path(), encode(form));
    EXPECT_EQ(RAW_TEXT(read_file(free_cfg()), datapath), data() + "/free");
    EXPECT_EQ(RAW_TEXT(read_file(free_cfg()), cgipath), dir.path());
    set(form, "bbspasswd", "secret");
    set(form, "datapath", data() + "/free2");
    EXPECT_EQ(cgi_post(dir.path(), encode(form)).output,
              page_start("Main") + notice_box("알림", kSaved) + kSubSaved + kSaveEnd);
    EXPECT_EQ(RAW_TEXT(read_file(free_cfg()), datapath), data() + "/free2");
    EXPECT_EQ(RAW_TEXT(read_file(free_cfg()), cgipath), "/");
    EXPECT_TRUE(is_directory(data() + "/free2"));

    pairs main_form = {{"resaved", "resaved"}, {"cgipath", dir.path()}, {"datapath", data()}, {"bbspasswd", "subpass"}};
    const std::string main_before = read_file(main_cfg());
    EXPECT_EQ(cgi_post(dir.path(), encode(main_form)).output,
              page_start("Main") + notice_box("경고", "!!비밀번호가 맞지 않습니다."));
    EXPECT_EQ(read_file(main_cfg()), main_before);
}

}  // namespace
