// The administrator password prompts and the colour picker, printed
// in-process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "admin_flow.hpp"
#include "admin_html.hpp"
#include "base/out.hpp"
#include "pages/pages.hpp"
#include "request/context.hpp"

using namespace admin_html;

namespace {

using admin_flow::printed;

// Fixture for the prompt tests. The printers take the board name from dbname and the form's action
// from runfile, which are shared state and not arguments, so each test is bracketed by
// reset_state(): one call clears what an earlier test left, the other keeps this test's names from
// reaching the next. After SetUp dbname is empty, and a test that needs a sub board assigns it
// itself.
class Prompts : public ::testing::Test {
protected:
    void SetUp() override {
        reset_state();
        // Must come after reset_state(), which empties runfile. The expected pages carry
        // action="board.cgi", so without this line their form tags would not match.
        runfile = "board.cgi";
    }
    void TearDown() override { reset_state(); }
};

// The shared top of the three prompt pages. It stops inside the open message cell, so a test
// appends its own message and then the closing td and tr before the next row.
const std::string kFrameStart =
    "<body bgcolor=\"white\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\" "
    "style=\"background-image:url('ICON/notice.gif'); background-repeat:no-repeat; background-position:50% 0%;\">"
    "<p>&nbsp;</p>"
    "<p>&nbsp; \n"
    "<div align=\"center\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"220\">\n"
    "    <tr>\n"
    "        <td height=\"18\" bgcolor=\"red\"><p>\n"
    "        <font face=\"굴림\" size=\"2\" color=\"white\">&nbsp;<b>Warning</b></font></td>\n"
    "    </tr>\n"
    "    <tr>\n"
    "        <td height=\"95\" bgcolor=\"#F8F8F8\"><p align=\"center\">\n";

// Builds the expected password row. `hidden` is pasted in as a finished line, with its indentation
// and newline, or is empty when no hidden input is expected. `password` and `submit` become input
// names and are not escaped here, so pass plain names.
std::string form_cell(const std::string& hidden, const std::string& password, const std::string& submit) {
    return "    <tr>\n"
           "        <td height=\"25\"><p>&nbsp;</td>\n"
           "    </tr>\n"
           "    <tr>\n"
           "        <td height=\"95\" bgcolor=\"#F8F8F8\"><form name=\"form\" method=\"post\" action=\"board.cgi\">\n" +
           hidden +
           "            <p align=\"center\">\n"
           "            <input type=\"password\" name=\"" +
           password +
           "\" size=\"14\" style=\"border-width:1pt; border-color:black; border-style:solid;\">\n"
           "            <font face=\"굴림\" size=\"2\"><input type=\"submit\" name=\"" +
           submit +
           "\" value=\"log_in\" style=\"border-width:1pt; border-color:black; border-style:solid;\"></font><br>\n"
           "            </p>\n"
           "            </form>\n"
           "            </td>\n"
           "    </tr>\n";
}

// Bottom row of the two login prompts. The sub-board creation prompt has a BACK link in this place
// and so spells out its own row.
const std::string kAdminBottom =
    "    <tr>\n"
    "        <td height=\"20\" bgcolor=\"navy\">\n"
    "            <p align=\"center\">\n"
    "            <font face=\"굴림\" size=\"2\" color=\"white\">관리자 패스워드 입력</font>\n"
    "        </td>\n"
    "    </tr>\n";

// Closes the table and div that kFrameStart opened; rows have to be complete before it is
// appended.
const std::string kFrameEnd =
    "</table></div>\n"
    "</body>\n"
    "</html>\n";

// With dbname empty the form has no hidden line, hence the empty first argument of form_cell. The
// whole page is compared, so a changed space or newline in the printer fails here too.
TEST_F(Prompts, SettingsLoginOnTheMainBoard) {
    EXPECT_EQ(printed(out_settings_login_prompt),
              kFrameStart + "        <font face=\"굴림\" size=\"2\">Main (Sub) Board<br> 관리자 모드<br></font>\n" +
                  "        </td>\n    </tr>\n" + form_cell("", "inpasswd", "login") + kAdminBottom + kFrameEnd);
}

// Differs from the settings login in its message and in the password's name, winpasswd instead of
// inpasswd; the submit button is named login in both.
TEST_F(Prompts, AdministratorWriteFormLogin) {
    EXPECT_EQ(printed(out_write_form_login_prompt),
              kFrameStart +
                  "        <font face=\"굴림\" size=\"2\">관리자만 작성 가능 합니다.<br> 관리자 암호를 입력 하세요<br>"
                  "</font>\n" +
                  "        </td>\n    </tr>\n" + form_cell("", "winpasswd", "login") + kAdminBottom + kFrameEnd);
}

// The new board's name comes in as an argument, not through dbname. The lambda supplies it, since
// printed() is handed something callable without arguments.
TEST_F(Prompts, SubBoardCreationPrompt) {
    EXPECT_EQ(printed([] { out_sub_board_creation_prompt("free"); }),
              kFrameStart + "        <font size=\"2\" color=\"black\">잘못된 Data Base명 입니다.</font><br>\n" +
                  "        <font face=\"굴림\" size=\"2\">새로운 DB구성 <br> 관리자 패스워드를 입력하세요</font>\n" +
                  "        </td>\n    </tr>\n" +
                  form_cell("            <input type=\"hidden\" name=\"add_db\" value=\"free\">\n", "add_db_passwd",
                            "send") +
                  "    <tr>\n"
                  "        <td height=\"20\" bgcolor=\"navy\">\n"
                  "            <p align=\"center\">\n"
                  "            <a href=\"javascript:history.back()\"><font face=\"굴림\" size=\"2\" "
                  "color=\"white\">BACK</font></a>\n"
                  "        </td>\n"
                  "    </tr>\n" +
                  kFrameEnd);
}

// Pins the length at which a name starts to count as a sub board: "f" yields no db input, "fr"
// yields one. Both login prompts have to agree, or a login would land on another board than the
// one it was asked for.
TEST_F(Prompts, SubBoardNameTravelsInDbFromTwoCharactersOn) {
    struct db_case {
        const char* name;
        bool has_db;
    };
    const db_case cases[] = {{"", false}, {"f", false}, {"fr", true}, {"free", true}};
    for (const auto& c : cases) {
        dbname = c.name;
        for (auto printer : {out_settings_login_prompt, out_write_form_login_prompt}) {
            std::string page = printed(printer);
            auto db = inputs_named(page, "db");
            // Asserts the count, so a name of two or more characters must give exactly one input
            // and not a repeated one.
            ASSERT_EQ(db.size(), c.has_db ? 1u : 0u) << c.name;
            if (c.has_db) {
                // Fixes the place as well as the value: the hidden line follows the form tag
                // directly and comes before the password paragraph.
                EXPECT_NE(page.find("action=\"board.cgi\">\n            <input type=\"hidden\" name=\"db\" value=\"" +
                                    std::string(c.name) + "\">\n            <p align=\"center\">\n"),
                          std::string::npos);
            }
        }
    }
}

// dbname holds a name long enough for the login prompts to send it, so the missing db input shows
// that this prompt ignores dbname and passes the name in add_db alone.
TEST_F(Prompts, CreationPromptNeverCarriesDb) {
    dbname = "free";
    std::string page = printed([] { out_sub_board_creation_prompt("free"); });
    EXPECT_TRUE(inputs_named(page, "db").empty());
    EXPECT_EQ(input_named(page, "add_db")->get("value"), "free");
}

// The quote in these names would end the attribute and the rest would become markup if a printer
// wrote them raw. The program name is tried as well because it lands in the action attribute.
TEST_F(Prompts, NamesAndTheProgramAreEscaped) {
    dbname = "x\"><script>";
    runfile = "b\".cgi";
    std::string login = printed(out_settings_login_prompt);
    std::string create = printed([] { out_sub_board_creation_prompt("y\"><script>"); });
    for (const std::string& page : {login, create}) {
        EXPECT_EQ(page.find("<script>"), std::string::npos);
        EXPECT_NE(page.find("action=\"b&quot;.cgi\""), std::string::npos);
    }
    // The page text holds no raw script tag, yet the value read back equals the input: escaping
    // must keep the name intact for the next request, not strip characters from it.
    EXPECT_EQ(input_named(login, "db")->get("value"), "x\"><script>");
    EXPECT_EQ(input_named(create, "add_db")->get("value"), "y\"><script>");
}

// Covers the three prompts with a sub board set, so a hidden input precedes the password and the
// search has to go by type and not by position.
TEST_F(Prompts, PasswordInputsAreEmpty) {
    dbname = "free";
    for (const std::string& page :
         {printed(out_settings_login_prompt), printed(out_write_form_login_prompt), printed([] { out_sub_board_creation_prompt("free"); })}) {
        // Returns the first password input, or an empty tag when the page has none. The size check
        // below therefore also guards against a prompt that lost its password field.
        auto pw = [&] {
            for (auto& t : tags(page, "input"))
                if (t.get("type") == "password") return t;
            return tag{};
        }();
        EXPECT_FALSE(pw.has("value"));
        EXPECT_EQ(pw.get("size"), "14");
    }
}

// ---- Colour picker ------------------------------------------------------

TEST(ColourPicker, PageSource) {
    std::string page = printed(out_colour_picker);
    const std::string head =
        "<SCRIPT LANGUAGE=\"JavaScript\">\n"
        "<!--  to hide script contents from old browsers\n"
        "var colorValue = \"\";\n"
        "function SetColorValue(value)\n"
        "{\n"
        " colorValue = value;\n"
        " document.colorForm.ColorValue.value = '#'+value;\n"
        "}\n"
        "// end hiding -->\n"
        "</SCRIPT></head>\n"
        "<body bgcolor=\"#3366CC\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\">\n"
        "<form name=\"colorForm\" method=\"get\">\n"
        "<SCRIPT LANGUAGE=\"JavaScript\">\n";
    // Compares from offset 0, so nothing may be printed ahead of the script block.
    EXPECT_EQ(page.substr(0, head.size()), head);
    // Fragments of the drawing script, looked up in any order; the order of the squares is checked
    // by running the script in CubeDrawnByTheScript.
    for (const char* piece :
         {"<IMG SRC=\"../img/place.gif\" BORDER=0 HEIGHT=10 WIDTH=10 STYLE=\"display:block\">",
          "' STYLE=\"display:block;width:10px;height:10px\">'",
          "<TABLE CELLPADDING=0 CELLSPACING=0 BORDER=0>", "<TABLE CELLPADDING=5 CELLSPACING=0 BORDER=1><TR>",
          "<TD BGCOLOR=\"#FFFFFF\">", "'Background color is now '", "function drawCube()", "drawCube();\n"}) {
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    }
    auto value = input_named(page, "ColorValue");
    // Stops before the dereferences below if the input is absent.
    ASSERT_TRUE(value);
    // Seven characters fit "#" plus six hexadecimal digits, the form SetColorValue writes.
    EXPECT_EQ(value->get("maxlength"), "7");
    EXPECT_EQ(value->get("size"), "7");
    EXPECT_EQ(value->get("value"), "");
    auto close = input_named(page, "Clear");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->get("value"), "  Close  ");
    EXPECT_EQ(close->get("onclick"), "window.close()");
    EXPECT_NE(page.find("<font face=\"굴림\" size=\"2\" color=\"white\"><b>색상코드 : "), std::string::npos);
    const std::string end = "</table></form>\n</body>\n</html>\n";
    // Takes the tail of the page by length, so the closing tags must be the last bytes printed.
    EXPECT_EQ(page.substr(page.size() - end.size()), end);
}

