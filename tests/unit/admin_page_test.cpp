// The settings pages of the main board and of a sub-board, printed
// in-process and read section by section.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "admin/admin.hpp"
#include "admin_html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "request/context.hpp"
#include "settings/password.hpp"

using namespace admin_html;

namespace {

// The record as start-up leaves it on a fresh installation.
void fresh_board() {
    // Comes first, since the values below would be lost if the reset followed them.
    reset_state();
    board.screen_cnt = 10;
    // Both word sizes are stored as 2, the choice the settings pages show by default.
    // RadiosAndSelectsShowTheRecord relies on this when it compares a record of stored defaults.
    board.list_word_size = 2;
    board.read_word_size = 2;
    runfile = "board.cgi";
}

// The printers take no arguments and return nothing. They work from board, dbname and runfile, and
// their text is collected by switching the output module to capture for the length of the call.
std::string capture(void (*printer)()) {
    out_capture(true);
    printer();
    // The text is taken while capture is still on, and only then is output switched back.
    std::string s = out_take();
    out_capture(false);
    return s;
}

// Each of these helpers prints its page anew from the record as it stands, so a test sets its
// fields first and calls again after a change.
std::string main_page() { return capture(out_settings_page); }
std::string sub_page() { return capture(out_sub_board_settings_page); }
std::string install_page() { return capture(out_installation_page); }

// The section tables: each begins after "<p>&nbsp; \n" and ends with its
// "</table>\n".
std::vector<std::string> sections(const std::string& page) {
    std::vector<std::string> r;
    // The mark includes the start of the table tag. The table with the buttons follows the last
    // section directly, without this paragraph, so it is not taken for a seventh section.
    const std::string mark = "<p>&nbsp; \n<table";
    for (size_t p = page.find(mark); p != std::string::npos; p = page.find(mark, p + 1)) {
        // The first closing tag ends the section, which holds only as long as the sections contain
        // no tables of their own.
        size_t e = page.find("</table>\n", p);
        // "</table>\n" is 9 bytes long, so the piece runs from the mark through the line break
        // after the closing tag.
        r.push_back(page.substr(p, e + 9 - p));
    }
    return r;
}

// Moves on by one byte after a hit, so overlapping hits count as well: "aa" is found twice in
// "aaa".
size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// Gives the first capture group of each match, in page order, so the expression passed in must
// contain a group.
std::vector<std::string> matches(const std::string& s, const std::string& re) {
    std::vector<std::string> r;
    // The iterators refer to this regex and do not copy it, so it needs a name and must live as
    // long as the loop.
    std::regex rx(re);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), rx); it != std::sregex_iterator(); ++it)
        r.push_back((*it)[1]);
    return r;
}

// Reads the bold white captions of the grey cells. The section's header cell has another
// background and is not matched. The group stops at the next "<", so a caption with a tag inside
// it would be missed.
std::vector<std::string> labels(const std::string& section) {
    return matches(section, "bgcolor=\"gray\"><p align=\"center\"><font size=\"2\" color=\"white\"><b>([^<]*)</b>");
}

// Reads the purple notes in centred silver cells. Other silver cells hold controls and lack this
// exact run of attributes.
std::vector<std::string> hints(const std::string& section) {
    return matches(section, "bgcolor=\"silver\" align=\"center\"><font size=\"2\" color=\"purple\">([^<]*)</font>");
}

// The pages are printed from state that lives outside the test, so it is set up before each test
// and reset after it. Otherwise a colour or a dbname stored by one test could show in the next.
class AdminPage : public ::testing::Test {
protected:
    void SetUp() override { fresh_board(); }
    void TearDown() override { reset_state(); }
};

// The captured text starts inside the page's head, which it closes after the script. The
// comparison runs on through the hidden "resaved" input to the start of the first section's table.
TEST_F(AdminPage, BeginsWithTheScriptBodyAndForm) {
    std::string page = main_page();
    const std::string start =
        "<script language=\"javascript\">\n"
        "<!--\n"
        "var popwin = null;\n"
        "function popwin4(url2)\n"
        "{\n"
        "    popwin = window.open(url2, \"Entrance\", \"width=450,height=150,scrollbars=no,resizable=0\");\n"
        "    if (popwin != null) popwin.opener = self;\n"
        "}\n"
        "// -->\n"
        "</script></head>\n"
        "\n"
        "<body bgcolor=\"white\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\">\n"
        "\n"
        "<form method=\"post\" action=\"board.cgi\">\n"
        "<input type='hidden' name='resaved' value='resaved'>\n"
        "<p>&nbsp; \n"
        "<table align=\"center\" border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"85%\">\n";
    // substr from position 0 accepts a page shorter than the expected start, so such a page fails
    // the comparison and does not throw.
    EXPECT_EQ(page.substr(0, start.size()), start);
    EXPECT_EQ(count(page, "<form"), 1u);
    // Without an enctype a browser posts the form url-encoded, which is the HTML default.
    EXPECT_EQ(count(page, "enctype"), 0u);
}

TEST_F(AdminPage, EndsWithTheButtonsAndTheClosingTags) {
    std::string page = main_page();
    // Starts with the closing tag of the last section, to show that the buttons' table follows it
    // with no paragraph between. sections() depends on that.
    const std::string end =
        "</table>\n"
        "<table align=\"center\" border=\"0\" cellpadding=\"3\" cellspacing=\"1\" width=\"85%\">\n"
        "    <tr>\n"
        "        <td width=\"94%\" align=\"center\"><font face=\"돋움\" size=\"2\">\n"
        "            <input type=\"submit\" value=\"   저 장 하 기   \" style=\"font-family:굴림; font-size:9pt;\">\n"
        "            <input type=\"reset\" value=\"기 본 값\" style=\"font-family:굴림; font-size:9pt;\">\n"
        "        </font></td>\n"
        "        <td width=\"6%\"><a href=\"javascript:self.close()\"><img src=\"ICON/list.gif\" width=\"40\" "
        "height=\"40\" border=\"0\" alt=\"저장않고 그냥나가기\"></a></td>\n"
        "    </tr>\n"
        "</table>\n"
        "</form>\n"
        "<p>&nbsp;</p>\n"
        "</body>\n"
        "\n"
        "</html>\n"
        "\n";
    // Must stop the test here: with a shorter page the subtraction below would wrap round and
    // substr would throw.
    ASSERT_GE(page.size(), end.size());
    EXPECT_EQ(page.substr(page.size() - end.size()), end);
}

// What one section of the main page has to show. An empty labels or hints list means that the
// section must have none, not that the check is left out.
struct section_case {
    const char* header;
    int colspan;
    size_t rows;  // after the header row
    std::vector<std::string> labels;
    std::vector<std::string> hints;
};

