// A fresh installation: the settings page for every visitor until a request
// stores the first settings file, either by the first installation (no
// `resaved`) or by posting the settings page.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "admin_flow.hpp"
#include "base/text.hpp"
#include "settings/password.hpp"

using namespace admin_flow;

namespace {

// The box text of a first installation that succeeded. Two tests compare against it, each time
// with the reload link added by notice_box.
const std::string kStored = "시스템 정보가 저장 되었습니다.";
// The refusal text is compared byte for byte, its digits included. The lengths actually taken are
// pinned by the cases of PasswordLengthsAndRequiredFields: 3 and 12 characters are stored, 2 and
// 13 are refused.
const std::string kLength = "운영비밀번호 자리수가 맞지 않습니다.(3자-8자)<br>재작성을 하여 주십시요.";

// googletest builds a new fixture object for each test, so each one starts with its own temporary
// directory. There is deliberately no SetUp that writes a board.cfg: its absence is the state
// under test.
class Install : public ::testing::Test {
protected:
    std::string cfg() const { return dir / "board.cfg"; }
    temp_dir dir;
};

TEST_F(Install, FreshDirectoryShowsTheSettingsPage) {
    board_rec titled = default_board();
    set_field(titled.topname, "Hello");
    struct page_case {
        const char* query;
        const board_rec* shown;  // the record the page shows
    };
    const board_rec fresh = default_board();
    // None of these requests carries a password together with the two required settings, so each
    // one ends at the settings page. That includes the password sent alone, although its 3
    // characters are long enough to be stored.
    const page_case cases[] = {
        {"", &fresh},
        {"page=2", &fresh},
        {"searchkey=abc&keyfield=writer", &fresh},
        {"db=..", &fresh},
        {"bbspasswd=abc", &fresh},
        // The first installation applies the request's settings before it
        // shows the page.
        {"topname=Hello", &titled},
    };
    for (const auto& c : cases) {
        auto r = cgi_get(dir.path(), c.query);
        EXPECT_EQ(r.status, 0) << c.query;
        // The start of the page has an empty title even for topname=Hello; the title from the
        // request shows up only in the form, through the `titled` record.
        EXPECT_EQ(r.output, page_start("") + install_page(*c.shown)) << c.query;
        // The same fields sent as a POST must give the same bytes as the GET.
        auto p = cgi_post(dir.path(), c.query);
        EXPECT_EQ(p.output, r.output) << c.query;
    }
    // All cases share one directory, so this single check after the loop covers every GET and POST
    // above.
    EXPECT_FALSE(file_exists(cfg()));
}

TEST_F(Install, FirstInstallationWritesTheSettingsFile) {
    const std::string data = dir / "data";
    auto r = cgi_get(dir.path(), "datapath=" + url_encode(data) +
                                     "&adminhomepage=http%3A%2F%2Fexample.com%2F&bbspasswd=abc123&topname=Free");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, page_start("") + notice_box("알림", kStored, notice_link::reload));
    // Spells out the link's markup, so it is checked apart from what notice_box builds.
    EXPECT_NE(r.output.find("         <a href=\"board.cgi\">\n        <font color=\"Red\"><b>ReLoad</a>"),
              std::string::npos);

    const std::string image = read_file(cfg());
    // An ASSERT, because the checks below read fields at fixed offsets and a short file would make
    // them meaningless.
    ASSERT_EQ(image.size(), sizeof(board_rec));
    EXPECT_EQ(file_mode(cfg()), 0600u);
    // Searches the whole file, so the typed password may not appear in any field, not just in
    // bbspasswd.
    EXPECT_EQ(image.find("abc123"), std::string::npos);

    // The record is the start-up record with the request's settings and the
    // password's digest; every other byte stays zero.
    const std::string digest = RAW_TEXT(image, bbspasswd);
    // A bcrypt string has 60 characters: the prefix "$2b$", two cost digits and a "$", 22
    // characters of salt and 31 of hash.
    EXPECT_EQ(digest.size(), 60u);
    EXPECT_EQ(digest.compare(0, 4, "$2b$"), 0);
    EXPECT_TRUE(password_matches("abc123", digest));
    EXPECT_FALSE(password_matches("abc12", digest));
    board_rec want = default_board();
    // The salt differs from run to run, so the digest cannot be predicted. The stored one, already
    // checked above, is copied into the expected record.
    set_field(want.bbspasswd, digest);
    set_field(want.datapath, data);
    set_field(want.adminhomepage, "http://example.com/");
    set_field(want.topname, "Free");
    EXPECT_EQ(image, std::string(reinterpret_cast<const char*>(&want), sizeof want));
    EXPECT_EQ(RAW_TEXT(image, datapath), data);
    EXPECT_EQ(RAW_TEXT(image, adminhomepage), "http://example.com/");
    // The request sends none of these numbers. The comparison above takes them from
    // default_board(), so the literals here pin the start-up values themselves.
    EXPECT_EQ(RAW_INT(image, screen_cnt), 10);
    EXPECT_EQ(RAW_INT(image, list_word_size), 2);
    EXPECT_EQ(RAW_INT(image, read_word_size), 2);
    EXPECT_EQ(image.substr(offsetof(board_rec, background), 128), std::string(128, '\0'));