// The bar under the cube: a full-width table of three cells, the middle
// one holding the code field and the close button.
TEST(ColourPicker, CodeBar) {
    std::string page = printed(out_colour_picker);
    // The search is case-sensitive: the script writes its tables as "<TABLE", so the lower-case
    // form skips them and finds the bar.
    size_t at = page.find("<table ");
    ASSERT_NE(at, std::string::npos);
    std::string bar = page.substr(at);
    auto tables = tags(bar, "table");
    // `bar` runs to the end of the page, so this also says that no further table follows.
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].get("border"), "0");
    EXPECT_EQ(tables[0].get("cellpadding"), "0");
    EXPECT_EQ(tables[0].get("cellspacing"), "0");
    EXPECT_EQ(tables[0].get("width"), "100%");
    EXPECT_EQ(tags(bar, "tr").size(), 1u);
    auto cells = tags(bar, "td");
    ASSERT_EQ(cells.size(), 3u);
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(cells[i].get("width"), "10%");
        EXPECT_EQ(cells[i].get("height"), "31");
        // pos plus the tag's own length is the offset just past the opening tag; finding the
        // closing tag right there means the cell is empty.
        EXPECT_EQ(bar.compare(cells[i].pos + cells[i].text.size(), 5, "</td>"), 0) << "cell " << i << " is empty";
    }
    EXPECT_EQ(cells[1].get("width"), "649");
    EXPECT_EQ(cells[1].get("height"), "31");
    EXPECT_EQ(cells[1].get("bgcolor"), "#333399");
    EXPECT_EQ(cells[1].get("align"), "center");
    // From the second cell's opening tag up to the third's, so the searches below cannot match
    // text elsewhere in the bar.
    std::string middle = bar.substr(cells[1].pos, cells[2].pos - cells[1].pos);
    EXPECT_NE(middle.find("<font face=\"굴림\" size=\"2\" color=\"white\"><b>색상코드 : "), std::string::npos);
    EXPECT_LT(middle.find("색상코드 : "), middle.find("name=\"ColorValue\""));
    EXPECT_LT(middle.find("name=\"ColorValue\""), middle.find("name=\"Clear\""));
    // The first colorForm tag is also the last form tag, so the bar has not opened a second form
    // around the code field.
    EXPECT_EQ(page.find("<form name=\"colorForm\" method=\"get\">"), page.rfind("<form"));
}

