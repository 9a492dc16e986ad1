// Administrator login and the settings save of the main board, through the
// real program: the page a login shows, the form it posts back, and the
// settings file that results.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "admin_flow.hpp"
#include "base/text.hpp"
#include "pages/pages.hpp"
#include "settings/password.hpp"

using namespace admin_flow;

namespace {

class Save : public ::testing::Test {
protected:
    void SetUp() override {
        board_rec b = make_board(dir / "data", "Main", "secret");
        set_field(b.cgipath, dir.path());
        set_field(b.background, "bg.gif");
        set_field(b.overrap, "ov");
        set_field(b.list_word_color, "navy");
        b.readcount = 7;
        b.writertomail = 0;
        b.writer_level = 1;
        // Bytes another tool left in the reserved areas.
        std::memset(b.reserved0, 0x11, sizeof b.reserved0);
        std::memset(b.reserved1, 0x22, sizeof b.reserved1);
        std::memset(b.reserved2, 0x33, sizeof b.reserved2);
        write_board(cfg(), b);
    }
    std::string cfg() const { return dir / "board.cfg"; }
    // The form of the settings page that a login shows.
    pairs login_form(const std::string& password = "secret") {
        auto r = cgi_post(dir.path(), "inpasswd=" + url_encode(password) + "&login=log_in");
        return form_of(r.output);
    }
    cgi_result post(const pairs& form) { return cgi_post(dir.path(), encode(form)); }
    temp_dir dir;
};

TEST_F(Save, LoginPromptAndLogin) {
    auto prompt = cgi_get(dir.path(), "passwdchk=ok");
    EXPECT_EQ(prompt.output, page_start("Main") + printed([] {
                                 reset_state();
                                 runfile = "board.cgi";
                                 out_settings_login_prompt();
                             }));

    const std::string page = page_start("Main") + settings_page(read_board(cfg()));
    // The prompt posts `inpasswd` and its button `login`; settings keys in the
    // same request change nothing on the page or on disk.
    const std::string before = read_file(cfg());
    for (const char* q : {"inpasswd=secret&login=log_in", "inpasswd=secret",
                          "inpasswd=secret&topname=Other&datapath=%2Ftmp&list_word_color=red"}) {
        auto r = cgi_post(dir.path(), q);
        EXPECT_EQ(r.status, 0) << q;
        EXPECT_EQ(r.output, page) << q;
        EXPECT_EQ(r.output.find("$2b$"), std::string::npos) << q;
        EXPECT_EQ(r.output.find("secret"), std::string::npos) << q;
    }
    EXPECT_EQ(read_file(cfg()), before);
    EXPECT_EQ(cgi_post(dir.path(), "inpasswd=secreT&login=log_in").output,
              page_start("Main") + notice_box("경고", "!비밀번호가 틀렸습니다.<br>\n"));
}

TEST_F(Save, SaveStartsFromTheStoredRecordAndAppliesTheForm) {
    umask_guard um(077);
    const std::string before = read_file(cfg());
    pairs form = login_form();
    ASSERT_FALSE(form.empty());
    EXPECT_EQ(value_of(form, "bbspasswd"), "");
    EXPECT_EQ(value_of(form, "list_word_color"), "navy");
    set(form, "bbspasswd", "secret");
    set(form, "topname", "New title");
    set(form, "datapath", dir / "newdata");
    set(form, "list_cellpad", "5");
    set(form, "link_newscreen", "true");
    auto r = post(form);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, page_start("Main") + notice_box("알림", kSaved) + kSaveEnd);

