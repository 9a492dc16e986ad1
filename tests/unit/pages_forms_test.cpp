// The write form in its three modes, the delete box and the edit page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/pages.hpp"
#include "pages_test_util.hpp"

namespace {

using page_test::capture;
using page_test::capture_end;
using page_test::in_order;
using page_test::occurrences;

// Each test gets a board whose three colours differ, so a cell that takes its colour from the
// wrong field fails the text comparison. Tests then change single fields and print the form again
// through form().
class WriteForm : public page_test::board_fixture {
protected:
    // The base set-up runs first, so the fields below are written on top of the state it leaves.
    void SetUp() override {
        board_fixture::SetUp();
        set_field(board.allbgcolor, "ivory");
        set_field(board.one_read_word_background_color, "silver");
        set_field(board.read_subject_color, "black");
        // The operator's name and address are set for all the tests here, but only mode -100 is
        // expected to print them; in the other modes they show up if they leak into the inputs.
        set_field(board.sysopname, "operator");
        set_field(board.sysopmail, "op@example.com");
    }
    // The mode goes to out_write_form unchanged: a positive value is the number of the message
    // being answered, -100 fills in the operator, and 0 or another negative value gives an empty
    // new-message form. The page number is seen again only in the address of the list link.
    std::string form(int mode, int page = 0) {
        return capture([&] { out_write_form("Title", mode, page); });
    }
};

// Starts with a space and without width or height, because the label cells differ in size; the
// caller writes those in front and the caption directly behind the open font tag.
const std::string kLabel = " align=\"center\" bgcolor=\"silver\"><p><font size=\"2\" color=\"black\">";
// An attribute with its leading space, put between bgcolor and the closing bracket of a value
// cell. Not all value cells have it: the ones for the writer and the content are expected without.
const std::string kStyle = " style=\"font-family:굴림; font-size:9pt;\"";

TEST_F(WriteForm, NewMessageFormPiecesInOrder) {
    std::string page = form(0, 3);
    // rfind with start 0 can only match at offset 0, so this is a test for how the page begins. It
    // also proves that nothing stands between the form tag and the table when the board name is
    // empty.
    EXPECT_EQ(page.rfind("<body bgcolor=\"ivory\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\">"
                         "<form name=\"form\" method=\"post\" action=\"board.cgi\" enctype='multipart/form-data'>\n"
                         "<div align=\"center\"><table border=\"0\" cellspacing=\"1\" width=\"550\" bgcolor=\"#4F5A76\">\n"
                         "    <tr>\n"
                         "        <td width=\"115\" height=\"18\"" + kLabel + "제목</font></td>\n",
                         0),
              0u)
        << page;
    // Only the listed pieces and their sequence are checked here, not the markup between them. The
    // list link must carry page=3, the value given to form(), and an empty db.
    EXPECT_TRUE(in_order(
        page,
        {"<td width=\"423\" height=\"18\" colspan=\"3\" bgcolor=\"white\"" + kStyle +
             "><p><font size=\"2\" color=\"black\"><input type=\"text\" name=\"subject\" size=\"44\" value=\"\">",
         "<td width=\"123\"" + kLabel + "이름</font></td>",
         "<td width=\"165\" bgcolor=\"white\"><p><font size=\"2\" color=\"white\"><input type=\"text\" name=\"writer\" "
         "size=\"15\" value=\"\">",
         "<td width=\"115\" height=\"18\"" + kLabel + "E-mail</font></td>",
         "<td width=\"423\" height=\"18\" colspan=\"3\" bgcolor=\"white\"" + kStyle +
             "><p><font size=\"2\" color=\"white\"><input type=\"text\" name=\"email\" size=\"32\" value=\"\">",
         "<td width=\"115\"" + kLabel + "홈페이지</font></td>",
         "<td width=\"423\" colspan=\"3\" bgcolor=\"white\"" + kStyle +
             "><p><font size=\"2\" color=\"black\"><input type=\"text\" name=\"homepage\" size=\"32\" value=\"http://\">",
         "<td width=\"115\"" + kLabel + "&nbsp;내\n용</font></td>",
         "<td width=\"423\" colspan=\"3\" bgcolor=\"white\"><p><textarea name=\"content\" rows=\"10\" cols=\"57\"></textarea>",
         "<td width=\"115\" height=\"18\"" + kLabel + "비밀번호</font></td>",
         "<input type=\"password\" name=\"pwd\" size=\"15\">&nbsp;&nbsp;<font size=\"2\" color=\"black\">비밀번호</font>"
         "<font size=\"2\" color=\"gray\">는 수정이나 삭제시 </font><font size=\"2\" color=\"black\">꼭</font>"
         "<font size=\"2\" color=\"gray\"> 필요합니다.</font>",
         "<div align=\"center\"><table border=\"0\" cellspacing=\"0\" width=\"550\">",
         "<td width=\"547\" height=\"5\" colspan=\"2\" align=\"center\"><p><font size=\"1\" color=\"white\">.</font>",
         "<td width=\"382\" align=\"right\"><p><input type=\"submit\" name=\"send\" value=\"글올리기\"> "
         "<input type=\"reset\" value=\"새로고침\">",
         "<td width=\"163\" align=\"right\"><p><a href=\"board.cgi?db=&page=3\"><img src=\"ICON/list.gif\" "
         "width=\"40\" height=\"40\" border=\"0\"></a>",
         "<font face=\"굴림\" size=\"2\" color=\"navy\">"
         "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<a href=\"board.cgi?db=\"",
         "</table></div>\n</form>\n</body>\n</html>\n"}));
    // Mode 0 has neither the hidden answer input nor the reply caption. The file inputs need their
    // board flags, and the db input needs a board name of at least two bytes, so none of them may
    // appear.
    EXPECT_EQ(page.find("name=\"answer\""), std::string::npos);
    EXPECT_EQ(page.find("의견달기"), std::string::npos);
    EXPECT_EQ(page.find("type=\"file\""), std::string::npos);
    EXPECT_EQ(page.find("name=\"db\""), std::string::npos);
}

TEST_F(WriteForm, WhatTheThreeModesChange) {
    struct mode_case {
        int mode;
        // True when the reply caption and the hidden answer input are expected.
        bool caption;
        // The exact contents of the two inputs and the address behind the list picture. A reply
        // form closes its own window instead of going back to page 2.
        std::string writer, email, list_target;
    } cases[] = {
        {0, false, "", "", "board.cgi?db=&page=2"},
        {7, true, "", "", "javascript:self.close()"},
        {-100, false, "operator", "op@example.com", "board.cgi?db=&page=2"},
        {-5, false, "", "", "board.cgi?db=&page=2"},  // any other value: a new message
    };
    for (const auto& c : cases) {
        std::string page = form(c.mode, 2);
        if (c.caption) {
            // Mode 7 has to show up twice, as the number in the caption and as the value of the
            // hidden input, and both must come before the subject row.
            EXPECT_TRUE(in_order(page, {"cellspacing=\"1\" width=\"550\" bgcolor=\"#4F5A76\">\n    <tr>\n",
                                        "<p align=\"center\"><font size=\"2\">7번의 의견달기</font></p>",
                                        "<input type=\"hidden\" name=\"answer\" value=\"7\">", "제목</font></td>"}))
                << c.mode;
        } else {
            EXPECT_EQ(page.find("name=\"answer\""), std::string::npos) << c.mode;
        }
        // The closing quote and bracket are part of the searched text, so an empty expected value
        // matches only an input that really is empty.
        EXPECT_NE(page.find("name=\"writer\" size=\"15\" value=\"" + c.writer + "\">"), std::string::npos) << c.mode;
        EXPECT_NE(page.find("name=\"email\" size=\"32\" value=\"" + c.email + "\">"), std::string::npos) << c.mode;
        // For modes 0, -100 and -5 the target contains page=2, which proves that the page argument
        // reaches the link in the operator's form as well.
        EXPECT_NE(page.find("<a href=\"" + c.list_target + "\"><img src=\"ICON/list.gif\""), std::string::npos)
            << c.mode;
        // The password input carries no value attribute in any of the four cases, the operator's
        // form included.
        EXPECT_NE(page.find("<input type=\"password\" name=\"pwd\" size=\"15\">"), std::string::npos) << c.mode;
    }
    // Set only after the loop, since the loop expects ordinary page links for the modes other than
    // 7. With the flag on, those forms close their window just as the reply form does.
    board.link_newscreen = 1;
    for (int mode : {0, -100})
        EXPECT_NE(form(mode).find("<a href=\"javascript:self.close()\"><img src=\"ICON/list.gif\""), std::string::npos);
}

TEST_F(WriteForm, UploadRowsFollowTheirFlags) {
    // Each expected row runs from its label cell to the end of its value cell, so a changed width,
    // label or input breaks the match.
    const std::string file_row = "<td width=\"115\"" + kLabel + "올릴파일찾기</font></td>\n"
                                 "        <td width=\"423\" colspan=\"3\" bgcolor=\"white\"><p>"
                                 "<input type=\"file\" name=\"file\" maxlength=\"255\" size=\"17\"></td>";
    // The background rows use widths 106 and 427 where the file row uses 115 and 423; kLabel can
    // serve both because it holds no width.
    const std::string bg_row = "<td width=\"106\"" + kLabel + "배경그림<br>찾기</font></td>\n"
                               "        <td width=\"427\" colspan=\"3\" bgcolor=\"white\"><p>"
                               "<input type=\"file\" name=\"bgfile\" maxlength=\"255\" size=\"17\"> "
                               "<font size=\"2\" color=\"black\">(*.bmp,*.gif,*.jpg 화일만 가능)</font></td>";
    // This row belongs to the background picture and has no flag of its own. The choice "no", one
    // picture in the middle, is the one already checked.
    const std::string repeat_row = "<td width=\"106\"" + kLabel + "배경그림<br>반복</font></td>\n"
                                   "        <td width=\"427\" colspan=\"3\" bgcolor=\"white\"" + kStyle +
                                   "><p><font face=\"Arial\" size=\"2\"><input type=\"radio\" name=\"repeat\" "
                                   "value=\"no\" checked>중앙에 한번&nbsp;&nbsp;&nbsp;&nbsp;</font>"
                                   "<font face=\"돋움\" size=\"2\"><input type=\"radio\" name=\"repeat\" "
                                   "value=\"yes\">전체 반복</font></td>";
    // The four combinations show that neither flag switches on the other's rows.
    struct flag_case {
        int file_prt, bgfile_prt;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& c : cases) {
        board.file_prt = c.file_prt;
        board.bgfile_prt = c.bgfile_prt;
        std::string page = form(0);
        // Counting instead of searching also catches a row that is printed twice.
        EXPECT_EQ(occurrences(page, file_row), c.file_prt ? 1u : 0u) << c.file_prt << c.bgfile_prt;
        EXPECT_EQ(occurrences(page, bg_row), c.bgfile_prt ? 1u : 0u) << c.file_prt << c.bgfile_prt;
        EXPECT_EQ(occurrences(page, repeat_row), c.bgfile_prt ? 1u : 0u) << c.file_prt << c.bgfile_prt;
        // Looks at file inputs wherever they stand: the flags add up to 0, 1, 1 and 2, so an
        // upload input outside the two known rows would be noticed.
        EXPECT_EQ(occurrences(page, "<input type=\"file\""), static_cast<size_t>(c.file_prt + c.bgfile_prt));
        if (c.file_prt && c.bgfile_prt) {
            // With both flags on, the order is fixed too: homepage, file, picture, repeat, then
            // the content row, whose label begins with the last piece.
            EXPECT_TRUE(in_order(page, {"홈페이지", file_row, bg_row, repeat_row, "&nbsp;내"}));
        }
    }
}

TEST_F(WriteForm, HiddenSubBoardInput) {
    // Lengths 0 and 1 lie below the limit for a sub-board name, length 2 is the first that counts,
    // and the last name holds a quote that must not end the value attribute.
    for (const char* db : {"", "x", "ab", "a\"b"}) {
        dbname = db;
        std::string page = form(0);
        std::string name(db);
        if (name.size() > 1) {
            // The input has to follow the form tag immediately. For the name with the quote the
            // expected value is a&quot;b, the others appear unchanged.
            EXPECT_NE(page.find("enctype='multipart/form-data'>\n<input type=\"hidden\" name=\"db\" value=\"" +
                                (name == "a\"b" ? std::string("a&quot;b") : name) + "\">\n"),
                      std::string::npos)
                << db;
        } else {
            EXPECT_EQ(page.find("name=\"db\""), std::string::npos) << db;
        }
    }
}

TEST_F(WriteForm, AdministratorValuesAreEscaped) {
    // A quote and angle brackets in a board setting are treated like request input: the writer
    // field must hold a&quot;&lt;b&gt; and so stay one attribute value.
    set_field(board.sysopname, "a\"<b>");
    EXPECT_NE(form(-100).find("name=\"writer\" size=\"15\" value=\"a&quot;&lt;b&gt;\">"), std::string::npos);
}

// ---- Delete box -------------------------------------------------------

class DeleteBox : public page_test::board_fixture {};

// Builds the complete expected page, so the tests compare whole outputs. db_input is either empty
// or a finished input line with its newline, and subject is inserted as it is, without escaping.
// The number appears twice, in the sentence and in the hidden delete input; alert adds one script
// line after the form's end.
std::string delete_box(const std::string& db_input, const std::string& subject, int number, bool alert) {
    // Shared by the password input and the DEL button.
    const std::string style = "border-width:1pt; border-color:black; border-style:solid;";
    return "<body bgcolor=\"white\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\" "
           "style=\"background-image:url('ICON/notice.gif'); background-repeat:no-repeat; "
           "background-position:50% 0%;\"><p>&nbsp;</p><p>&nbsp; \n"
           "<div align=\"center\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"220\">\n"
           "    <tr>\n"
           "        <td height=\"18\" bgcolor=\"red\"><p>\n"
           "        <font face=\"굴림\" size=\"2\" color=\"white\">&nbsp;<b>Warning</b></font></td>\n"
           "    </tr>\n"
           "    <tr>\n"
           "        <td height=\"95\" bgcolor=\"#F8F8F8\"><p align=\"center\">\n"
           "        <font face=\"굴림\" size=\"2\">제목 [" +
           subject + "]<br> " + std::to_string(number) +
           "번 글을 삭제합니다.<br></font></td>\n"
           "    </tr>\n"
           "    <tr>\n"
           "        <td height=\"25\"><p>&nbsp;</td>\n"
           "    </tr>\n"
           "    <tr>\n"
           "        <td height=\"95\" bgcolor=\"#F8F8F8\"><form name=\"form\" method=\"post\" action=\"board.cgi\">\n" +
           db_input +
           "            <p align=\"center\">\n"
           "            <input type=\"password\" name=\"msgpasswd\" size=\"14\" style=\"" + style + "\">\n"
           "            <input type=\"hidden\" name=\"delete\" value=\"" + std::to_string(number) + "\">\n"
           "            <font face=\"굴림\" size=\"2\"><input type=\"submit\" name=\"name\" value=\"DEL\" style=\"" +
           style + "\"></font><br>\n"
           "            </form>\n" +
           (alert ? "            <script language=\"javascript\"> alert('비밀번호가 틀립니다'); </script>\n" : "") +
           "            </td>\n"
           "    </tr>\n"
           "    <tr>\n"
           "        <td height=\"20\" bgcolor=\"navy\"><p align=\"center\">\n"
           "        <a href=\"javascript:history.back()\"><font face=\"굴림\" size=\"2\" color=\"white\">BACK</font></a></td>\n"
           "    </tr>\n"
           "</table></div>\n"
           "</body>\n"
           "</html>\n";
}

TEST_F(DeleteBox, FinderShowsTheBoxOfTheNumberedRecord) {
    // Number 0 marks the middle record as deleted; the records around it stay live.
    recs = {record_builder(1).subject("one"), record_builder(0).subject("gone"), record_builder(3).subject("three")};
    save();
    // The title has no place in the expected box, so a box that printed it would fail the exact
    // comparison.
    set_field(board.topname, "Board");
    // Starts at a value the function is not expected to return, so the 0 below must come from the
    // call.
    int result = 9;
    EXPECT_EQ(capture([&] { result = show_delete_box(3); }), delete_box("", "three", 3, false));
    EXPECT_EQ(result, 0);
    // A deleted or unknown number prints nothing.
    for (int n : {2, 4, 0}) {
        // Number 2 has no live record, 4 lies beyond the last one, and 0 equals the number stored
        // in the deleted record and still must not find it. Finding nothing counts as success, so
        // the result stays 0.
        EXPECT_EQ(capture([&] { result = show_delete_box(n); }), "") << n;
        EXPECT_EQ(result, 0);
    }
    // Without an index file the result is -1 even for number 1, which was found in the saved
    // file's records; this separates a failed read from an unknown number.
    set_field(board.datapath, dir / "missing");
    EXPECT_EQ(capture([&] { result = show_delete_box(1); }), "");
    EXPECT_EQ(result, -1);
}

TEST_F(DeleteBox, WrongPasswordAddsOnlyTheAlert) {
    // out_delete_box takes the record itself, so nothing is saved here. Writer, address and
    // homepage are filled in although the expected box shows only subject and number.
    auto box = [](delete_box_kind kind) {
        const list_rec rec = record_builder(12).subject("subj").writer("w").email("e").homepage("h");
        return capture([&] { out_delete_box(rec, kind); });
    };
    EXPECT_EQ(box(delete_box_kind::confirm), delete_box("", "subj", 12, false));
    EXPECT_EQ(box(delete_box_kind::wrong_password), delete_box("", "subj", 12, true));
    // A board name adds the hidden db line in front of the password input and changes nothing else
    // in the box.
    dbname = "news";
    EXPECT_EQ(box(delete_box_kind::confirm),
              delete_box("<input type=\"hidden\" name=\"db\" value=\"news\">\n", "subj", 12, false));
}

// ---- Edit page --------------------------------------------------------

class EditPage : public page_test::board_fixture {
protected:
    // Leaves an index with two live records and a stored body for number 2 alone. Record 2 answers
    // record 1 and has tags in its subject, which lets the tests check replies and HTML handling
    // on the same message.
    void SetUp() override {
        board_fixture::SetUp();
        set_field(board.read_word_color, "blue");
        set_field(board.read_word_background_color, "white");
        recs = {record_builder(1).date(101, 2, 3).subject("first").writer("writer"),
                record_builder(2, 1)
                    .date(101, 2, 3)
                    .subject("<b>bold</b> <font color=red>re</font>")
                    .writer("lee")
                    .email("kim@example.com")
                    .homepage("http://example.com/")};
        // Has to be set before save(), because the page reads the record from the index file.
        recs[1].read_count = 4;
        save();
        // The body mixes tags, an unquoted attribute and a bare ampersand, so incomplete escaping
        // in the text area would be visible.
        body(2, "keep <i>this</i>\n<a href=x>link</a> & more\n");
    }
    // ended comes back true when the page was shown and false when the number had no live record;
    // in the second case show_edit_page returns normally to its caller.
    std::string edit(int number, bool& ended) {
        return capture_end([&] { show_edit_page(number); }, ended);
    }
};

TEST_F(EditPage, PiecesInOrder) {
    bool ended = false;
    std::string page = edit(2, ended);
    EXPECT_TRUE(ended);
    // The common part of the value cells, placed after their width or colspan.
    const std::string value = " bgcolor=\"white\"><p><font size=\"2\" color=\"blue\">";
    // With HTML allowed the subject keeps its tags, but color=red comes out as color="red". The
    // stored year 101 is printed as 2001, counted from 1900. The body is fully escaped inside the
    // text area, where a stored closing tag could otherwise end the input early.
    EXPECT_TRUE(in_order(
        page,
        {"<script language=\"javascript\">\n<!--\nfunction closeWin(form)",
         "window.open(url, 'EntranceTest', \"width=620,height=450,scrollbars=yes,resizable=1\");",
         "function send(url2)", "</script>\n</head>\n",
         "<body bgcolor=\"\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\">",
         "&nbsp;2 번글</font></td>", "조회: 4</font>", "제목</font></td>",
         "<td colspan=\"3\"" + value + "<b>bold</b> <font color=\"red\">re</font> </font></td>",
         "글쓴이</font></td>", "<td width=\"200\"" + value + "lee</font></td>",
         "글올린날짜</font></td>", "<td width=\"200\"" + value + "2001-02-03 </font></td>",
         "첨부화일</font></td>", "<td width=\"200\"" + value + "파일없음</font></td>",
         "홈페이지</font></td>", "<td width=\"200\"" + value + "<a href='http://example.com/'>http://example.com/</a> </font></td>",
         "width=\"550\" height=\"4\">",
         "<td width=\"521\" valign=\"top\" bgcolor=\"white\">\n<form name=\"form\" method=\"post\">\n"
         "<font size=\"2\" color=\"blue\">\n<input type=\"hidden\" name=\"changenumber\" value=\"2\">\n"
         "<p><textarea name=\"content\" rows=\"15\" cols=\"75\">keep &lt;i&gt;this&lt;/i&gt;\n"
         "&lt;a href=x&gt;link&lt;/a&gt; &amp; more\n</textarea>",
         "<div align=\"center\"><table border=\"0\" cellpadding=\"6\" cellspacing=\"0\" width=\"550\">",
         "<td width=\"384\" align=\"left\"><p><font size=\"2\" color=\"black\">※ 비밀번호를 입력 하세요 </font>"
         "<input type=\"password\" name=\"changepasswd\">",
         "<input type=\"submit\" name=\"보냄\" value=\"보냄\">",
         "<p><font size=\"2\" color=\"black\">내용을 수정하십시요(비밀번호가 맞으면 등록됩니다)</font>",
         "</form>\n</body>\n</html>\n"}));
    // Record 2 has an address, answers another message and has a homepage, yet the edit page shows
    // no mail link and no reply caption, and the homepage link gets no target while link_newscreen
    // is off.
    EXPECT_EQ(page.find("mailto:"), std::string::npos);
    EXPECT_EQ(page.find("번글의 의견달기"), std::string::npos);
    EXPECT_EQ(page.find("target=\"_blank\">http://example.com/"), std::string::npos);
}

// Without HTML the subject is text, and the text area holds the body as
// stored on every board, so that saving the page changes nothing.
TEST_F(EditPage, SubjectIsTextAndBodyWholeOnABoardWithoutHtml) {
    // The value 1 is the setting in which tags are not accepted.
    board.htmlaccept = 1;
    board.link_newscreen = 1;
    bool ended = false;
    std::string page = edit(2, ended);
    // The font tag's attribute stays color=red without quotes here, because the subject is only
    // escaped and not rewritten as HTML.
    EXPECT_NE(page.find("color=\"blue\">&lt;b&gt;bold&lt;/b&gt; &lt;font color=red&gt;re&lt;/font&gt;\n</font></td>"),
              std::string::npos);
    EXPECT_NE(page.find("cols=\"75\">keep &lt;i&gt;this&lt;/i&gt;\n&lt;a href=x&gt;link&lt;/a&gt; &amp; more\n</textarea>"),
              std::string::npos);
    // link_newscreen adds the target attribute to the homepage link.
    EXPECT_NE(page.find("<a href='http://example.com/' target=\"_blank\">http://example.com/</a> "), std::string::npos);
}

TEST_F(EditPage, UnknownDeletedOrMissing) {
    // Turns record 1 into a deleted one while it stays in the file; number 3 was never stored.
    recs[0].number = 0;
    save();
    for (int n : {1, 3}) {
        // Starts as true, the opposite of what is expected, so the false below must have been set
        // by the call.
        bool ended = true;
        int result = 9;
        std::string page = capture_end([&] { result = show_edit_page(n); }, ended);
        EXPECT_FALSE(ended) << n;
        EXPECT_EQ(page, "") << n;
        EXPECT_EQ(result, 0) << n;
    }
    // A missing index gives -1, whereas an unknown number above gives 0; callers can tell the two
    // apart.
    set_field(board.datapath, dir / "missing");
    int result = 9;
    EXPECT_EQ(capture([&] { result = show_edit_page(2); }), "");
    EXPECT_EQ(result, -1);
}

TEST_F(EditPage, BackgroundPictureAttachmentAndLongLines) {
    recs[1].bgfile_length = 300;
    set_field(recs[1].bgfile, "bg.jpg");
    recs[1].file_length = 20;
    set_field(recs[1].file, "doc.txt");
    save();
    // Longer than 65536 bytes, so a reader that takes lines in pieces of 64 KiB or less must still
    // join them without a gap or an added newline.
    std::string longline(70000, 'y');
    body(2, longline + "\n");
    struct bg_case {
        const char* db;
        int repeat;
        // Begins right behind the cols attribute and includes the bracket that closes the textarea
        // tag, so the body can be appended directly.
        const char* style;
        const char* attachment;
    } cases[] = {
        {"", 0, " style=\"background-image:url('FileBank/bg.jpg'); background-repeat:no-repeat; background-position:50% 50%;\">",
         "<a href='FileBank/doc.txt'>doc.txt(20 bytes)</a>"},
        {"", 1, " style=\"background-image:url('FileBank/bg.jpg');\">", "<a href='FileBank/doc.txt'>"},
        {"news", 0,
         " style=\"background-image:url('news/FileBank/bg.jpg'); background-repeat:no-repeat; background-position:50% 50%;\">",
         "<a href='news/FileBank/doc.txt'>doc.txt(20 bytes)</a>"},
    };
    for (const auto& c : cases) {
        dbname = c.db;
        // repeat is part of the stored record, so the index must be written again before each
        // page. 0 gives a single centred picture, 1 leaves only the picture's address in the
        // style.
        recs[1].repeat = c.repeat;
        save();
        bool ended = false;
        std::string page = edit(2, ended);
        // One search covers the tag, its style and all 70000 bytes up to the end tag, so a split
        // or shortened line cannot pass.
        EXPECT_NE(page.find(std::string("<textarea name=\"content\" rows=\"15\" cols=\"75\"") + c.style + longline +
                            "\n</textarea>"),
                  std::string::npos)
            << c.db << c.repeat;
        EXPECT_NE(page.find(c.attachment), std::string::npos) << c.db;
    }
}

TEST_F(EditPage, MissingBodyFile) {
    // The body lives in its own file named after the message number; the index record stays in
    // place, so the message is still found.
    std::filesystem::remove(dir / "datamsg/2.txt");
    bool ended = false;
    // The page is shown all the same, with the notice in the text area where the body would be.
    EXPECT_NE(edit(2, ended).find("cols=\"75\">(!)내용이 저장되어 있지 않습니다.<br>\n</textarea>"), std::string::npos);
}

}  // namespace
