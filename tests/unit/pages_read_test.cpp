// The read page: the walk past deleted records and the page's pieces in
// each mode that changes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/pages.hpp"
#include "pages_test_util.hpp"
#include "request_list.hpp"
#include "store/store.hpp"

namespace {

using page_test::capture;
using page_test::capture_end;
using page_test::in_order;
using page_test::occurrences;

// Both walk checks compare against this text: shown() looks for it inside the page, and
// TheNoticeIsTheNoticeBox passes it to notice_box to build the whole expected output.
const std::string kNotice = "내용이 없습니다.";

class ReadWalk : public page_test::board_fixture {
protected:
    // Positions 1..n; the listed positions are deleted.
    void build(int n, const std::vector<int>& deleted) {
        recs.clear();
        for (int pos = 1; pos <= n; ++pos) recs.push_back(record_builder(pos).subject("subject"));
        // A record number of 0 is what marks a position as deleted, while the record itself keeps
        // its place in the index. Listed positions are 1-based and must lie in 1..n, because the
        // subscript is not checked.
        for (int d : deleted) recs[static_cast<size_t>(d - 1)].number = 0;
        save();
    }
    // The number shown, 0 for the notice, -1 when nothing was printed.
    int shown(int number, int direction) {
        // Set by capture_end; the tests expect true when the notice was shown and false after a
        // normal page, so it is tested before the return value is looked at.
        bool ended = false;
        int result = 0;
        std::string page = capture_end([&] { result = show_live_message(request_list(), number, 0, static_cast<read_direction>(direction), count_index_records(request_list())); }, ended);
        // The values from -2 down are mismatches that no test expects, each with its own code so a
        // failure tells what went wrong: -2 is an early end without the notice, -3 a result of -1
        // with output, -4 a page without a heading.
        if (ended) return page.find(kNotice) != std::string::npos ? 0 : -2;
        if (result == -1) return page.empty() ? -1 : -3;
        // The first non-breaking space entity on the page stands right before the heading number.
        // Skipping its 6 characters lets stoi read the digits and stop at the following space. A
        // reply's heading carries the answered number instead, so this works because build() makes
        // no replies.
        size_t at = page.find("&nbsp;");
        return at == std::string::npos ? -4 : std::stoi(page.substr(at + 6));
    }
};

TEST_F(ReadWalk, WalksPastDeletedRecordsInTheDirectionOfTravel) {
    build(8, {1, 4, 5, 8});
    // Live positions are 2, 3, 6 and 7. From 5 going back the walk tries 5, 4 and stops at 3; from
    // 4 with direction 2 it tries 4, 5 and stops at 6. From 12 it passes the positions beyond the
    // end and reaches 7. From 108, position 7 would be the 102nd one tried, which is over the
    // limit.
    struct walk_case {
        int number, direction, expected;
    } cases[] = {
        {3, 0, 3},  {3, 2, 3},  {3, 1, 3},      // a live message: no walk
        {5, 0, 3},  {5, 1, 3},  {4, 2, 6},      // deleted: back by default, forward with nextread
        {1, 0, 0},  {1, 1, 0},  {1, 2, 2},      // below 1: the notice
        {8, 2, 0},  {9, 2, 0},  {12, 0, 7},     // past the end
        {100, 0, 7}, {108, 0, 0},               // the last live record within 100 positions, or not
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.number, c.direction), c.expected) << c.number << " direction " << c.direction;
}

// The starting position counts towards the hundred, so a live record is still found when it is the
// hundredth position tried and missed when it is the next one. Both directions are checked on each
// side of that limit.
TEST_F(ReadWalk, GivesUpAfterOneHundredPositions) {
    std::vector<int> deleted;
    for (int pos = 2; pos <= 101; ++pos) deleted.push_back(pos);
    // Only 1 and 102 stay live, one at each end of exactly 100 deleted positions, so each walk has
    // a single record it could reach.
    build(102, deleted);
    EXPECT_EQ(shown(101, 0), 0);  // 101 down to 2: 100 positions, although 1 is live
    EXPECT_EQ(shown(100, 0), 1);  // 99 positions, then 1
    EXPECT_EQ(shown(2, 2), 0);    // 2 up to 101, although 102 is live
    // 3 to 101 are 99 deleted positions, which makes 102 the hundredth and last one tried.
    EXPECT_EQ(shown(3, 2), 102);
}