TEST_F(AdminPage, SixSectionsWithTheirRowsLabelsAndHints) {
    // The second section is the one without grey captions: its two rows are a row of purple notes
    // and a row with the two path inputs.
    const std::vector<section_case> want = {
        {"상단 메시지(글,그림)", 4, 3,
         {"게시판 상단을 글로 입력", "글자색", "글자크기", "게시판 상단에 그림 삽입", "그림정렬"}, {}},
        {"자료저장 경로 입력", 2, 2, {}, {"CGI경로(URL이 아닌 실제 경로)", "자료 저장 디렉토리 경로(실제 Directory Path)"}},
        {"관리자 정보", 4, 6,
         {"관리자 이름", "관리자 메일", "게시판 Home page", "관리자 비밀번호", "비밀번호 바꾸기", "사용자"},
         {"현재의 비밀번호를 입력하세요", "비밀번호 변경시 새로운 암호입력"}},
        {"게시판 구성정보", 2, 11,
         {"게시물 정렬방식", "E-mail확인", "게시물 번호", "자료실 기능선택", "배경그림 기능선택",
          "올려진 화일타입에 대한 아이콘", "링크에 대한 타겟", "게시물 작성 허가", "HTML 허용여부", "검색창",
          "한 화면에 보여질 게시물 갯수"},
         {}},
        {"게시물 리스트의 화면설정", 4, 6,
         {"글자크기", "글자 제목 색깔", "제목 셀 배경 색깔", "게시물 글자 색깔", "게시물 셀 배경 색깔",
          "표 테두리선 색깔", "셀의안쪽 여백", "셀간격", "문서전체 배경색깔"},
         {}},
        {"게시물 읽기,쓰기의 화면설정", 4, 7,
         {"글자크기", "글자 제목 색깔", "제목 셀 배경 색깔", "게시물 글자 색깔", "게시물 셀 배경 색깔",
          "표 테두리선 색깔", "셀의안쪽 여백", "셀간격", "문서전체 배경색깔", "상단 메시지 글자색깔",
          "상단 메시지 글자크기"},
         {}},
    };
    auto got = sections(main_page());
    // The loop reads got[i] for each expected section, so a different number of sections has to
    // end the test first.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const auto& s = got[i];
        std::string header = "    <tr>\n        <td width=\"100%\" colspan=\"" + std::to_string(want[i].colspan) +
                             "\" bgcolor=\"#0A3C76\" align=\"center\"><font color=\"white\"><b>" + want[i].header +
                             "</b></font></td>\n    </tr>\n";
        // The header must be the first row, not just present somewhere. When it is missing, find
        // gives npos, which differs from the position of the first row, and the check fails.
        EXPECT_EQ(s.find(header), s.find("    <tr>\n")) << want[i].header;
        // One more than the expected rows, because the header is a row too: the first section has
        // 3 rows and so 4 opening tags.
        EXPECT_EQ(count(s, "    <tr>\n"), want[i].rows + 1) << want[i].header;
        EXPECT_EQ(count(s, "    </tr>\n"), want[i].rows + 1) << want[i].header;
        EXPECT_EQ(labels(s), want[i].labels) << want[i].header;
        EXPECT_EQ(hints(s), want[i].hints) << want[i].header;
    }
}

// The cells of every row of every section, as width/colspan/background,
// in page order (the header cell left out).
TEST_F(AdminPage, CellWidthsSpansAndBackgrounds) {
    // Writes a cell as one short text. An attribute that is absent leaves its place empty, so
    // "182//gray" has a width but no colspan, and "//gray" has neither. "/c" is added for an align
    // attribute on the cell itself; one on a paragraph inside it does not count.
    auto cell = [](const tag& t) {
        return t.get("width") + "/" + t.get("colspan") + "/" + t.get("bgcolor") + (t.has("align") ? "/c" : "");
    };
    // One list for each section and, in most places, one source line for each row. In the first
    // section the row that starts with "432/2/silver" has only three entries, because its first
    // cell spans two of the four columns.
    const std::vector<std::vector<std::string>> want = {
        {"182//gray", "243//silver", "15%//gray", "146//silver",  //
         "432/2/silver", "15%//gray", "146//silver",              //
         "//gray", "//silver", "15%//gray", "//silver"},
        {"50%//silver/c", "50%//silver/c",  //
         "351//silver/c", "331//silver/c"},
        {"25%//gray", "25%/3/silver",                           //
         "25%//gray", "25%/3/silver",                           //
         "25%//gray", "25%//silver", "25%//silver", "25%//silver",  //
         "25%//gray", "25%//silver", "25%//gray", "25%//silver",    //
         "50%/2/silver/c", "50%/2/silver/c",                    //
         "25%//gray", "75%/3/silver"},
        {"25%//gray", "75%//silver", "25%//gray", "75%/3/silver", "25%//gray", "75%//silver",
         "25%//gray", "75%//silver", "25%//gray", "75%//silver", "25%//gray", "75%//silver",
         "25%//gray", "75%//silver", "25%//gray", "75%//silver", "25%//gray", "75%//silver",
         "25%//gray", "75%//silver", "25%//gray", "75%//silver"},
        {"25%//gray", "75%/3/silver",                           //
         "25%//gray", "15%//silver", "20%//gray", "40%//silver",  //
         "25%//gray", "15%//silver", "20%//gray", "40%//silver",  //
         "25%//gray", "/3/silver",                              //
         "25%//gray", "//silver", "//gray", "//silver",                //
         "25%//gray", "/3/silver"},
        {"25%//gray", "75%/3/silver",                           //
         "25%//gray", "15%//silver", "20%//gray", "40%//silver",  //
         "25%//gray", "15%//silver", "20%//gray", "40%//silver",  //
         "25%//gray", "/3/silver",                              //
         "25%//gray", "15%//silver", "20%//gray", "40%//silver",  //
         "25%//gray", "/3/silver",                              //
         "25%//gray", "//silver", "20%//gray", "40%//silver"},
    };
    auto got = sections(main_page());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        auto tds = tags(got[i], "td");
        ASSERT_FALSE(tds.empty());
        std::vector<std::string> cells;
        // Starts at 1 because tds[0] is the header cell, which the section test above compares in
        // full.
        for (size_t j = 1; j < tds.size(); ++j) cells.push_back(cell(tds[j]));
        EXPECT_EQ(cells, want[i]) << "section " << i + 1;
    }
}