    ASSERT_TRUE(is_directory(dir / "newdata"));
    EXPECT_EQ(file_mode(dir / "newdata"), 0755u);
    EXPECT_EQ(file_mode(cfg()), 0600u);
    const std::string image = read_file(cfg());
    ASSERT_EQ(image.size(), sizeof(board_rec));
    EXPECT_TRUE(password_matches("secret", RAW_TEXT(image, bbspasswd)));
    EXPECT_NE(RAW_TEXT(image, bbspasswd), RAW_TEXT(before, bbspasswd));  // a fresh salt
    EXPECT_EQ(RAW_TEXT(image, topname), "New title");
    EXPECT_EQ(RAW_TEXT(image, datapath), dir / "newdata");
    EXPECT_EQ(RAW_TEXT(image, cgipath), dir.path());
    EXPECT_EQ(RAW_TEXT(image, list_word_color), "navy");
    EXPECT_EQ(RAW_INT(image, list_cellpad), 5);
    EXPECT_EQ(RAW_INT(image, link_newscreen), 1);
    // The page posts back the choices the record held.
    EXPECT_EQ(RAW_INT(image, writer_level), 1);
    EXPECT_EQ(RAW_INT(image, writertomail), 0);
    // Fields no form sends, and the reserved areas, keep the stored bytes.
    EXPECT_EQ(RAW_TEXT(image, background), "bg.gif");
    EXPECT_EQ(RAW_TEXT(image, overrap), "ov");
    EXPECT_EQ(RAW_INT(image, readcount), 7);
    EXPECT_EQ(image.substr(0, 8), before.substr(0, 8));
    EXPECT_EQ(image.substr(offsetof(board_rec, reserved1), 128), before.substr(offsetof(board_rec, reserved1), 128));
    EXPECT_EQ(image.substr(offsetof(board_rec, reserved2), 4), before.substr(offsetof(board_rec, reserved2), 4));

    // Saving the page again unchanged gives the same record but the salt.
    pairs again = login_form();
    set(again, "bbspasswd", "secret");
    set(again, "list_cellpad", "5");
    set(again, "link_newscreen", "true");
    EXPECT_EQ(post(again).output, page_start("New title") + notice_box("알림", kSaved) + kSaveEnd);
    std::string image2 = read_file(cfg());
    const size_t pw = offsetof(board_rec, bbspasswd);
    EXPECT_EQ(image2.substr(0, pw), image.substr(0, pw));
    EXPECT_EQ(image2.substr(pw + 128), image.substr(pw + 128));
}

// Every radio and select field shows the stored value; saving the page as
// the browser sends it changes no byte of the record but the digest.
TEST_F(Save, UnchangedSaveKeepsEveryChoice) {
    board_rec b = read_board(cfg());
    set_other_choices(b);
    write_board(cfg(), b);
    const std::string before = read_file(cfg());
    pairs form = login_form();
    for (const auto& [name, shown] : kOtherChoices) EXPECT_EQ(value_of(form, name), shown) << name;
    set(form, "bbspasswd", "secret");
    EXPECT_EQ(post(form).output, page_start("Main") + notice_box("알림", kSaved) + kSaveEnd);
    const std::string after = read_file(cfg());
    EXPECT_EQ(differences_but_digest(after, before), "");
    EXPECT_TRUE(password_matches("secret", RAW_TEXT(after, bbspasswd)));
}

// 청록색 was once stored as "tel": it is printed as "teal" in the pages'
// colour attributes and on the settings page, and a save stores "teal",
// in the fields the form sends and in those it does not.
TEST_F(Save, StoredTelIsTeal) {
    board_rec b = read_board(cfg());
    set_field(b.list_word_color, "tel");
    set_field(b.linebgcolor, "tel");
    set_field(b.allbgcolor, "tel");
    set_field(b.read_bgcolor, "tel");
    write_board(cfg(), b);
    const std::string list = cgi_get(dir.path(), "").output;
    EXPECT_NE(list.find("<body bgcolor=\"teal\""), std::string::npos);
    EXPECT_NE(list.find(" bgcolor=\"teal\">\n"), std::string::npos);
    EXPECT_EQ(list.find("\"tel\""), std::string::npos);

    pairs form = login_form();
    auto opts = admin_html::select_options(cgi_post(dir.path(), "inpasswd=secret&login=log_in").output,
                                           "list_word_color");
    ASSERT_EQ(opts.size(), 16u);
    EXPECT_EQ(opts[14], (std::pair<std::string, bool>("teal", true)));
    EXPECT_EQ(value_of(form, "list_word_color"), "teal");
    EXPECT_EQ(value_of(form, "linebgcolor"), "teal");
    EXPECT_EQ(value_of(form, "allbgcolor"), "teal");
    set(form, "bbspasswd", "secret");
    post(form);
    const std::string image = read_file(cfg());
    EXPECT_EQ(RAW_TEXT(image, list_word_color), "teal");
    EXPECT_EQ(RAW_TEXT(image, linebgcolor), "teal");
    EXPECT_EQ(RAW_TEXT(image, allbgcolor), "teal");
    EXPECT_EQ(RAW_TEXT(image, read_bgcolor), "teal");
    // A form that still posts "tel" stores "teal" too.
    set(form, "read_word_color", "tel");
    post(form);
    EXPECT_EQ(RAW_TEXT(read_file(cfg()), read_word_color), "teal");
}