TEST_F(ReadWalk, MissingIndexPrintsNothing) {
    // Pointing datapath at a name that was not created under the fixture's directory makes the
    // index unreadable. The expected -1 from shown() requires both a result of -1 and empty
    // output, so an error text would fail here too.
    set_field(board.datapath, dir / "missing");
    EXPECT_EQ(shown(1, 0), -1);
}

TEST_F(ReadWalk, TheNoticeIsTheNoticeBox) {
    build(1, {1});
    bool ended = false;
    std::string page = capture_end([] { show_live_message(request_list(), 1, 0, read_direction::none, 1); }, ended);
    EXPECT_TRUE(ended);
    // Comparing the whole output, not searching in it, proves that no part of a page is printed
    // before the walk has settled on there being no record.
    EXPECT_EQ(page, notice_box("알림", kNotice));
}

TEST_F(ReadWalk, FoundRecordFillsThePage) {
    // Record 2 is a reply to record 1, so the heading expected below names 1 although message 2
    // was asked for.
    recs = {record_builder(1).subject("subject"),
            record_builder(2, 1).subject("re: hello").writer("lee").email("kim@example.com").homepage("http://example.com/")};
    recs[1].read_count = 7;
    // Years are stored counted from 1900 and months from 1: 105, 11, 9 must print as 2005-11-09,
    // with the day padded to two digits.
    recs[1].year = 105;
    recs[1].month = 11;
    recs[1].day = 9;
    save();
    body(2, "line one\nline two\n");
    bool ended = false;
    std::string page = capture_end([] { show_live_message(request_list(), 2, 4, read_direction::none, 2); }, ended);
    EXPECT_FALSE(ended);
    // The writer is padded to ten characters, so "lee" is followed by seven spaces. The page
    // argument 4 has to come back in both the write link and the list link, which returns the
    // reader to the same list page.
    EXPECT_TRUE(in_order(page, {"&nbsp;1 번글의 의견달기", "조회: 7", "re: hello ", "(lee       )",
                                "2005-11-09 ", "line one\nline two\n</textarea>", "db=&page=4&wboard=1",
                                "db=&page=4\"><img src=\"ICON/list.gif\""}));
}

// ---- out_read_page ----------------------------------------------------------

struct shown_message {
    // Defaults describe an ordinary message with no attachment and no background; a test changes
    // just the fields it is about.
    std::string writer = "kim", email = "kim@example.com", file;  // dated 2001-02-03
    std::string homepage = "http://example.com/", subject = "Hello";
    std::string bgfile;
    // Number 3 of 9 lies far enough from both ends for the previous and next buttons to appear.
    // The page and count members are not part of the record; print() passes them on separately.
    int file_length = 0, read_count = 5, number = 3, bgfile_length = 0, repeat = 0, answer = 0, page = 0, count = 9;
    list_rec record() const {
        list_rec r = record_builder(number, answer)
                         .date(101, 2, 3)
                         .read_count(read_count)
                         .subject(subject)
                         .writer(writer)
                         .email(email)
                         .homepage(homepage);
        // The attachment and background fields are filled in directly after the builder has made
        // the rest of the record.
        set_field(r.file, file);
        set_field(r.bgfile, bgfile);
        r.file_length = file_length;
        r.bgfile_length = bgfile_length;
        r.repeat = repeat;
        return r;
    }
};

class ReadPage : public page_test::board_fixture {
protected:
    // Calls out_read_page directly, without the walk, so these tests need no saved index. The body
    // text is the one thing they store, under the message number, which is 3 unless a test changes
    // it.
    std::string print(const shown_message& m) {
        return capture([&] {
            out_read_page(m.record(), m.page, m.count);
        });
    }
    void SetUp() override {
        // The base set-up has to run first, since the settings below are changes to the board it
        // prepares.
        board_fixture::SetUp();
        // The colours differ from one another, so a setting used in the wrong place changes the
        // expected page. The same goes for cellpad 1 and cellspac 2, which show up in that order
        // in the heading table.
        set_field(board.allbgcolor, "ivory");
        set_field(board.read_firsttop_color, "navy");
        board.read_firsttop_size = 3;
        board.read_cellpad = 1;
        board.read_cellspac = 2;
        set_field(board.read_linebgcolor, "gray");
        set_field(board.one_read_word_background_color, "silver");
        set_field(board.read_subject_color, "black");
        set_field(board.read_word_background_color, "white");
        set_field(board.read_word_color, "blue");
        set_field(board.adminhomepage, "http://home.example/");
    }
};