// The first section, byte for byte.
TEST_F(AdminPage, TopMessageSectionSource) {
    // Long enough to be shown as it is; a title under two bytes would be replaced by the page's
    // prompt.
    set_field(board.topname, "Board");
    set_field(board.topsubjectcolor, "red");
    std::string colours;
    // The order of this table is the order of the options on the page, so it matters to the
    // comparison.
    const std::pair<const char*, const char*> table[] = {
        {"black", "검정색"}, {"white", "흰색"},     {"red", "빨간색"},     {"blue", "파란색"},
        {"yellow", "노란색"}, {"gray", "회색"},      {"silver", "밝은회색"}, {"navy", "군청색"},
        {"green", "녹색"},    {"olive", "올리브색"}, {"maroon", "적갈색"},   {"purple", "보라색"},
        {"lime", "연두색"},   {"aqua", "하늘색"},    {"teal", "청록색"},    {"fuchsia", "진분홍색"}};
    // Builds the option lines with the mark between two spaces. For "red" that gives "<option
    // Selected value=", and for the others "<option  value=" with both spaces left in place.
    for (const auto& [v, l] : table)
        colours += std::string("            <option ") + (std::string(v) == "red" ? "Selected" : "") + " value=\"" + v +
                   "\">" + l + "</option>\n";
    // topsubjectsize, topfile and picturepoint are left as fresh_board() leaves them, so the
    // expected text marks size 4 and the centre position and has an empty file name.
    const std::string want =
        "<p>&nbsp; \n"
        "<table align=\"center\" border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"85%\">\n"
        "    <tr>\n"
        "        <td width=\"100%\" colspan=\"4\" bgcolor=\"#0A3C76\" align=\"center\"><font color=\"white\">"
        "<b>상단 메시지(글,그림)</b></font></td>\n"
        "    </tr>\n"
        "    <tr>\n"
        "        <td width=\"182\" bgcolor=\"gray\"><p align=\"center\"><font size=\"2\" color=\"white\">"
        "<b>게시판 상단을 글로 입력</b></font></p></td>\n"
        "        <td width=\"243\" bgcolor=\"silver\"><font size=\"2\"><input type=\"text\" name=\"topname\" "
        "maxlength=\"800\" size=\"30\" value=\"Board\"></font></td>\n"
        "        <td width=\"15%\" bgcolor=\"gray\"><p align=\"center\"><font size=\"2\" color=\"white\">"
        "<b>글자색</b></font></p></td>\n"
        "        <td width=\"146\" bgcolor=\"silver\"><font size=\"2\">\n"
        "            <select name=\"topsubjectcolor\">\n" +
        colours +
        "            </select></font></td>\n"
        "    </tr>\n"
        "    <tr>\n"
        "        <td width=\"432\" colspan=\"2\" bgcolor=\"silver\"><font size=\"2\">&nbsp;</font></td>\n"
        "        <td width=\"15%\" bgcolor=\"gray\"><p align=\"center\"><font size=\"2\" color=\"white\">"
        "<b>글자크기</b></font></p></td>\n"
        "        <td width=\"146\" bgcolor=\"silver\"><font size=\"2\">\n"
        "            <select name=\"topsubjectsize\">\n"
        "            <option  value=\"1\">1  (8pt)</option>\n"
        "            <option  value=\"2\">2 (10pt)</option>\n"
        "            <option  value=\"3\">3 (12pt)</option>\n"
        "            <option Selected value=\"4\">4 (14pt)</option>\n"
        "            <option  value=\"5\">5 (18pt)</option>\n"
        "            <option  value=\"6\">6 (24pt)</option>\n"
        "            <option  value=\"7\">7 (36pt)</option>\n"
        "            </select></font></td>\n"
        "    </tr>\n"
        "    <tr>\n"
        "        <td bgcolor=\"gray\"><p align=\"center\"><font size=\"2\" color=\"white\">"
        "<b>게시판 상단에 그림 삽입</b></font></p></td>\n"
        "        <td bgcolor=\"silver\"><input type=\"text\" name=\"topfile\" maxlength=\"255\" value=\"\"></td>\n"
        "        <td width=\"15%\" bgcolor=\"gray\"><p align=\"center\"><font size=\"2\" color=\"white\">"
        "<b>그림정렬</b></font></p></td>\n"
        "        <td bgcolor=\"silver\"><font size=\"2\">\n"
        "            <select name=\"picturepoint\">\n"
        "            <option  value=\"left\">왼쪽정렬</option>\n"
        "            <option Selected value=\"center\">중앙정렬</option>\n"
        "            <option  value=\"right\">오른쪽정렬</option>\n"
        "            </select></font></td>\n"
        "    </tr>\n"
        "</table>\n";
    // at() throws when no section was found, so the test fails and does not read beyond the
    // vector.
    EXPECT_EQ(sections(main_page()).at(0), want);
}

// The administrator section, byte for byte.
TEST_F(AdminPage, AdministratorSectionSource) {
    set_field(board.sysopname, "admin");
    set_field(board.sysopmail, "a@b.c");
    set_field(board.adminhomepage, "http://h/");
    // A password is stored on purpose: the expected text below still has an empty value in both
    // password inputs.
    set_field(board.bbspasswd, password_digest("secret"));
    // The value 1 marks the "true" radio button in the section's last row.
    board.writertomail = 1;
    // Five of the six rows contain grey caption cells that differ only in their text, so they are
    // put together here. The row with the purple notes has none.
    auto label = [](const std::string& width, const std::string& text) {
        return "        <td width=\"" + width + "\" bgcolor=\"gray\"><p align=\"center\"><font size=\"2\" "
               "color=\"white\"><b>" + text + "</b></font></p></td>\n";
    };
    const std::string want =
        "<p>&nbsp; \n"
        "<table align=\"center\" border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"85%\">\n"
        "    <tr>\n"
        "        <td width=\"100%\" colspan=\"4\" bgcolor=\"#0A3C76\" align=\"center\"><font color=\"white\">"
        "<b>관리자 정보</b></font></td>\n"
        "    </tr>\n"
        "    <tr>\n" +
        label("25%", "관리자 이름") +
        "        <td width=\"25%\" colspan=\"3\" bgcolor=\"silver\"><font size=\"2\"><input type=\"text\" "
        "name=\"sysopname\" maxlength=\"12\" size=\"10\" value=\"admin\"></font></td>\n"
        "    </tr>\n"
        "    <tr>\n" +
        label("25%", "관리자 메일") +
        "        <td width=\"25%\" colspan=\"3\" bgcolor=\"silver\"><font size=\"2\"><input type=\"text\" "
        "name=\"sysopmail\" maxlength=\"30\" size=\"25\" value=\"a@b.c\"></font></td>\n"
        "    </tr>\n"
        "    <tr>\n" +
        label("25%", "게시판 Home page") +
        "        <td width=\"25%\" bgcolor=\"silver\"><font size=\"2\"><input type=\"text\" "
        "name=\"adminhomepage\" maxlength=\"50\" size=\"30\" value=\"http://h/\"></font></td>\n"
        "        <td width=\"25%\" bgcolor=\"silver\"><font size=\"2\">&nbsp;</font></td>\n"
        "        <td width=\"25%\" bgcolor=\"silver\"><font size=\"2\">&nbsp;</font></td>\n"
        "    </tr>\n"
        "    <tr>\n" +
        label("25%", "관리자 비밀번호") +
        "        <td width=\"25%\" bgcolor=\"silver\"><font size=\"2\"><input type=\"password\" "
        "name=\"bbspasswd\" maxlength=\"9\" size=\"9\" value=\"\"></font></td>\n" +
        label("25%", "비밀번호 바꾸기") +
        "        <td width=\"25%\" bgcolor=\"silver\"><font size=\"2\"><b><input type=\"password\" "
        "name=\"bbspasswdchg\" maxlength=\"9\" size=\"9\" value=\"\"></b></font></td>\n"
        "    </tr>\n"
        "    <tr>\n"
        "        <td width=\"50%\" colspan=\"2\" bgcolor=\"silver\" align=\"center\"><font size=\"2\" "
        "color=\"purple\">현재의 비밀번호를 입력하세요</font></td>\n"
        "        <td width=\"50%\" colspan=\"2\" bgcolor=\"silver\" align=\"center\"><font size=\"2\" "
        "color=\"purple\">비밀번호 변경시 새로운 암호입력</font></td>\n"
        "    </tr>\n"
        "    <tr>\n" +
        label("25%", "사용자") +
        "        <td width=\"75%\" colspan=\"3\" bgcolor=\"silver\"><font size=\"2\">\n"
        "            <font face=\"Arial\"><input type=\"radio\" name=\"writertomail\" value=\"true\" checked></font>\n"
        "            <font face=\"돋움\">글쓴이에게 메일 보내기</font>\n"
        "            <input type=\"radio\" name=\"writertomail\" value=\"false\">\n"
        "            <font face=\"돋움\">메일 안 보내기</font>\n"
        "        </font></td>\n"
        "    </tr>\n"
        "</table>\n";
    // Index 2 is the third section, after the top message and the paths.
    EXPECT_EQ(sections(main_page()).at(2), want);
}

// One expected input tag. All the attributes are kept as text because they are compared as they
// stand in the tag, numbers included.
struct input_case {
    const char* name;
    const char* type;
    const char* maxlength;
    const char* size;  // "" for no size attribute
    const char* value;
};