TEST_F(Save, PasswordChange) {
    pairs form = login_form();
    set(form, "bbspasswd", "secret");
    set(form, "bbspasswdchg", "newpass");
    auto r = post(form);
    EXPECT_EQ(r.output, page_start("Main") + notice_box("알림", kSavedNewPassword) + kSaveEnd);
    EXPECT_EQ(r.output.find("newpass"), std::string::npos);
    const std::string image = read_file(cfg());
    EXPECT_EQ(image.find("newpass"), std::string::npos);
    EXPECT_TRUE(password_matches("newpass", RAW_TEXT(image, bbspasswd)));
    EXPECT_FALSE(password_matches("secret", RAW_TEXT(image, bbspasswd)));

    EXPECT_EQ(cgi_post(dir.path(), "inpasswd=newpass&login=log_in").output,
              page_start("Main") + settings_page(read_board(cfg())));
    EXPECT_EQ(cgi_post(dir.path(), "inpasswd=secret&login=log_in").output,
              page_start("Main") + notice_box("경고", "!비밀번호가 틀렸습니다.<br>\n"));

    // A new password of fewer than 4 characters is no new password.
    pairs shorter = login_form("newpass");
    set(shorter, "bbspasswd", "newpass");
    set(shorter, "bbspasswdchg", "abc");
    EXPECT_EQ(post(shorter).output, page_start("Main") + notice_box("알림", kSaved) + kSaveEnd);
    EXPECT_TRUE(password_matches("newpass", RAW_TEXT(read_file(cfg()), bbspasswd)));
}

// A new password takes the length rule of the typed one: 4 to 12
// characters become the password; fewer than 4 are no new password; more
// than 12 are refused and the file stays as it was.
TEST_F(Save, NewPasswordLengths) {
    struct length_case {
        std::string new_pw;
        const char* opens;  // the password that logs in afterwards
    };
    const std::string twelve = "abcdefghijkl";
    const std::vector<length_case> cases = {
        {"abcd", "abcd"}, {twelve, "abcdefghijkl"}, {"abc", "secret"}, {twelve + "m", "secret"}};
    const std::string first = read_file(cfg());
    for (const auto& c : cases) {
        write_file(cfg(), first);
        pairs form = login_form();
        set(form, "bbspasswd", "secret");
        set(form, "bbspasswdchg", c.new_pw);
        auto r = post(form);
        EXPECT_EQ(r.status, 0) << c.new_pw;
        EXPECT_EQ(r.output.find(c.new_pw), std::string::npos) << c.new_pw;
        const std::string image = read_file(cfg());
        EXPECT_TRUE(password_matches(c.opens, RAW_TEXT(image, bbspasswd))) << c.new_pw;
        if (c.new_pw.size() > 12) {
            EXPECT_EQ(image, first) << c.new_pw;
        }
    }
}