TEST_F(ReadPage, WholePageOfAPlainMessage) {
    body(3, "first\nsecond\n");
    // The three fragments below repeat throughout the page: the end of a button link, the opening
    // of a label cell (silver and black) and the part of a value cell after its width or colspan
    // (white and blue).
    const std::string btn = " width=\"40\" height=\"40\" border=\"0\"></a>\n";
    const std::string label = "        <td width=\"100\" align=\"center\" bgcolor=\"silver\"><p><font size=\"2\" color=\"black\">";
    const std::string value = " bgcolor=\"white\"><p><font size=\"2\" color=\"blue\">";
    // The full text is pinned, including line breaks and trailing spaces, so any change to the
    // page's markup must be made here as well. With an empty dbname there is no hidden db input
    // and the links carry an empty db value. Number 3 gives 2 and 4 in the previous and next
    // links.
    EXPECT_EQ(print({}),
              "<script language=\"javascript\">\n<!--\n"
              "function closeWin(form)\n{\n    window.close();\n}\n"
              "function makeWin3(url)\n{\n"
              "    newWin = window.open(url, 'EntranceTest', \"width=620,height=480,scrollbars=no,resizable=1\");\n"
              "    if (newWin != null) newWin.opener=self;\n}\n"
              "function send(url2)\n{\n    location.href = url2;\n}\n"
              "//-->\n</script>\n</head>\n"
              "<body bgcolor=\"ivory\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\">\n"
              "<div align=\"center\"><table border=\"0\" cellpadding=\"1\" cellspacing=\"2\" width=\"550\">\n"
              "    <tr>\n"
              "        <td width=\"458\"><p><font size=\"3\" color=\"navy\">&nbsp;3 번글</font></td>\n"
              "        <td width=\"87\" align=\"center\"><p><font size=\"3\" color=\"navy\">조회: 5</font></td>\n"
              "    </tr>\n"
              "</table></div>\n"
              "<div align=\"center\"><table border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"550\" bgcolor=\"gray\">\n"
              "    <tr>\n" +
                  label + "제목</font></td>\n" + "        <td colspan=\"3\"" + value + "Hello </font></td>\n" +
                  "    </tr>\n"
                  "    <tr>\n" +
                  label + "글쓴이</font></td>\n" + "        <td width=\"200\"" + value +
                  "<a href=\"mailto:kim@example.com\">kim@example.com(kim       )</a></font></td>\n" + label +
                  "글올린날짜</font></td>\n" + "        <td width=\"200\"" + value + "2001-02-03 </font></td>\n" +
                  "    </tr>\n"
                  "    <tr>\n" +
                  label + "첨부화일</font></td>\n" + "        <td width=\"200\"" + value + "파일없음</font></td>\n" + label +
                  "홈페이지</font></td>\n" + "        <td width=\"200\"" + value +
                  "<a href='http://example.com/' target=\"_blank\">http://example.com/</a> </font></td>\n" +
                  "    </tr>\n"
                  "</table></div>\n"
                  "<div align=\"center\"><table border=\"0\" cellpadding=\"6\" cellspacing=\"0\" width=\"550\" height=\"4\">\n"
                  "    <tr>\n"
                  "        <td width=\"537\" height=\"10\"><p><font size=\"1\">&nbsp;</font></td>\n"
                  "    </tr>\n"
                  "</table></div>\n"
                  "<div align=\"center\"><table border=\"0\" cellspacing=\"0\" width=\"550\" bgcolor=\"gray\">\n"
                  "    <tr>\n"
                  "        <td width=\"521\" valign=\"top\" bgcolor=\"white\">\n"
                  "<form name=\"form\" method=\"post\">\n"
                  "<font size=\"2\" color=\"blue\">\n"
                  "<p><textarea name=\"read\" rows=\"15\" cols=\"75\">first\nsecond\n</textarea></font></form></td>\n"
                  "    </tr>\n"
                  "</table></div>\n"
                  "<div align=\"center\"><table border=\"0\" cellpadding=\"6\" cellspacing=\"0\" width=\"550\">\n"
                  "    <tr>\n"
                  "        <td width=\"384\" align=\"left\"><p>\n"
                  "        <a href=\"http://home.example/\"><img src=\"ICON/home.gif\"" +
                  btn + "        <a href=\"board.cgi?db=&delete=3\"><img src=\"ICON/delete.gif\"" + btn +
                  "        <a href=\"board.cgi?db=&editmsg=3\"><img src=\"ICON/change.gif\"" + btn +
                  "        <a href=\"javascript:makeWin3('board.cgi?db=&anwboard=3')\"><img src=\"ICON/rewrite.gif\"" +
                  btn + "        <a href=\"board.cgi?db=&page=0&wboard=1\"><img src=\"ICON/writer.gif\"" + btn +
                  "        </td>\n"
                  "        <td width=\"141\" height=\"32\" align=\"left\"><p>\n"
                  "        <a href=\"board.cgi?db=&rboard=2&backread=0\"><img src=\"ICON/backmsg.gif\"" +
                  btn + "        <a href=\"board.cgi?db=&rboard=4&nextread=0\"><img src=\"ICON/nextmsg.gif\"" + btn +
                  "        <a href=\"board.cgi?db=&page=0\"><img src=\"ICON/list.gif\"" + btn +
                  "        </td>\n"
                  "    </tr>\n"
                  "    <tr>\n"
                  "        <td colspan=\"2\" align=\"center\"><p><font face=\"굴림\" size=\"2\" color=\"navy\">"
                  "<a href=\"http://home.example/\" target=\"_blank\"><img src=\"ICON/credit.gif\" width=\"25\" "
                  "height=\"15\" border=\"0\" alt=\"board\"></a> Web Board 0.1</font></td>\n"
                  "    </tr>\n"
                  "</table></div>\n"
                  "</body>\n"
                  "</html>\n");
}