TEST_F(AdminPage, InputsOfAFreshInstallation) {
    // Most values here are what the page shows in place of an empty field, such as the prompt for
    // the title and the default colours. The 10 of screen_cnt is also what fresh_board() stores.
    const input_case want[] = {
        {"topname", "text", "800", "30", "게시판 이름을 작성하여 주세요."},
        {"topfile", "text", "255", "", ""},
        {"cgipath", "text", "100", "30", ""},
        {"datapath", "text", "100", "30", ""},
        {"sysopname", "text", "12", "10", ""},
        {"sysopmail", "text", "30", "25", ""},
        {"adminhomepage", "text", "50", "30", ""},
        {"bbspasswd", "password", "9", "9", ""},
        {"bbspasswdchg", "password", "9", "9", ""},
        {"screen_cnt", "text", "3", "10", "10"},
        {"subjectbgcolor", "text", "7", "16", "white"},
        {"list_background_word_color", "text", "7", "16", "#FFFFFF"},
        {"linebgcolor", "text", "7", "16", "#DAE0FF"},
        {"allbgcolor", "text", "7", "16", "#FFFFFF"},
        {"one_read_word_background_color", "text", "7", "16", "#323F76"},
        {"read_word_background_color", "text", "7", "16", "#FFFFFF"},
        {"read_linebgcolor", "text", "7", "16", "#476976"},
        {"read_allbgcolor", "text", "7", "16", "#FFFFFF"},
    };
    std::string page = install_page();
    for (const auto& w : want) {
        auto t = input_named(page, w.name);
        // Stops the test when the input is missing, since t is dereferenced in the checks that
        // follow.
        ASSERT_TRUE(t) << w.name;
        EXPECT_EQ(t->get("type"), w.type) << w.name;
        EXPECT_EQ(t->get("maxlength"), w.maxlength) << w.name;
        // An empty size in the table demands that the attribute be absent, which is not the same
        // as an empty attribute. Only topfile is such a case.
        EXPECT_EQ(t->has("size"), *w.size != '\0') << w.name;
        // Without a size attribute there is nothing more to compare; its absence was checked just
        // above.
        if (*w.size) {
            EXPECT_EQ(t->get("size"), w.size) << w.name;
        }
        EXPECT_EQ(t->get("value"), w.value) << w.name;
    }
    // Looks at the whole cell of topfile, because its input stands directly in the cell, without
    // the font tag that surrounds most of the other inputs.
    EXPECT_NE(page.find("<td bgcolor=\"silver\"><input type=\"text\" name=\"topfile\" maxlength=\"255\" value=\"\"></td>\n"),
              std::string::npos);
}

// Two rules decide when a stored colour gives way to a default. Most fields are replaced only when
// empty, while list_background_word_color and read_word_background_color are replaced when shorter
// than two bytes.
TEST_F(AdminPage, RgbInputsShowStoredValuesAndTheirDisplayDefaults) {
    struct rgb_case {
        const char* stored;
        const char* subjectbg;  // replaced when empty
        const char* listbg;     // replaced when shorter than 2 bytes
    };
    // The one-byte "x" is the case that tells the two rules apart: subjectbgcolor shows it as
    // stored, and list_background_word_color shows "#FFFFFF". The empty text is replaced in both
    // fields and "#123456" in neither.
    const rgb_case cases[] = {
        {"", "white", "#FFFFFF"},
        {"x", "x", "#FFFFFF"},
        {"#123456", "#123456", "#123456"},
    };
    for (const auto& c : cases) {
        // Starts each case from a clean record, so that a colour of the case before cannot stay
        // behind.
        fresh_board();
        set_field(board.subjectbgcolor, c.stored);
        set_field(board.linebgcolor, c.stored);
        set_field(board.allbgcolor, c.stored);
        set_field(board.one_read_word_background_color, c.stored);
        set_field(board.list_background_word_color, c.stored);
        set_field(board.read_word_background_color, c.stored);
        set_field(board.read_linebgcolor, c.stored);
        std::string page = main_page();
        // Kept as a string so that the checks below can choose between the stored text and the
        // default of the field in question.
        std::string v = c.stored;
        EXPECT_EQ(input_named(page, "subjectbgcolor")->get("value"), c.subjectbg);
        // The defaults differ from field to field: an empty linebgcolor gives "#DAE0FF", an empty
        // allbgcolor "#FFFFFF". Each is therefore spelled out and not taken from the case table.
        EXPECT_EQ(input_named(page, "linebgcolor")->get("value"), v.empty() ? "#DAE0FF" : v);
        EXPECT_EQ(input_named(page, "allbgcolor")->get("value"), v.empty() ? "#FFFFFF" : v);
        EXPECT_EQ(input_named(page, "one_read_word_background_color")->get("value"), v.empty() ? "#323F76" : v);
        EXPECT_EQ(input_named(page, "list_background_word_color")->get("value"), c.listbg);
        EXPECT_EQ(input_named(page, "read_word_background_color")->get("value"), c.listbg);
        EXPECT_EQ(input_named(page, "read_linebgcolor")->get("value"), v.empty() ? "#476976" : v);
        // This field is not set above, so it has to stay at its default while the seven others
        // follow the case.
        EXPECT_EQ(input_named(page, "read_allbgcolor")->get("value"), "#FFFFFF");
        // The first installation's page shows its own colour there.
        EXPECT_EQ(input_named(install_page(), "read_linebgcolor")->get("value"), "#476976");
    }
}

TEST_F(AdminPage, RgbInputsCarryThePickerLink) {
    std::string page = main_page();
    // The link calls popwin4(), the function that the script at the top of the page defines, with
    // the program's own name from runfile in the address.
    const std::string control =
        "            <input type=\"text\" name=\"subjectbgcolor\" maxlength=\"7\" size=\"16\" value=\"white\">\n"
        "            (RGB) <a href=\"javascript:popwin4('board.cgi?colorcube=0')\"><font size=\"2\" "
        "color=\"white\"><b>RGB 색깔찾기</b></font></a>\n";
    EXPECT_NE(page.find(control), std::string::npos);
    // One link for each of the eight colour inputs, from subjectbgcolor to read_allbgcolor. A new
    // input of this kind raises the number.
    EXPECT_EQ(count(page, "(RGB) <a href=\"javascript:popwin4('board.cgi?colorcube=0')\">"), 8u);
}

// The selects that offer colours by name. They share one table of 16 names, unlike the RGB inputs,
// which take free text.
const char* const kColourFields[] = {"topsubjectcolor", "list_subject_color", "list_word_color",
                                     "read_subject_color", "read_word_color", "read_firsttop_color"};

TEST_F(AdminPage, ColourSelectListsTheNameTableAndMarksTheStoredName) {
    set_field(board.list_word_color, "teal");
    // The block reaches from the select tag to its closing tag, without the indentation in front
    // of it or the markup after it.
    std::string block = select_block(main_page(), "list_word_color");
    EXPECT_EQ(block,
              "<select name=\"list_word_color\">\n"
              "            <option  value=\"black\">검정색</option>\n"
              "            <option  value=\"white\">흰색</option>\n"
              "            <option  value=\"red\">빨간색</option>\n"
              "            <option  value=\"blue\">파란색</option>\n"
              "            <option  value=\"yellow\">노란색</option>\n"
              "            <option  value=\"gray\">회색</option>\n"
              "            <option  value=\"silver\">밝은회색</option>\n"
              "            <option  value=\"navy\">군청색</option>\n"
              "            <option  value=\"green\">녹색</option>\n"
              "            <option  value=\"olive\">올리브색</option>\n"
              "            <option  value=\"maroon\">적갈색</option>\n"
              "            <option  value=\"purple\">보라색</option>\n"
              "            <option  value=\"lime\">연두색</option>\n"
              "            <option  value=\"aqua\">하늘색</option>\n"
              "            <option Selected value=\"teal\">청록색</option>\n"
              "            <option  value=\"fuchsia\">진분홍색</option>\n"
              "            </select>");
    // The block above ends at the closing tag, so the tags that follow a select are looked for in
    // the whole page.
    EXPECT_NE(main_page().find("            </select></font></td>\n"), std::string::npos);
}