    // From now on the board is there: the list, not the settings page.
    auto list = cgi_get(dir.path(), "");
    // rfind with position 0 tries only the start of the string, so a result of 0 means that the
    // output begins with this text.
    EXPECT_EQ(list.output.rfind(page_start("Free"), 0), 0u);
    EXPECT_EQ(list.output.find("name='resaved'"), std::string::npos);
}

TEST_F(Install, PasswordLengthsAndRequiredFields) {
    struct install_case {
        std::string query;
        bool stored;
        std::string shown;  // the response after the start of the page, when nothing is stored
    };
    // Just a path inside the fixture's directory; the settings file of each case goes to that
    // case's own directory.
    const std::string data = "datapath=" + url_encode(dir / "data");
    const std::string home = "&adminhomepage=http%3A%2F%2Fh%2F";
    // When one required setting is missing, the page comes back with the one that was sent. These
    // two records hold that half-filled state.
    board_rec data_only = default_board();
    set_field(data_only.datapath, dir / "data");
    board_rec home_only = default_board();
    set_field(home_only.adminhomepage, "http://h/");
    // Lengths 3 and 12 are the accepted limits, and 2, 13 and no password get the length box. The
    // third case shows that homepath can stand in for adminhomepage. The last two have a good
    // password but lack a setting, so the page returns without a box.
    const std::vector<install_case> cases = {
        {data + home + "&bbspasswd=abc", true, ""},
        {data + home + "&bbspasswd=abcdefghijkl", true, ""},
        {data + "&homepath=http%3A%2F%2Fh%2F&bbspasswd=abcd", true, ""},
        {data + home + "&bbspasswd=ab", false, notice_box("경고", kLength)},
        {data + home + "&bbspasswd=abcdefghijklm", false, notice_box("경고", kLength)},
        {data + home, false, notice_box("경고", kLength)},
        {data + "&bbspasswd=abcd", false, install_page(data_only)},
        {"adminhomepage=http%3A%2F%2Fh%2F&bbspasswd=abcd", false, install_page(home_only)},
    };
    for (const auto& c : cases) {
        // A new directory for each case: a settings file stored by one case would end the fresh
        // state for the next.
        temp_dir d;
        auto r = cgi_get(d.path(), c.query);
        EXPECT_EQ(r.status, 0) << c.query;
        EXPECT_EQ(file_exists(d / "board.cfg"), c.stored) << c.query;
        if (c.stored) {
            EXPECT_EQ(r.output, page_start("") + notice_box("알림", kStored, notice_link::reload)) << c.query;
            // Takes the text after the last "=", so bbspasswd must stay the last field of each
            // stored case and need no URL decoding. "...&bbspasswd=abc" gives "abc".
            std::string typed = c.query.substr(c.query.rfind('=') + 1);
            EXPECT_TRUE(password_matches(typed, RAW_TEXT(read_file(d / "board.cfg"), bbspasswd))) << c.query;
        } else {
            EXPECT_EQ(r.output, page_start("") + c.shown) << c.query;
        }
    }
}