// A reply uses two numbers: the heading shows the answered message, 5, while the delete and edit
// links must address the reply itself, 8. Mixing them up would act on the wrong message.
TEST_F(ReadPage, ReplyShowsTheAnsweredNumberAndNoReplyButton) {
    shown_message m;
    m.number = 8;
    m.answer = 5;
    std::string page = print(m);
    EXPECT_NE(page.find("&nbsp;5 번글의 의견달기</font>"), std::string::npos);
    EXPECT_EQ(page.find("&nbsp;8 번글"), std::string::npos);
    EXPECT_EQ(page.find("ICON/rewrite.gif"), std::string::npos);
    EXPECT_TRUE(in_order(page, {"db=&delete=8\"", "db=&editmsg=8\"", "ICON/writer.gif"}));
}

// The rows pin where each button starts and stops with a count of 5: the previous button is absent
// at 2 and present at 3, the next button is present at 5 and absent at 6.
TEST_F(ReadPage, PreviousAndNextButtons) {
    struct nav_case {
        int number, count;
        bool previous, next;
    } cases[] = {{1, 5, false, true}, {2, 5, false, true}, {3, 5, true, true}, {5, 5, true, true}, {6, 5, true, false}};
    for (const auto& c : cases) {
        shown_message m;
        m.number = c.number;
        m.count = c.count;
        std::string page = print(m);
        std::string prev = "db=&rboard=" + std::to_string(c.number - 1) + "&backread=0\"><img src=\"ICON/backmsg.gif\"";
        std::string next = "db=&rboard=" + std::to_string(c.number + 1) + "&nextread=0\"><img src=\"ICON/nextmsg.gif\"";
        EXPECT_EQ(page.find(prev) != std::string::npos, c.previous) << c.number;
        // Counting the icon as well as finding the link catches a button that is printed twice, or
        // one that is still printed but with another address.
        EXPECT_EQ(occurrences(page, "ICON/backmsg.gif"), c.previous ? 1u : 0u) << c.number;
        EXPECT_EQ(page.find(next) != std::string::npos, c.next) << c.number;
        EXPECT_EQ(occurrences(page, "ICON/nextmsg.gif"), c.next ? 1u : 0u) << c.number;
    }
}