// A stored name marks an option only when it is equal byte for byte. Any other text leaves the
// select without a mark, so here no default steps in, unlike the sizes and the picture position.
TEST_F(AdminPage, ColourMarkingIsExactAndCaseSensitive) {
    struct mark_case {
        const char* stored;
        const char* marked;  // "" when no option is marked
    };
    // The last six cases come close to a name without being one: other capitals, the RGB value of
    // navy, an empty text and a trailing space.
    const mark_case cases[] = {
        {"navy", "navy"}, {"black", "black"}, {"fuchsia", "fuchsia"}, {"teal", "teal"}, {"Navy", ""},
        {"NAVY", ""},     {"Teal", ""},       {"#000080", ""},        {"", ""},         {"navy ", ""},
    };
    for (const auto& c : cases) {
        fresh_board();
        // The same text goes into all six fields, so each select is tried with each case on a
        // single printed page.
        set_field(board.topsubjectcolor, c.stored);
        set_field(board.list_subject_color, c.stored);
        set_field(board.list_word_color, c.stored);
        set_field(board.read_subject_color, c.stored);
        set_field(board.read_word_color, c.stored);
        set_field(board.read_firsttop_color, c.stored);
        std::string page = main_page();
        for (const char* f : kColourFields) {
            auto opts = select_options(page, f);
            // The number of options is checked first, because an empty list would also have no
            // mark and would pass the cases that expect none.
            ASSERT_EQ(opts.size(), 16u) << f;
            std::vector<std::string> marked;
            for (auto& [v, sel] : opts)
                if (sel) marked.push_back(v);
            std::vector<std::string> want;
            // Leaves the expected list empty when nothing may be marked. Comparing whole lists
            // also catches a second mark on the page.
            if (*c.marked) want.push_back(c.marked);
            EXPECT_EQ(marked, want) << f << " " << c.stored;
        }
    }
}

// A radio group, with the values in the order in which its buttons stand on the page and the one
// that is checked by default.
struct radio_case {
    const char* name;
    std::vector<std::string> values;  // in page order
    const char* checked;
};

// The defaults that the installation page shows. link_newscreen lists "false" first because its
// buttons stand in that order. It and writer_level are the two groups whose default is "false".
const std::vector<radio_case> kRadios = {
    {"writertomail", {"true", "false"}, "true"},   {"sort_process", {"true", "false"}, "true"},
    {"emailcheck", {"true", "false"}, "true"},     {"number_prt", {"true", "false"}, "true"},
    {"file_prt", {"true", "false"}, "true"},       {"bgfile_prt", {"true", "false"}, "true"},
    {"file_icon", {"true", "false"}, "true"},      {"link_newscreen", {"false", "true"}, "false"},
    {"writer_level", {"true", "false"}, "false"},  {"htmlaccept", {"true", "false"}, "true"},
    {"index_screen", {"true", "false"}, "true"},   {"list_word_size", {"1", "2", "3"}, "2"},
    {"read_word_size", {"1", "2", "3"}, "2"},      {"read_firsttop_size", {"1", "2", "3"}, "2"},
};

// The same for a select: its options in page order and the one marked by default.
struct select_case {
    const char* name;
    std::vector<std::string> values;
    const char* selected;
};

// Also serves is_select(), which takes any name not listed here for a radio group. A new select
// therefore has to be added here before it can be used in kOtherChoices.
const std::vector<select_case> kSelects = {
    {"topsubjectsize", {"1", "2", "3", "4", "5", "6", "7"}, "4"},
    {"picturepoint", {"left", "center", "right"}, "center"},
    {"list_cellpad", {"0", "1", "2", "3", "4", "5"}, "2"},
    {"list_cellspac", {"0", "1", "2", "3", "4", "5"}, "1"},
    {"read_cellpad", {"0", "1", "2", "3", "4", "5"}, "2"},
    {"read_cellspac", {"0", "1", "2", "3", "4", "5"}, "1"},
};

// The values of a radio group or a select in page order, and the checked
// or marked ones.
struct choices {
    // chosen is a list and not a single value, so a group with no mark or with two fails the
    // comparison in a readable way.
    std::vector<std::string> values, chosen;
};
// Collects the inputs that share one name, which is what makes them a radio group in HTML.
choices radios_of(const std::string& page, const std::string& name) {
    choices c;
    for (auto& t : inputs_named(page, name)) {
        // EXPECT and not ASSERT, because the ASSERT macros can only be used in functions that
        // return void.
        EXPECT_EQ(t.get("type"), "radio") << name;
        c.values.push_back(t.get("value"));
        if (t.has("checked")) c.chosen.push_back(t.get("value"));
    }
    return c;
}
// Gives a select the same form as a radio group, so that the tests can treat both alike once the
// choices are read.
choices select_of(const std::string& page, const std::string& name) {
    choices c;
    for (auto& [v, sel] : select_options(page, name)) {
        c.values.push_back(v);
        if (sel) c.chosen.push_back(v);
    }
    return c;
}

// Compares each group and select with the two tables above. The text in what goes into the failure
// message, since several tests call this with different pages or records.
void expect_fixed_defaults(const std::string& page, const char* what) {
    for (const auto& r : kRadios) {
        choices c = radios_of(page, r.name);
        EXPECT_EQ(c.values, r.values) << r.name << " " << what;
        // Expects a list of exactly one value, so an extra checked button fails as surely as a
        // wrong one.
        EXPECT_EQ(c.chosen, std::vector<std::string>{r.checked}) << r.name << " " << what;
    }
    for (const auto& s : kSelects) {
        choices c = select_of(page, s.name);
        EXPECT_EQ(c.values, s.values) << s.name << " " << what;
        EXPECT_EQ(c.chosen, std::vector<std::string>{s.selected}) << s.name << " " << what;
    }
}

// A record whose every choice differs from the page's default.
void set_other_choices() {
    // These flags are on by default, so 0 is the value that differs. Each value set in this
    // function must agree with its entry in kOtherChoices below, and the two have to be changed
    // together.
    board.writertomail = 0;
    board.sort_process = 0;
    board.emailcheck = 0;
    board.number_prt = 0;
    board.file_prt = 0;
    board.bgfile_prt = 0;
    board.file_icon = 0;
    // This flag and the next are off by default, so here it is 1 that differs.
    board.link_newscreen = 1;
    board.writer_level = 1;
    board.htmlaccept = 0;
    board.index_screen = 0;
    // The sizes and paddings set from here on are still values that the page offers, such as 3 out
    // of 1 to 3. A value outside the choices would be shown as the default and prove nothing.
    board.list_word_size = 3;
    board.read_word_size = 1;
    board.read_firsttop_size = 1;
    board.topsubjectsize = 7;
    set_field(board.picturepoint, "left");
    board.list_cellpad = 5;
    board.list_cellspac = 0;
    board.read_cellpad = 0;
    board.read_cellspac = 4;
}

// What set_other_choices() stores, as the page shows it.
const std::vector<std::pair<const char*, const char*>> kOtherChoices = {
    {"writertomail", "false"},   {"sort_process", "false"}, {"emailcheck", "false"},
    {"number_prt", "false"},     {"file_prt", "false"},     {"bgfile_prt", "false"},
    {"file_icon", "false"},      {"link_newscreen", "true"}, {"writer_level", "true"},
    {"htmlaccept", "false"},     {"index_screen", "false"}, {"list_word_size", "3"},
    {"read_word_size", "1"},     {"read_firsttop_size", "1"}, {"topsubjectsize", "7"},
    {"picturepoint", "left"},    {"list_cellpad", "5"},     {"list_cellspac", "0"},
    {"read_cellpad", "0"},       {"read_cellspac", "4"},
};