// Refusals of the save. Each shows its own box alone: the success box
// comes only after the save; in every case the settings file stays as it
// was.
TEST_F(Save, RefusalsLeaveTheFileAsItWas) {
    const std::string nope = dir / "nope";
    const std::string deep = dir / "no/such";
    struct refusal {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string output;  // after the start of the page
        bool makes_data = false;  // the data directory is made before the refusal
    };
    const std::string length_box =
        notice_box("경고", "운영비밀번호 자리수가 맞지 않습니다.(3자-8자)<br>재작성을 하여 주십시요.");
    const std::vector<refusal> cases = {
        {"no password", {{"bbspasswd", ""}}, notice_box("경고", "비밀번호가 없습니다")},
        {"short password", {{"bbspasswd", "se"}}, notice_box("경고", "비밀번호가 없습니다")},
        {"wrong password", {{"bbspasswd", "secre"}}, notice_box("경고", "!!비밀번호가 맞지 않습니다.")},
        {"missing cgi path",
         {{"bbspasswd", "secret"}, {"cgipath", nope}},
         notice_box("경고", " [" + nope + "] cgi path not found.\n")},
        {"empty cgi path",
         {{"bbspasswd", "secret"}, {"cgipath", ""}},
         notice_box("경고", " [] cgi path not found.\n")},
        {"data directory cannot be made",
         {{"bbspasswd", "secret"}, {"datapath", deep}},
         notice_box("경고", " 데이타디렉토리 ERROR : " + deep + " make error\n")},
        {"new password too long",
         {{"bbspasswd", "secret"}, {"bbspasswdchg", "abcdefghijklm"}},
         length_box, true},
        {"neither path",
         {{"bbspasswd", "secret"}, {"cgipath", "x"}, {"datapath", ""}},
         notice_box("경고", "디렉토리 설정은 필수 사항 입니다<br>저장 할수 없습니다.")},
    };
    const pairs form = login_form();
    const std::string before = read_file(cfg());
    for (const auto& c : cases) {
        pairs f = form;
        for (const auto& [n, v] : c.fields) set(f, n, v);
        ::rmdir((dir / "data").c_str());
        auto r = post(f);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.output, page_start("Main") + c.output) << c.what;
        EXPECT_EQ(read_file(cfg()), before) << c.what;
        EXPECT_EQ(is_directory(dir / "data"), c.makes_data) << c.what;
    }
    EXPECT_FALSE(file_exists(nope));
    EXPECT_FALSE(file_exists(dir / "no"));
}

TEST_F(Save, SettingsFileThatCannotBeWritten) {
    // A directory in the place of the sub-board's settings file.
    ASSERT_EQ(::mkdir((dir / "free_board.cfg").c_str(), 0755), 0);
    pairs form = {{"db", "free"},
                  {"resaved", "resaved"},
                  {"cgipath", dir.path()},
                  {"datapath", dir / "data"},
                  {"bbspasswd", "secret"}};
    auto r = post(form);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, page_start("Main") + notice_box("경고", " Error: 쓰기권한이 없습니다\n"));
    EXPECT_TRUE(is_directory(dir / "free_board.cfg"));
    // No temporary file is left behind.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(Save, TypedPasswordLengthIsCheckedAtSaveTime) {
    // A stored password of 13 characters passes the check of the typed one
    // but not the length rule of the save.
    board_rec b = read_board(cfg());
    set_field(b.bbspasswd, password_digest("abcdefghijklm"));
    write_board(cfg(), b);
    const std::string before = read_file(cfg());
    pairs form = login_form("abcdefghijklm");
    set(form, "bbspasswd", "abcdefghijklm");
    auto r = post(form);
    EXPECT_EQ(r.output, page_start("Main") +
                            notice_box("경고", "운영비밀번호 자리수가 맞지 않습니다.(3자-8자)<br>재작성을 하여 주십시요."));
    EXPECT_EQ(read_file(cfg()), before);

    // Twelve characters are enough.
    set_field(b.bbspasswd, password_digest("abcdefghijkl"));
    write_board(cfg(), b);
    set(form, "bbspasswd", "abcdefghijkl");
    EXPECT_EQ(post(form).output, page_start("Main") + notice_box("알림", kSaved) + kSaveEnd);
}