// With link_newscreen set the message has its own window, so the list button closes that window
// instead of loading the list into it.
TEST_F(ReadPage, SeparateWindowModeHasNoHomeButtonAndTheListButtonCloses) {
    board.link_newscreen = 1;
    std::string page = print({});
    EXPECT_EQ(page.find("ICON/home.gif"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"javascript:self.close()\"><img src=\"ICON/list.gif\""), std::string::npos);
    EXPECT_EQ(page.find("db=&page=0\"><img src=\"ICON/list.gif\""), std::string::npos);
}

// A background length of 500 gives the text area a style, lengths 1 and 0 do not. A repeat of 0
// adds no-repeat and centring; 1 and 7 both leave them out. An empty board name drops the leading
// directory from the FileBank addresses. The hidden input is expected for "ab" and "news" but not
// for "x", although "x" still appears in the paths and links.
TEST_F(ReadPage, TextAreaBackgroundAndAttachmentAddresses) {
    struct bg_case {
        const char* db;
        int bgfile_length, repeat;
        const char* textarea;
        const char* attachment;
        bool hidden_db;
    } cases[] = {
        {"news", 500, 0,
         "<textarea name=\"read\" rows=\"15\" cols=\"75\" style=\"background-image:url('news/FileBank/bg.gif'); "
         "background-repeat:no-repeat; background-position:50% 50%;\">",
         "<a href='news/FileBank/a.zip'>a.zip(10 bytes)</a>", true},
        {"news", 500, 1,
         "<textarea name=\"read\" rows=\"15\" cols=\"75\" style=\"background-image:url('news/FileBank/bg.gif');\">",
         "<a href='news/FileBank/a.zip'>a.zip(10 bytes)</a>", true},
        {"ab", 500, 0,
         "<textarea name=\"read\" rows=\"15\" cols=\"75\" style=\"background-image:url('ab/FileBank/bg.gif'); "
         "background-repeat:no-repeat; background-position:50% 50%;\">",
         "<a href='ab/FileBank/a.zip'>a.zip(10 bytes)</a>", true},
        {"", 500, 7,
         "<textarea name=\"read\" rows=\"15\" cols=\"75\" style=\"background-image:url('FileBank/bg.gif');\">",
         "<a href='FileBank/a.zip'>a.zip(10 bytes)</a>", false},
        {"news", 1, 0, "<p><textarea name=\"read\" rows=\"15\" cols=\"75\">", "<a href='news/FileBank/a.zip'>", true},
        {"x", 0, 0, "<p><textarea name=\"read\" rows=\"15\" cols=\"75\">", "<a href='x/FileBank/a.zip'>", false},
    };
    for (const auto& c : cases) {
        dbname = c.db;
        shown_message m;
        m.bgfile = "bg.gif";
        m.bgfile_length = c.bgfile_length;
        m.repeat = c.repeat;
        m.file = "a.zip";
        m.file_length = 10;
        std::string page = print(m);
        EXPECT_NE(page.find(c.textarea), std::string::npos) << c.db << " " << c.bgfile_length << " " << c.repeat;
        EXPECT_NE(page.find(c.attachment), std::string::npos) << c.db;
        std::string hidden = std::string("<input type=\"hidden\" name=\"db\" value=\"") + c.db + "\">\n";
        EXPECT_EQ(page.find(hidden) != std::string::npos, c.hidden_db) << c.db;
        EXPECT_NE(page.find(std::string("board.cgi?db=") + c.db + "&delete=3"), std::string::npos) << c.db;
    }
}

TEST_F(ReadPage, SubjectGoesThroughTheLinkFilterOnlyWhenHtmlIsNotAllowed) {
    shown_message m;
    m.subject = "see www.example.com now";
    EXPECT_NE(print(m).find("color=\"blue\">see www.example.com now </font>"), std::string::npos);
    board.htmlaccept = 1;
    EXPECT_NE(print(m).find("color=\"blue\">see <a href=\"http://www.example.com\" target=\"_blank\">www.example.com</a> now\n</font>"),
              std::string::npos);
}

TEST_F(ReadPage, BodyLinesOfAnyLengthComeOutWhole) {
    // The line is 100003 characters long, and the END mark shows that its tail arrives. A body
    // read in fixed-size pieces must not gain breaks between them.
    std::string longline(100000, 'x');
    longline += "END";
    // The last line has no newline in the file, yet one is expected after it on the page.
    body(3, "short\n" + longline + "\nlast line without end");
    std::string page = print({});
    EXPECT_NE(page.find("cols=\"75\">short\n" + longline + "\nlast line without end\n</textarea>"), std::string::npos);
}