// Tells which of the two readers fits a name: select_of() for those in kSelects, radios_of() for
// the rest.
bool is_select(const std::string& name) {
    for (const auto& s : kSelects)
        if (name == s.name) return true;
    return false;
}

TEST_F(AdminPage, FirstInstallationPageShowsFixedDefaultsWhateverTheRecordHolds) {
    // The same check runs before and after the record is changed. The second run is the telling
    // one, since each choice in the record then differs from what the page must show.
    expect_fixed_defaults(install_page(), "fresh");
    set_other_choices();
    // Two fields that are not choices are changed as well, a file name and a colour, and the page
    // has to ignore both.
    set_field(board.topfile, "top.gif");
    set_field(board.read_linebgcolor, "#000000");
    expect_fixed_defaults(install_page(), "changed record");
    EXPECT_EQ(input_named(install_page(), "topfile")->get("value"), "");
    EXPECT_EQ(input_named(install_page(), "read_linebgcolor")->get("value"), "#476976");
}

// Both settings pages check and mark what the record holds, so that saving
// a page unchanged changes no setting.
TEST_F(AdminPage, RadiosAndSelectsShowTheRecord) {
    set_other_choices();
    // Gives the sub-board page its name. The main page is printed with it set too, which does not
    // matter to the controls compared here.
    dbname = "free";
    // Both pages are printed when this list is built, before the first comparison, and so from the
    // same record.
    for (const auto& [page, what] : {std::pair{main_page(), "main"}, std::pair{sub_page(), "sub-board"}}) {
        for (const auto& [name, shown] : kOtherChoices) {
            // The sub-board page has no such group, so its list of checked values would be empty
            // and the comparison would fail.
            if (std::string(what) == "sub-board" && std::string(name) == "writertomail") continue;
            choices c = is_select(name) ? select_of(page, name) : radios_of(page, name);
            EXPECT_EQ(c.chosen, std::vector<std::string>{shown}) << name << " " << what;
        }
    }
    // The defaults stored show as the defaults; a flag is on only at 1.
    fresh_board();
    // The fields not set here already hold what is needed: fresh_board() stores 2 in both word
    // sizes, and link_newscreen and writer_level must show as "false" after the reset.
    board.writertomail = 1;
    board.sort_process = 1;
    board.emailcheck = 1;
    board.number_prt = 1;
    board.file_prt = 1;
    board.bgfile_prt = 1;
    board.file_icon = 1;
    board.htmlaccept = 1;
    board.index_screen = 1;
    board.read_firsttop_size = 2;
    board.topsubjectsize = 4;
    set_field(board.picturepoint, "center");
    board.list_cellpad = 2;
    board.list_cellspac = 1;
    board.read_cellpad = 2;
    board.read_cellspac = 1;
    expect_fixed_defaults(main_page(), "defaults stored");
    // Both 2 and -1 would count as true in a plain C++ condition, yet the page has to show them as
    // "false".
    board.sort_process = 2;
    board.writer_level = -1;
    EXPECT_EQ(radios_of(main_page(), "sort_process").chosen, std::vector<std::string>{"false"});
    EXPECT_EQ(radios_of(main_page(), "writer_level").chosen, std::vector<std::string>{"false"});
}

// A stored value the page does not offer shows the page's default.
TEST_F(AdminPage, ValuesThePageDoesNotOfferShowTheDefault) {
    // The values lie on both sides of the offered ranges: 0 and 4 for sizes that run from 1 to 3,
    // 6 and -1 for paddings that run from 0 to 5, and the largest 32-bit int.
    board.list_word_size = 0;
    board.read_word_size = 4;
    board.read_firsttop_size = -1;
    board.topsubjectsize = 0;
    // Differs from the offered "left" only in its capital, so the comparison of positions is
    // case-sensitive and the centre is shown.
    set_field(board.picturepoint, "Left");
    board.list_cellpad = 6;
    board.list_cellspac = -1;
    board.read_cellpad = 100;
    board.read_cellspac = 2147483647;
    std::string page = main_page();
    for (const char* r : {"list_word_size", "read_word_size", "read_firsttop_size"})
        EXPECT_EQ(radios_of(page, r).chosen, std::vector<std::string>{"2"}) << r;
    // The mark has to come from the page's default in each select, so the expected value is taken
    // from the same table as for a fresh installation.
    for (const auto& s : kSelects) EXPECT_EQ(select_of(page, s.name).chosen, std::vector<std::string>{s.selected});
}

TEST_F(AdminPage, RadioAndSelectSources) {
    // This page shows fixed defaults, so the marks in the texts below do not depend on the record.
    std::string page = install_page();
    // The first button is wrapped in a font tag of its own and the second is not. The readers used
    // elsewhere look only at the input tags, so this is where the markup around them is checked.
    EXPECT_NE(page.find("        <td width=\"75%\" bgcolor=\"silver\"><font size=\"2\">\n"
                        "            <font face=\"Arial\"><input type=\"radio\" name=\"writer_level\" value=\"true\"></font>\n"
                        "            <font face=\"돋움\">관리자만 작성 (공지 게시판일 경우 권장)</font><br>\n"
                        "            <input type=\"radio\" name=\"writer_level\" value=\"false\" checked>\n"
                        "            <font face=\"돋움\">누구나 작성 (자유 게시판,자료실일 경우 권장)</font>\n"
                        "        </font></td>\n"),
              std::string::npos);
    EXPECT_NE(page.find("            <font face=\"돋움\">파일 타입 아이콘 보여주기 (자료실 사용시 권장)</font><br>\n"),
              std::string::npos);
    // An option without a mark keeps two spaces before its value, and the caption of size 1 has
    // two spaces before the bracket. Both belong to the expected bytes.
    EXPECT_NE(page.find("            <option  value=\"1\">1  (8pt)</option>\n"
                        "            <option  value=\"2\">2 (10pt)</option>\n"
                        "            <option  value=\"3\">3 (12pt)</option>\n"
                        "            <option Selected value=\"4\">4 (14pt)</option>\n"
                        "            <option  value=\"5\">5 (18pt)</option>\n"
                        "            <option  value=\"6\">6 (24pt)</option>\n"
                        "            <option  value=\"7\">7 (36pt)</option>\n"),
              std::string::npos);
    // The caption names 2 as the default of the cell padding, and the same option carries the
    // mark.
    EXPECT_NE(page.find("            &nbsp;<select name=\"list_cellpad\">\n"
                        "            <option  value=\"0\">0</option>\n"
                        "            <option  value=\"1\">1</option>\n"
                        "            <option Selected value=\"2\">2 (기본값)</option>\n"),
              std::string::npos);
    // For the cell spacing it is 1 that is both captioned as the default and marked.
    EXPECT_NE(page.find("            &nbsp;<select name=\"read_cellspac\">\n"
                        "            <option  value=\"0\">0</option>\n"
                        "            <option Selected value=\"1\">1 (기본값)</option>\n"),
              std::string::npos);
    EXPECT_NE(page.find("<option  value=\"left\">왼쪽정렬</option>\n"
                        "            <option Selected value=\"center\">중앙정렬</option>\n"
                        "            <option  value=\"right\">오른쪽정렬</option>\n"),
              std::string::npos);
}