// A save that was killed left its temporary copy beside the settings
// file; the next save removes it once it is an hour old.
TEST_F(Save, TheNextSaveRemovesStaleTemporaryCopies) {
    write_file(dir / "board.cfg.tmpOld123", "killed save");
    write_file(dir / "free_board.cfg.tmpOld456", "killed save");
    write_file(dir / "board.cfg.tmpNew789", "a save running now");
    ASSERT_TRUE(set_mtime_from_now(dir / "board.cfg.tmpOld123", -2 * 3600));
    ASSERT_TRUE(set_mtime_from_now(dir / "free_board.cfg.tmpOld456", -2 * 3600));
    // Pages that write nothing leave them alone.
    EXPECT_EQ(cgi_get(dir.path(), "").status, 0);
    EXPECT_TRUE(file_exists(dir / "board.cfg.tmpOld123"));
    EXPECT_FALSE(file_exists(dir / ".sweep"));

    pairs form = login_form();
    set(form, "bbspasswd", "secret");
    EXPECT_EQ(post(form).output, page_start("Main") + notice_box("알림", kSaved) + kSaveEnd);
    EXPECT_FALSE(file_exists(dir / "board.cfg.tmpOld123"));
    EXPECT_FALSE(file_exists(dir / "free_board.cfg.tmpOld456"));
    EXPECT_TRUE(file_exists(dir / "board.cfg.tmpNew789"));
    EXPECT_TRUE(file_exists(dir / ".sweep"));
}

TEST_F(Save, BoardWithoutAStoredPasswordTakesAnyTypedOne) {
    board_rec b = read_board(cfg());
    set_field(b.bbspasswd, "");
    write_board(cfg(), b);
    pairs form = {{"resaved", "resaved"}, {"cgipath", dir.path()}, {"datapath", dir / "data"}, {"bbspasswd", "any"}};
    EXPECT_EQ(post(form).output, page_start("Main") + notice_box("알림", kSaved) + kSaveEnd);
    EXPECT_TRUE(password_matches("any", RAW_TEXT(read_file(cfg()), bbspasswd)));
    // From now on the stored one is required.
    set(form, "bbspasswd", "other");
    EXPECT_EQ(post(form).output, page_start("Main") + notice_box("경고", "!!비밀번호가 맞지 않습니다."));
}

TEST_F(Save, TextsAreCutToTheirFields) {
    pairs form = login_form();
    set(form, "bbspasswd", "secret");
    set(form, "topname", std::string(200, 'T'));
    set(form, "sysopname", std::string(300, 's'));
    set(form, "picturepoint", "justified-too-long");
    post(form);
    const std::string image = read_file(cfg());
    EXPECT_EQ(RAW_TEXT(image, topname), std::string(127, 'T'));
    EXPECT_EQ(image[offsetof(board_rec, topname) + 127], '\0');
    EXPECT_EQ(RAW_TEXT(image, sysopname), std::string(127, 's'));
    EXPECT_EQ(RAW_TEXT(image, picturepoint), "justified-t");
}

TEST_F(Save, StoredTextsComeBackEscapedInTheirInputs) {
    const std::string title = "My \"best\" <board> & 'co'";
    const std::string path = dir / "da\"ta";
    pairs form = login_form();
    set(form, "bbspasswd", "secret");
    set(form, "topname", title);
    set(form, "datapath", path);
    set(form, "sysopmail", "\"><script>alert(1)</script>");
    post(form);
    ASSERT_TRUE(is_directory(path));

    auto r = cgi_post(dir.path(), "inpasswd=secret&login=log_in");
    auto topname = admin_html::input_named(r.output, "topname");
    ASSERT_TRUE(topname);
    EXPECT_EQ(topname->get("value"), title);
    EXPECT_EQ(admin_html::input_named(r.output, "datapath")->get("value"), path);
    EXPECT_EQ(admin_html::input_named(r.output, "sysopmail")->get("value"), "\"><script>alert(1)</script>");
    EXPECT_EQ(r.output.find("<script>alert"), std::string::npos);
    EXPECT_NE(r.output.find("value=\"My &quot;best&quot; &lt;board&gt; &amp; &#39;co&#39;\""), std::string::npos);
    // The page posts the same texts back.
    pairs back = form_of(r.output);
    EXPECT_EQ(value_of(back, "topname"), title);
    EXPECT_EQ(value_of(back, "datapath"), path);
}

}  // namespace