// Runs the picker's scripts in node against a minimal document: the cube
// must hold 216 squares in the documented order, and a click must put "#"
// and six digits into the code field.
TEST(ColourPicker, CubeDrawnByTheScript) {
    // A non-zero result from the shell means node could not be run; the test is then skipped, not
    // failed.
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    std::string page = printed(out_colour_picker);
    std::string scripts;
    for (size_t p = page.find("<SCRIPT LANGUAGE=\"JavaScript\">"); p != std::string::npos;
         p = page.find("<SCRIPT LANGUAGE=\"JavaScript\">", p + 1)) {
        // Starts after the tag's line, leaving plain script text. The "<!--" line inside it is
        // harmless, as classic scripts treat it as a one-line comment.
        size_t b = page.find('\n', p) + 1;
        size_t e = page.find("</SCRIPT>", b);
        scripts += page.substr(b, e - b) + "\n";
    }
    // mkstemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/board-cube-XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        // The enclosing block matters: leaving it closes the stream and flushes the script to disk
        // before node opens it.
        std::ofstream f(name);
        // The stub document collects what the scripts write. A colour starts at offset 14 of a
        // match, the length of the text up to and including "#". Expected order: blue changes
        // slowest, then red, and green fastest, each from FF down to 00, giving 6*6*6 = 216 codes
        // that begin FFFFFF, FFCCFF.
        f << "var written = '';\n"
             "var document = { write: function(s) { written += s; }, bgColor: '',\n"
             "  colorForm: { ColorValue: { value: '' } } };\n"
             "function alert(s) {}\n"
          << scripts
          << "var cells = written.match(/<TD BGCOLOR=\"#[0-9A-F]{6}\"><A HREF=\"javascript:SetColorValue\\('[0-9A-F]{6}'\\)\" STYLE=\"display:block;width:10px;height:10px\"><IMG /g) || [];\n"
             "var codes = cells.map(function(c) { return c.substr(14, 6); });\n"
             "var order = '';\n"
             "var hex = ['FF','CC','99','66','33','00'];\n"
             "for (var b = 0; b < 6; ++b) for (var r = 0; r < 6; ++r) for (var g = 0; g < 6; ++g)\n"
             "  order += hex[r] + hex[g] + hex[b];\n"
             "var m = /SetColorValue\\('([0-9A-F]{6})'\\)/.exec(written);\n"
             "eval('SetColorValue(\\'3366CC\\')');\n"
             "console.log(cells.length + ' ' + codes[0] + ' ' + codes[215] + ' ' + (codes.join('') === order) + ' ' +\n"
             "  document.colorForm.ColorValue.value + ' ' + m[1] + ' ' + (written.match(/<TABLE /g) || []).length);\n";
    }
    // Error output is merged in, so a script that throws shows its message in the failed
    // comparison.
    std::string cmd = std::string("node ") + name + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string result;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) result += buf;
    ::pclose(p);
    ::unlink(name);
    // In order: squares found, first and last code, whether the order matched, the field after
    // SetColorValue('3366CC'), the code in the first link, and the number of tables written.
    EXPECT_EQ(result, "216 FFFFFF 000000 true #3366CC FFFFFF 7\n");
}

}  // namespace