TEST_F(AdminPage, TitleIsShownFromTwoBytesOn) {
    struct title_case {
        const char* stored;
        const char* shown;
    };
    // The limit lies between "A", which gives way to the prompt, and "AB", which is shown. Length
    // is counted in bytes and not in characters, which is why a single Korean character is already
    // enough.
    const title_case cases[] = {
        {"", "게시판 이름을 작성하여 주세요."},
        {"A", "게시판 이름을 작성하여 주세요."},
        {"AB", "AB"},
        {"자유", "자유"},
        {"가", "가"},  // one Korean character is two bytes
    };
    for (const auto& c : cases) {
        fresh_board();
        // Uses the main page, where the title comes from the record; the prompt stands in only
        // when the title is too short.
        set_field(board.topname, c.stored);
        EXPECT_EQ(input_named(main_page(), "topname")->get("value"), c.shown) << c.stored;
    }
}

TEST_F(AdminPage, TextInputsShowTheRecord) {
    set_field(board.topname, "Free board");
    set_field(board.cgipath, "/srv/cgi-bin");
    set_field(board.datapath, "/srv/data");
    set_field(board.sysopname, "admin");
    set_field(board.sysopmail, "admin@example.com");
    set_field(board.adminhomepage, "http://example.com/");
    set_field(board.topfile, "top.gif");
    // Differs from the 10 that fresh_board() stores, so the check below shows that the number
    // really comes from the record.
    board.screen_cnt = 25;
    std::string page = main_page();
    EXPECT_EQ(input_named(page, "topname")->get("value"), "Free board");
    EXPECT_EQ(input_named(page, "cgipath")->get("value"), "/srv/cgi-bin");
    EXPECT_EQ(input_named(page, "datapath")->get("value"), "/srv/data");
    EXPECT_EQ(input_named(page, "sysopname")->get("value"), "admin");
    EXPECT_EQ(input_named(page, "sysopmail")->get("value"), "admin@example.com");
    EXPECT_EQ(input_named(page, "adminhomepage")->get("value"), "http://example.com/");
    EXPECT_EQ(input_named(page, "topfile")->get("value"), "top.gif");
    EXPECT_EQ(input_named(page, "screen_cnt")->get("value"), "25");
    // In this section line breaks fall inside tags: within the input tag of cgipath and within the
    // font tag before datapath. A search for either row on a single line would find nothing, so
    // the breaks are part of the expected text.
    EXPECT_NE(page.find("        <td width=\"50%\" bgcolor=\"silver\" align=\"center\"><font size=\"2\"><input\n"
                        "             type=\"text\" name=\"cgipath\" maxlength=\"100\" size=\"30\" "
                        "value=\"/srv/cgi-bin\"></font></td>\n"
                        "        <td width=\"50%\" bgcolor=\"silver\" align=\"center\"><font face=\"돋움\"\n"
                        "             size=\"2\"><input type=\"text\" name=\"datapath\" maxlength=\"100\" size=\"30\" "
                        "value=\"/srv/data\">\n"
                        "        </font></td>\n"),
              std::string::npos);
}

TEST_F(AdminPage, StoredTextsCannotBreakThePage) {
    // Counted on the untouched record, as the number that the page must keep once the hostile
    // texts are stored.
    const size_t plain_inputs = count(main_page(), "<input");
    // Its quote and bracket would end a value attribute, and what follows would then be read as
    // markup. At 27 bytes it stays within the 30 that the sysopmail input allows.
    const std::string nasty = "a\"><script>x('y')</script>&";
    set_field(board.topname, nasty);
    set_field(board.cgipath, nasty);
    set_field(board.datapath, nasty);
    // The sysopname input allows 12 bytes and the colour input 7, so these two get shorter texts
    // that still begin with or contain a quote.
    set_field(board.sysopname, "\"x");
    set_field(board.sysopmail, nasty);
    set_field(board.adminhomepage, nasty);
    set_field(board.subjectbgcolor, "\"><i>z");
    // The program's name is printed too, both in the form's action and inside the script links, so
    // it is tried with quotes of both kinds and a bracket.
    runfile = "b\"'<.cgi";
    std::string page = main_page();
    // The page's own script tag has a language attribute and so does not match this search. A hit
    // could only come from a stored text.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("\"><i>z"), std::string::npos);
    for (const char* f : {"topname", "cgipath", "datapath", "sysopmail", "adminhomepage"})
        EXPECT_EQ(input_named(page, f)->get("value"), nasty) << f;
    // The reader decodes the entities, so the value is compared with the plain stored text.
    // Together with the searches above this shows that the text is escaped on the page and still
    // arrives whole.
    EXPECT_EQ(input_named(page, "sysopname")->get("value"), "\"x");
    EXPECT_EQ(input_named(page, "subjectbgcolor")->get("value"), "\"><i>z");
    // In the attribute all three characters become entities, the single quote included.
    EXPECT_NE(page.find("<form method=\"post\" action=\"b&quot;&#39;&lt;.cgi\">\n"), std::string::npos);
    // Here the name stands in a JavaScript string inside an attribute, where a raw double quote
    // would end the attribute early.
    EXPECT_EQ(page.find("popwin4('b\""), std::string::npos);
    // Counted twice, as raw text here and as parsed tags on the next line. An input added by a
    // stored text, or one swallowed by a broken attribute, would change a number.
    EXPECT_EQ(count(page, "<input"), plain_inputs);
    EXPECT_EQ(tags(page, "input").size(), plain_inputs);
}

TEST_F(AdminPage, NeverShowsTheStoredPassword) {
    // Made once and kept, so that the search below looks for the very text that was stored.
    std::string digest = password_digest("secret");
    set_field(board.bbspasswd, digest);
    std::string page = main_page();
    EXPECT_EQ(page.find(digest), std::string::npos);
    // The search for the whole digest would miss one that was cut short, so this beginning must
    // not occur anywhere on the page either.
    EXPECT_EQ(page.find("$2"), std::string::npos);
    // The inputs must be there and be empty: the administrator types the password again, and the
    // page gives no hint of a stored one.
    EXPECT_EQ(input_named(page, "bbspasswd")->get("value"), "");
    EXPECT_EQ(input_named(page, "bbspasswdchg")->get("value"), "");
    EXPECT_NE(page.find("<b><input type=\"password\" name=\"bbspasswdchg\" maxlength=\"9\" size=\"9\" value=\"\"></b>"),
              std::string::npos);
}

// ---- The sub-board page -------------------------------------------------

class SubAdminPage : public AdminPage {};

TEST_F(SubAdminPage, CarriesTheNameBeforeTheMarkerAndShowsItsHeading) {
    // The name has to be set before the page is printed, since the printer reads it from there.
    dbname = "free";
    std::string page = sub_page();
    // Checks the order as well as the content: the name comes first in the form, then the marker,
    // then the heading before the first section.
    EXPECT_NE(page.find("<form method=\"post\" action=\"board.cgi\">\n"
                        "<input type=\"hidden\" name=\"db\" value=\"free\">\n"
                        "<input type='hidden' name='resaved' value='resaved'>\n"
                        "<center><font size=3 color=\"red\"> 'free' SUB-WEB BOARD </font></center>\n"
                        "<p>&nbsp; \n"),
              std::string::npos);
}

TEST_F(SubAdminPage, AOneCharacterNameGivesNoDbInputButAHeading) {
    dbname = "f";
    std::string page = sub_page();
    // A name of one character is too short for the hidden input, though the heading still shows
    // it. With "free", as in the test above, both appear.
    EXPECT_TRUE(inputs_named(page, "db").empty());
    EXPECT_NE(page.find("<input type='hidden' name='resaved' value='resaved'>\n"
                        "<center><font size=3 color=\"red\"> 'f' SUB-WEB BOARD </font></center>\n"),
              std::string::npos);
}

