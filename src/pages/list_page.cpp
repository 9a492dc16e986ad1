// The list page's head, title block, search form and header row
// (out_list_top), and everything after the rows (out_list_bottom).
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "base/file_io.hpp"
#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "settings/served_board.hpp"
#include "store/store.hpp"

namespace {

// An empty setting means no picture and is never tried as a path. When the file does not open,
// out_title_row prints the board's name instead.
bool title_picture_exists() {
    const std::string path(field_text(board.topfile));
    return !path.empty() && path_opens(path);
}

// Ends by closing the head, so the head must already be open and anything meant for it has to be
// printed earlier.
void out_style_and_script() {
    out("<style>\n"
        "<!--\n"
        "A {text-decoration:none;font-weight;}\n"
        "A:hover {text-decoration:underline;}\n"
        "//-->\n"
        "</style>\n");
    // The rows' message links call makeWin, and the write and administration links of
    // out_list_bottom call makeWin3, so those names and their single argument must stay as they
    // are. Both reuse one named window, so a second click replaces its page. The test for null
    // covers a browser that refuses to open the window.
    out("<script language=\"javascript\">\n"
        "<!--\n"
        "function popwin0()\n"
        "{\n"
        "    newwin = window.open(\"write.htm\", \"window\", \"height=452,width=580,resizable=0,scrollbars=no\");\n"
        "}\n"
        "function popwin1()\n"
        "{\n"
        "    newwin = window.open(\"read.htm\", \"window\", \"height=452,width=580,resizable=0,scrollbars=no\");\n"
        "}\n"
        "function popwin3()\n"
        "{\n"
        "    newwin = window.open(\"log_in.htm\", \"window\", \"height=190,width=350,resizable=0,scrollbars=no\");\n"
        "}\n"
        "function send(url)\n"
        "{\n"
        "    location.href=url;\n"
        "}\n"
        "function makeWin2(url)\n"
        "{\n"
        "    newWin = window.open(url, 'EntranceTest', \"width=100,height=120,scrollbars=0,resizable=1\");\n"
        "    if (newWin != null) newWin.opener=self;\n"
        "}\n"
        "function makeWin3(url)\n"
        "{\n"
        "    newWin = window.open(url, 'EntranceTest', \"height=500,width=650,resizable=0,scrollbars=yes\");\n"
        "    if (newWin != null) newWin.opener=self;\n"
        "}\n"
        "function makeWin(url)\n"
        "{\n"
        "    newWin = window.open(url, \"window\", "
        "\"height=490,width=580,location=0,menubar=0,resizable=0,scrollbars=no,status=0,titlebar=0,toolbar=0\");\n"
        "    if (newWin != null) newWin.opener=self;\n"
        "}\n"
        "//-->\n"
        "</script></head>\n"
        "\n");
}

// Prints either the picture or the board's name, in a cell that spans the three columns of the
// search row below it.
void out_title_row(bool picture) {
    out("    <tr>\n");
    out("        <td width=\"100%\" align=\"center\" colspan=\"3\" class=\"para\"><p>&nbsp;\n");
    if (picture) {
        outf("<p align=\"%s\"><img src='", pages::escaped_field(board.picturepoint).c_str());
        out_attr(field_text(board.topfile));
        out("'></td>\n");
    } else {
        // A colour counts only when it is longer than two characters, and a size only when it is
        // positive. The colour "red" with size 0 therefore gives font size 4 in red, and with
        // neither set the font has size 4 and no colour.
        bool colour = field_text(board.topsubjectcolor).size() > 2;
        bool size = board.topsubjectsize > 0;
        if (colour && size)
            outf("        <font size=\"%d\" color=\"%s\">\n", board.topsubjectsize, pages::escaped_field(board.topsubjectcolor).c_str());
        else if (colour)
            outf("        <font size=\"4\" color=\"%s\" >\n", pages::escaped_field(board.topsubjectcolor).c_str());
        else if (size)
            outf("        <font size=\"%d\">\n", board.topsubjectsize);
        else
            out("        <font size=\"4\">\n");
        outf("          <b>%s </b></font></td>\n", pages::escaped_field(board.topname).c_str());
    }
    out("    </tr>\n");
}

void out_search_controls(std::string_view key, int type) {
    struct option {
        const char* value;
        const char* label;
        int type;
    };
    static const option kOptions[] = {{"subject", "제목", search_subject}, {"content", "내용", search_content},
                                      {"writer", "작성자", search_writer},  {"email", "E-Mail", search_email},
                                      {"num", "번호", search_num}};
    // A type outside the range from search_subject to search_num selects the subject, so one
    // option is always marked. The test needs the constants of all five options to lie between
    // those two.
    int selected = type >= search_subject && type <= search_num ? type : search_subject;
    out("            <select name=\"keyfield\">\n");
    for (const auto& o : kOptions)
        outf("                <option value=\"%s\"%s>%s</option>\n", o.value, o.type == selected ? " Selected" : "",
             o.label);
    out("            </select>&nbsp;</font>\n");
    out("       <input type=\"text\"\n");
    out("             name=\"searchkey\" maxlength=\"30\" size=\"25\" value=\"");
    // kNoIndex stands for no search and must not appear in the box. Any other key is shown again,
    // escaped because it stands inside a quoted attribute.
    if (key != kNoIndex) out_attr(key);
    out("\"> <font size=\"2\"><input type=\"submit\"\n");
    out("             name=\"subjectsearch\" value=\"검색\"></font>\n");
}

// page_shown is printed unchanged, so the caller passes it as the visitor should read it, whereas
// out_list_bottom takes a page counted from 0.
void out_search_row(std::string_view key, int page_shown, int pages, int type) {
    out("    <tr>\n");
    out("        <td width=\"10%\" align=\"center\"><p>&nbsp;</td>\n");
    // outf treats its text as a format, so a literal percent sign is doubled here. The lines
    // printed with out keep a single one.
    outf("        <td width=\"80%%\" align=\"center\"><form name=\"form1\" method=\"post\" action=\"%s\">\n",
         runfile.c_str());
    // The form's address names no board, so the board is sent along in hidden fields.
    pages::out_hidden_db();
    out("            <p align=\"center\"><font size=\"2\">\n");
    // With index_screen off, the form and its cell are still printed without the controls, which
    // keeps the row's three cells in place.
    if (board.index_screen == 1) out_search_controls(key, type);
    out("</td>\n");
    out("        <td width=\"10%\" align=\"center\"></form>\n");
    outf("            <p align=\"center\"><font size=\"2\" color=\"navy\">%d </font><font size=\"2\"\n", page_shown);
    // An empty list has 0 pages but is shown as having 1.
    outf("             color=\"gray\"> / %d</font></td>\n", pages > 0 ? pages : 1);
    out("    </tr>\n");
}

// The label is printed without escaping, which lets callers pass markup but means it must not be a
// visitor's text. The width may hold a percent sign, because it is an argument and not part of the
// format.
void out_header_cell(const char* width, const char* label) {
    outf("        <td width=\"%s\" bgcolor=\"%s\"><p align=\"center\"><font size=\"%d\" color=\"%s\"><b>%s</b></font></td>\n",
         width, pages::escaped_field(board.subjectbgcolor).c_str(), board.list_word_size, pages::escaped_field(board.list_subject_color).c_str(), label);
}

}  // namespace