TEST_F(ReadPage, MissingBodyFile) {
    // No body is stored for message 3, so the page is still printed in full, with a message in the
    // text area in place of the text.
    std::string page = print({});
    EXPECT_NE(page.find("cols=\"75\">(!)내용이 저장되어 있지 않습니다.<br>\n</textarea>"), std::string::npos);
}

// Each place needs its own escaping. Email and homepage stand in HTML attributes, where a double
// quote becomes an entity and the rest of the address stays usable. File names become part of a
// URL, so quotes, brackets, colons and semicolons are percent-encoded, which also keeps a name
// inside the quoted url() of the style.
TEST_F(ReadPage, StoredTextsAreEscapedForTheirContext) {
    shown_message m;
    m.email = "a\"b@x.com";
    m.file = "it's<1>.zip";
    m.file_length = 3;
    m.bgfile = "b');x:url('y.gif";
    m.bgfile_length = 10;
    m.homepage = "http://x.com/?a=\"1\"";
    std::string page = print(m);
    EXPECT_NE(page.find("<a href=\"mailto:a&quot;b@x.com\">"), std::string::npos);
    EXPECT_NE(page.find("<a href='FileBank/it%27s%3C1%3E.zip'>"), std::string::npos);
    EXPECT_NE(page.find("url('FileBank/b%27%29%3Bx%3Aurl%28%27y.gif')"), std::string::npos);
    EXPECT_NE(page.find("<a href='http://x.com/?a=&quot;1&quot;' target=\"_blank\">"), std::string::npos);
}

// Only an http, https or ftp address with a host is a link.
TEST_F(ReadPage, HomepageThatIsNoWebAddressIsPlainText) {
    // These fail in different ways: no scheme, another scheme, an empty host, or a space where the
    // host should begin. A host alone is not enough, as the mixed-case script address with x.com
    // shows.
    for (const char* hp : {"javascript:alert(1)", "www.example.com", "", "http://", "https:///path", "http:// x",
                           "JavaScript://x.com/%0Aalert(1)", "data:text/html,x", "mailto:a@b.c"}) {
        shown_message m;
        m.homepage = hp;
        std::string page = print(m);
        EXPECT_NE(page.find(std::string("color=\"blue\">") + hp + " </font>"), std::string::npos) << hp;
        // Single-quoted links are used for the homepage and the attachment. There is no attachment
        // here, so a count of zero means the homepage was not linked, while the double-quoted mail
        // and button links do not disturb the count.
        EXPECT_EQ(occurrences(page, "<a href='"), 0u) << hp;
    }
    // The scheme is matched without regard to case but printed as it was stored, and a host may be
    // followed directly by a query.
    for (const char* hp : {"https://secure.example/", "ftp://x", "HTTP://Caps.example", "http://a.b?q=1"}) {
        shown_message m;
        m.homepage = hp;
        EXPECT_NE(print(m).find(std::string("<a href='") + hp + "' target=\"_blank\">" + hp + "</a> "),
                  std::string::npos)
            << hp;
    }
}

TEST_F(ReadPage, BodyCannotCloseTheTextArea) {
    body(3, "a </textarea><script>x</script> & b\n");
    std::string page = print({});
    EXPECT_NE(page.find("a &lt;/textarea&gt;&lt;script&gt;x&lt;/script&gt; &amp; b\n</textarea>"), std::string::npos);
    // The one closing tag left is the page's own; a second would mean body text had ended the area
    // early.
    EXPECT_EQ(occurrences(page, "</textarea>"), 1u);
}

// The same name is encoded in two ways: as an HTML entity in the hidden input's value and as %26
// in the addresses, where a bare ampersand would cut the db value off after "a". The address
// inside the makeWin3 call follows the same rule.
TEST_F(ReadPage, SubBoardNameInLinksIsEncoded) {
    dbname = "a&b";
    std::string page = print({});
    EXPECT_NE(page.find("<input type=\"hidden\" name=\"db\" value=\"a&amp;b\">"), std::string::npos);
    EXPECT_NE(page.find("board.cgi?db=a%26b&delete=3"), std::string::npos);
    EXPECT_NE(page.find("makeWin3('board.cgi?db=a%26b&anwboard=3')"), std::string::npos);
}

}  // namespace