TEST_F(SubAdminPage, PathsAreShownAndCarriedButNotEditable) {
    dbname = "free";
    set_field(board.cgipath, "/srv/cgi-bin");
    set_field(board.datapath, "/srv/data/free");
    std::string page = sub_page();
    // The path stands twice in the cell, as the value of a hidden input and as plain text after
    // it. The input sends it back with the form, and the text is what the administrator sees.
    EXPECT_NE(page.find("             type=\"hidden\" name=\"cgipath\" maxlength=\"100\" size=\"30\" "
                        "value=\"/srv/cgi-bin\">/srv/cgi-bin</font></td>\n"),
              std::string::npos);
    EXPECT_NE(page.find("             size=\"2\"><input type=\"hidden\" name=\"datapath\" maxlength=\"100\" "
                        "size=\"30\" value=\"/srv/data/free\">/srv/data/free\n"),
              std::string::npos);
    // Looks at the parsed tags too, so that a second, editable input of the same name in front of
    // the hidden one would be noticed.
    EXPECT_EQ(input_named(page, "cgipath")->get("type"), "hidden");
    EXPECT_EQ(input_named(page, "datapath")->get("type"), "hidden");
    auto s = sections(page);
    ASSERT_EQ(s.size(), 6u);
    // The row of notes above the paths stays as on the main page; only the inputs below it differ.
    EXPECT_EQ(hints(s[1]), (std::vector<std::string>{"CGI경로(URL이 아닌 실제 경로)",
                                                    "자료 저장 디렉토리 경로(실제 Directory Path)"}));
}

TEST_F(SubAdminPage, AdministratorSectionEndsWithThePasswordHints) {
    dbname = "free";
    std::string page = sub_page();
    auto s = sections(page);
    ASSERT_EQ(s.size(), 6u);
    // The main page has 7 rows in this section, header included. The row about mail to the writer
    // is the one left out here.
    EXPECT_EQ(count(s[2], "    <tr>\n"), 6u);  // header and five rows
    EXPECT_EQ(labels(s[2]), (std::vector<std::string>{"관리자 이름", "관리자 메일", "게시판 Home page",
                                                     "관리자 비밀번호", "비밀번호 바꾸기"}));
    // Asks the whole page and not just this section, so the group cannot have moved elsewhere.
    EXPECT_TRUE(inputs_named(page, "writertomail").empty());
    size_t last_hint = s[2].rfind("비밀번호 변경시 새로운 암호입력");
    // Takes what follows the line with the last note. Only the end of its row and of the table may
    // remain, so no row comes after the notes.
    EXPECT_EQ(s[2].substr(s[2].find("\n", last_hint) + 1), "    </tr>\n</table>\n");
}

// Turns the sub-board page into the main page by undoing its known differences one by one, and
// then compares the two whole. A difference that is not listed here makes the last check fail.
TEST_F(SubAdminPage, IsTheMainPageWithItsDifferences) {
    dbname = "free";
    set_field(board.topname, "Main");
    set_field(board.cgipath, "/c");
    set_field(board.datapath, "/d/free");
    set_field(board.list_word_color, "navy");
    // Both pages are printed from the same record and with dbname set, so what differs comes from
    // the printers alone.
    std::string main = main_page();
    std::string sub = sub_page();

    // Replaces the first occurrence only. A text that is not found is a failure, so each
    // difference has to be really there. The ASSERT leaves just the lambda, and the test goes on
    // to the next step.
    auto replace = [](std::string& s, const std::string& from, const std::string& to) {
        size_t p = s.find(from);
        ASSERT_NE(p, std::string::npos) << from;
        s.replace(p, from.size(), to);
    };
    // The name input and the heading exist only on the sub-board page, so they are removed.
    replace(sub, "<input type=\"hidden\" name=\"db\" value=\"free\">\n", "");
    replace(sub, "<center><font size=3 color=\"red\"> 'free' SUB-WEB BOARD </font></center>\n", "");
    // Two changes at once: the input becomes a text input, and the copy of the path after it goes
    // away.
    replace(sub, "type=\"hidden\" name=\"cgipath\" maxlength=\"100\" size=\"30\" value=\"/c\">/c</font>",
            "type=\"text\" name=\"cgipath\" maxlength=\"100\" size=\"30\" value=\"/c\"></font>");
    replace(sub, "<input type=\"hidden\" name=\"datapath\" maxlength=\"100\" size=\"30\" value=\"/d/free\">/d/free\n",
            "<input type=\"text\" name=\"datapath\" maxlength=\"100\" size=\"30\" value=\"/d/free\">\n");
    // The row is found by its first cell, caption included, and its text is taken from the main
    // page and not written out again.
    size_t row = main.find("    <tr>\n        <td width=\"25%\" bgcolor=\"gray\"><p align=\"center\"><font size=\"2\" "
                           "color=\"white\"><b>사용자</b>");
    ASSERT_NE(row, std::string::npos);
    // Adds 10, the length of the closing row tag with its four spaces and line break, so that the
    // copied row ends just before the next line.
    std::string writer_row = main.substr(row, main.find("    </tr>\n", row) + 10 - row);
    // Puts the row back after the password notes, which on the sub-board page are the end of the
    // section.
    replace(sub, "비밀번호 변경시 새로운 암호입력</font></td>\n    </tr>\n",
            "비밀번호 변경시 새로운 암호입력</font></td>\n    </tr>\n" + writer_row);
    EXPECT_EQ(sub, main);
}

TEST_F(SubAdminPage, NameAndPathsAreEscaped) {
    // Needs both kinds of special characters, a quote and a tag, because the attribute and the
    // heading treat them differently.
    dbname = "a\"<b>";
    set_field(board.cgipath, "/c<i>");
    set_field(board.datapath, "/d\"x");
    std::string page = sub_page();
    // An unescaped name in the heading would leave its tag right before the closing single quote,
    // which is the text searched for here.
    EXPECT_EQ(page.find("<b>'"), std::string::npos);
    EXPECT_NE(page.find("<input type=\"hidden\" name=\"db\" value=\"a&quot;&lt;b&gt;\">\n"), std::string::npos);
    // In running text only the brackets are escaped and the double quote stays as it is, while the
    // attribute above turns the quote into an entity as well.
    EXPECT_NE(page.find("<center><font size=3 color=\"red\"> 'a\"&lt;b&gt;' SUB-WEB BOARD </font></center>\n"),
              std::string::npos);
    EXPECT_NE(page.find("value=\"/c&lt;i&gt;\">/c&lt;i&gt;</font></td>\n"), std::string::npos);
    // Shows both forms side by side for one path: the entity inside the value, the plain quote in
    // the text after it.
    EXPECT_NE(page.find("value=\"/d&quot;x\">/d\"x\n"), std::string::npos);
    // Decoded again, the value is the name as it was set, so the form sends back the right board.
    EXPECT_EQ(input_named(page, "db")->get("value"), "a\"<b>");
}

TEST_F(SubAdminPage, NeverShowsTheStoredPassword) {
    dbname = "free";
    std::string digest = password_digest("secret");
    set_field(board.bbspasswd, digest);
    // The sub-board page has a printer of its own, so the check made for the main page is repeated
    // on it.
    std::string page = sub_page();
    EXPECT_EQ(page.find(digest), std::string::npos);
    EXPECT_EQ(page.find("$2"), std::string::npos);
}

}  // namespace