// Prints everything above the rows and leaves the second table open. The rows must follow
// directly, and then out_list_bottom, whose first output closes that table.
void out_list_top(std::string_view key, int page_shown, int pages, int type) {
    bool picture = title_picture_exists();
    out_style_and_script();
    outf("<body bgcolor=\"%s\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\" marginwidth=\"0\"\n",
         pages::escaped_field(board.allbgcolor).c_str());
    out(" leftmargin=\"0\">\n");

    outf("<div align=\"center\"><table border=\"0\" cellpadding=\"%d\" cellspacing=\"%d\" width=\"85%%\">\n",
         board.list_cellpad, board.list_cellspac);
    out_title_row(picture);
    out("    <tr>\n"
        "        <td width=\"100%\" align=\"center\" colspan=\"3\" class=\"para\"><p>&nbsp;</td>\n"
        "    </tr>\n");
    out_search_row(key, page_shown, pages, type);
    out("    <tr>\n"
        "        <td colspan=\"3\"><p><hr size=\"1\"></td>\n"
        "    </tr>\n");
    out("</table></div>\n");

    out("<div align=\"center\"><table border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"85%\"\n");
    outf(" bgcolor=\"%s\">\n", pages::escaped_field(board.linebgcolor).c_str());
    out("    <tr>\n");
    // The two optional columns depend on the same settings as the cells of each row, so heading
    // and rows keep the same number of columns.
    if (board.number_prt == 1) out_header_cell("8%", "번호");
    if (board.file_icon == 1) out_header_cell("8%", "파일");
    out_header_cell("51%", "제 \n            목");
    out_header_cell("10%", "작성자");
    out_header_cell("15%", "작성일");
    out_header_cell("8%", "조회");
    out("    </tr>\n");
}