// The way a browser installs the board: the settings page of the fresh
// directory, filled in and posted. The main board has no password yet, so
// any password of 3 or more characters is taken and stored.
TEST_F(Install, PostingTheFreshSettingsPageStoresItsValues) {
    // Under this umask a plain mkdir with 0755 would give 0755 & ~077 = 0700. The 0755 expected
    // below therefore holds only if the program sets the mode regardless of the umask.
    umask_guard um(077);
    auto page = cgi_get(dir.path(), "");
    // Starting from the form of the real page sends its defaults along with the fields set below,
    // and the tables further down check that those defaults are stored.
    pairs form = form_of(page.output);
    ASSERT_FALSE(form.empty());
    EXPECT_EQ(value_of(form, "resaved"), "resaved");
    set(form, "topname", "My board");
    set(form, "cgipath", dir.path());
    set(form, "datapath", dir / "data");
    set(form, "adminhomepage", "http://example.com/");
    set(form, "sysopname", "admin");
    set(form, "bbspasswd", "first1");
    auto r = cgi_post(dir.path(), encode(form));
    EXPECT_EQ(r.status, 0);
    // The title is still empty here, since the page opens with the settings from before the save.
    // "My board" appears from the next request on, as the login at the end shows.
    EXPECT_EQ(r.output, page_start("") + notice_box("알림", " 시스템정보를 새로 저장 했습니다.\n") + kSaveEnd);

    ASSERT_TRUE(is_directory(dir / "data"));
    EXPECT_EQ(file_mode(dir / "data"), 0755u);
    const std::string image = read_file(cfg());
    ASSERT_EQ(image.size(), sizeof(board_rec));
    EXPECT_EQ(file_mode(cfg()), 0600u);
    EXPECT_TRUE(password_matches("first1", RAW_TEXT(image, bbspasswd)));

    struct text_field {
        size_t offset, width;
        const char* want;
    };
// Offset and width come from board_rec itself, so the rows follow a change of its layout.
#define TEXT_FIELD(f, v) text_field{offsetof(board_rec, f), sizeof(board_rec::f), v}
    // Named because the table keeps a bare pointer to its characters; c_str() of a temporary would
    // dangle by the time the loop runs.
    const std::string data = dir / "data";
    const text_field texts[] = {
        TEXT_FIELD(topname, "My board"),
        TEXT_FIELD(cgipath, dir.path().c_str()),
        TEXT_FIELD(datapath, data.c_str()),
        TEXT_FIELD(adminhomepage, "http://example.com/"),
        TEXT_FIELD(sysopname, "admin"),
        TEXT_FIELD(sysopmail, ""),
        TEXT_FIELD(topfile, ""),
        TEXT_FIELD(picturepoint, "center"),
        // A colour select with no marked option posts the table's first row.
        TEXT_FIELD(topsubjectcolor, "black"),
        TEXT_FIELD(list_subject_color, "black"),
        TEXT_FIELD(list_word_color, "black"),
        TEXT_FIELD(read_subject_color, "black"),
        TEXT_FIELD(read_word_color, "black"),
        TEXT_FIELD(read_firsttop_color, "black"),
        // The display defaults of the RGB inputs are posted and stored.
        TEXT_FIELD(subjectbgcolor, "white"),
        TEXT_FIELD(list_background_word_color, "#FFFFFF"),
        TEXT_FIELD(linebgcolor, "#DAE0FF"),
        TEXT_FIELD(allbgcolor, "#FFFFFF"),
        TEXT_FIELD(one_read_word_background_color, "#323F76"),
        TEXT_FIELD(read_word_background_color, "#FFFFFF"),
        TEXT_FIELD(read_linebgcolor, "#476976"),
        // Fields no form sends.
        TEXT_FIELD(background, ""),
        TEXT_FIELD(overrap, ""),
        TEXT_FIELD(chuchon, ""),
        TEXT_FIELD(read_bgcolor, ""),
        TEXT_FIELD(one_list_background_word_color, ""),
    };
#undef TEXT_FIELD
    for (const auto& t : texts) {
        EXPECT_EQ(raw_text(image, t.offset, t.width), t.want) << "offset " << t.offset;
        // Looks at the rest of the field after the text, where leftover bytes would escape the
        // comparison above.
        EXPECT_TRUE(zero_padded(image, t.offset, t.width)) << "offset " << t.offset;
    }

    struct int_field {
        size_t offset;
        int32_t want;
    };
#define INT_FIELD(f, v) int_field{offsetof(board_rec, f), v}
    const int_field ints[] = {
        INT_FIELD(topsubjectsize, 4),   INT_FIELD(screen_cnt, 10),       INT_FIELD(list_word_size, 2),
        INT_FIELD(read_word_size, 2),   INT_FIELD(list_cellpad, 2),      INT_FIELD(list_cellspac, 1),
        INT_FIELD(read_cellpad, 2),     INT_FIELD(read_cellspac, 1),     INT_FIELD(read_firsttop_size, 2),
        INT_FIELD(readcount, 0),        INT_FIELD(writertomail, 1),      INT_FIELD(sort_process, 1),
        INT_FIELD(emailcheck, 1),       INT_FIELD(number_prt, 1),        INT_FIELD(file_prt, 1),
        INT_FIELD(bgfile_prt, 1),       INT_FIELD(file_icon, 1),         INT_FIELD(link_newscreen, 0),
        INT_FIELD(writer_level, 0),     INT_FIELD(htmlaccept, 1),        INT_FIELD(index_screen, 1),
        INT_FIELD(sysoptomail, 0),
    };
#undef INT_FIELD
    for (const auto& i : ints) EXPECT_EQ(raw_int(image, i.offset), i.want) << "offset " << i.offset;
    // The first 8 bytes and the two reserved areas belong to no form field, so a save that starts
    // from the start-up record leaves them zero.
    EXPECT_EQ(image.substr(0, 8), std::string(8, '\0'));
    EXPECT_EQ(image.substr(offsetof(board_rec, reserved1), 128), std::string(128, '\0'));
    EXPECT_EQ(image.substr(offsetof(board_rec, reserved2), 4), std::string(4, '\0'));

    // The administrator now logs in with that password.
    auto login = cgi_post(dir.path(), "inpasswd=first1&login=log_in");
    // The login page is built from the record just stored, so this also shows that the file can be
    // read back and its digest accepted.
    EXPECT_EQ(login.output, page_start("My board") + settings_page(read_board(cfg())));
}

}  // namespace