namespace {

// A page link's query: db, then the search pairs in the given order, then page.
void out_page_link(const char* indent, std::string_view keyfield, std::string_view key, bool key_first, int page) {
    // Leaves the link open; the caller prints its text and the closing tag.
    outf("%s<a href=\"%s?db=%s", indent, runfile.c_str(), pages::db_query().c_str());
    // Here no search is an empty key, not kNoIndex as in out_search_controls. Both values are
    // encoded, so that an "&" or "=" in a search cannot break the query apart.
    if (!key.empty()) {
        if (key_first)
            out("&searchkey=" + url_encode(key) + "&keyfield=" + url_encode(keyfield));
        else
            out("&keyfield=" + url_encode(keyfield) + "&searchkey=" + url_encode(key));
    }
    outf("&page=%d\">\n", page);
}

// Pages are counted from 0 and shown in groups of ten. On page 23 of 45 the links run from 20 to
// 29, the left arrow leads to 13 and the right arrow to 30.
void out_page_links(int page, int pages, std::string_view keyfield, std::string_view key) {
    // The left arrow goes back ten pages from the current one, not to the start of the group
    // before, and stops at 0.
    int prev = page - 10 < 0 ? 0 : page - 10;
    // The loop finds the group of ten that holds page. A page past the end stops it beyond the
    // last group: page 50 of 45 gives group 50, so no numbered links follow and only the left
    // arrow remains.
    int group = 0;
    while (group < pages && !(page >= group && page <= group + 9)) group += 10;

    // The first group has nothing before it, so the left arrow appears from group 10 on.
    if (group > 9) {
        out_page_link("             ", keyfield, key, false, prev);
        out("             <font size=\"2\" color=\"gray\">◀</font></a>\n");
    }
    out("             <font size=\"2\"> &nbsp;&nbsp;</font>\n");
    // The numbered links carry the search too, so that every page of its
    // results can be reached.
    for (int p = group; p < group + 10 && p < pages; ++p) {
        // The address carries the page counted from 0, the label counts from 1: page=20 is shown
        // as (21).
        out_page_link("         ", keyfield, key, false, p);
        outf("         <font size=\"2\" color=\"gray\">(%d)</font></a><font size=\"2\" color=\"gray\"> &nbsp;</font>\n",
             p + 1);
    }
    // True only if the next group has at least one page. With 45 pages, group 30 leads on to 40,
    // while group 40 has no right arrow.
    if (group + 10 < pages) {
        out("            &nbsp;&nbsp;");
        out_page_link("", keyfield, key, true, group + 10);
        out("<font size=\"2\" color=\"gray\">▶</font></a>\n");
    }
}

}  // namespace

// Expects the table of rows to be open, closes it, and finishes the document. keyfield and key are
// handed to the page links, which need them to stay within a search.
void out_list_bottom(int page, int pages, std::string_view keyfield, std::string_view key) {
    std::string db = pages::db_query();
    out("</table></div>\n");
    out("<!-- Search -->\n");
    out("<div align=\"center\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"85%\">\n"
        "    <tr>\n"
        "        <td width=\"100%\"><p>&nbsp;</td>\n"
        "    </tr>\n"
        "</table></div>\n");

    out("<div align=\"center\"><table border=\"0\" cellpadding=\"2\" cellspacing=\"0\" width=\"85%\">\n");
    out("    <tr>\n");
    out("        <td width=\"5%\" align=\"center\"><p>\n");
    // In its own window the writing page gets no page number. In the same window the current page
    // goes along in the address.
    if (board.link_newscreen == 1)
        outf("         <a href=\"javascript:makeWin3('%s?db=%s&wboard=1')\" >", runfile.c_str(), db.c_str());
    else
        outf("         <a href=\"%s?db=%s&page=%d&wboard=1\" >", runfile.c_str(), db.c_str(), page);
    out("         <font size=\"2\"><img src=\"ICON/writer.gif\" width=\"40\" height=\"40\" border=\"0\"\n"
        "             alt=\"글쓰기\"></font></a>\n");
    out("        </td>\n");

    out("        <td width=\"90%\" align=\"center\" valign=\"bottom\" style=\"padding-bottom:8px;\"><p\n"
        "             align=\"center\">\n");
    out_page_links(page, pages, keyfield, key);
    out("</td>\n");

    out("        <td width=\"5%\" align=\"center\" style=\"padding-bottom:8px;\"><p>\n");
    // This link opens a window whatever link_newscreen says, unlike the writing link above.
    outf("         <a href=\"javascript:makeWin3('%s?db=%s&passwdchk=ok')\" >", runfile.c_str(), db.c_str());
    out("          <font size=\"2\"><img src=\"ICON/admin.gif\" width=\"40\" height=\"40\" border=\"0\"></font></a></td>\n");
    out("    </tr>\n");
    out("</table></div>\n");

    out("<div align=\"center\"><table border=\"0\" cellspacing=\"0\" width=\"85%\">\n"
        "      <tr>\n"
        "          <td colspan=\"4\" bordercolor=\"black\" background=\"ICON/line.gif\">\n"
        "          <p align=\"left\">&nbsp;</td>\n"
        "      </tr>\n"
        "</table></div>\n");

    out("<div align=\"center\"><table border=\"0\" cellspacing=\"0\" width=\"85%\">\n"
        "   <tr>\n"
        "        <td align=\"center\"><p><font face=\"굴림\" size=\"2\">");
    pages::out_credit();
    out("</font></td>\n"
        "   </tr>\n"
        "</table></div>\n");

    // Closes the body and the document, so nothing may be printed for this page afterwards.
    out("<p><br>\n"
        "&nbsp;</p>\n"
        "</body>\n"
        "\n"
        "</html>\n"
        "\n");
}
