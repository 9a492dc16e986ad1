// The posting form: a new message, a reply, or the administrator's message.
#include <string>

#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "settings/served_board.hpp"

namespace {

using pages::escaped_field;

// Begins with a space because it is appended directly behind another attribute of an open tag.
constexpr const char* kInputStyle = " style=\"font-family:굴림; font-size:9pt;\"";

// A label cell; height 0 leaves the height out.
void out_label(int width, int height, const char* label) {
    outf("        <td width=\"%d\"", width);
    if (height > 0) outf(" height=\"%d\"", height);
    // The colours come from the settings and are escaped. The label is not, because some labels
    // hold a "<br>". Unlike an input cell, this one is closed here.
    outf(" align=\"center\" bgcolor=\"%s\"><p><font size=\"%d\" color=\"%s\">%s</font></td>\n",
         escaped_field(board.one_read_word_background_color).c_str(), board.read_word_size, escaped_field(board.read_subject_color).c_str(),
         label);
}

// Opens an input cell; height and colspan 0 leave them out.
void out_input_cell(int width, int height, int colspan, bool styled) {
    // The cell and its paragraph stay open. The caller must end the cell, either through
    // out_text_input or with its own "</td>".
    outf("        <td width=\"%d\"", width);
    if (height > 0) outf(" height=\"%d\"", height);
    if (colspan > 0) outf(" colspan=\"%d\"", colspan);
    out(" bgcolor=\"white\"");
    if (styled) out(kInputStyle);
    out("><p>");
}

// Also closes the cell, so it has to be the last thing printed in one. Name, size and colour are
// written as given and must be fixed text; only the value is escaped, since it can come from the
// settings.
void out_text_input(const char* name, int size, const char* color, std::string_view value) {
    outf("<font size=\"2\" color=\"%s\"><input type=\"text\" name=\"%s\" size=\"%d\" value=\"", color, name, size);
    out_attr(value);
    out("\"></font></td>\n");
}

}  // namespace

// A mode above 0 is the number of the message being answered, and kAdministratorForm asks for the
// administrator's message. The page is used only by the list link at the bottom.
void out_write_form(std::string_view /*title*/, int mode, int page) {
    bool reply = mode > 0;
    bool admin = mode == kAdministratorForm;

    outf("<body bgcolor=\"%s\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\">",
         escaped_field(board.allbgcolor).c_str());
    // The multipart encoding is needed for the file inputs below; without it a browser would send
    // just the file names and not the contents.
    outf("<form name=\"form\" method=\"post\" action=\"%s\" enctype='multipart/form-data'>\n", runfile.c_str());
    pages::out_hidden_db();

    out("<div align=\"center\"><table border=\"0\" cellspacing=\"1\" width=\"550\" bgcolor=\"#4F5A76\">\n");
    out("    <tr>\n");
    if (reply) {
        // With mode 12 the heading shows 12 and the hidden field posts answer=12, which is how the
        // number of the answered message travels with the reply.
        outf("        <p align=\"center\"><font size=\"2\">%d번의 의견달기</font></p>\n", mode);
        outf("        <input type=\"hidden\" name=\"answer\" value=\"%d\">\n", mode);
    }
    out_label(115, 18, "제목");
    out_input_cell(423, 18, 3, true);
    out_text_input("subject", 44, "black", "");
    out("    </tr>\n");

    out("    <tr>\n");
    out_label(123, 0, "이름");
    out_input_cell(165, 0, 0, false);
    // Only the administrator's form comes with a name filled in, and likewise the mail address
    // below; other visitors get empty inputs.
    out_text_input("writer", 15, "white", admin ? field_text(board.sysopname) : std::string_view());
    out("    </tr>\n");

    out("    <tr>\n");
    out_label(115, 18, "E-mail");
    out_input_cell(423, 18, 3, true);
    out_text_input("email", 32, "white", admin ? field_text(board.sysopmail) : std::string_view());
    out("    </tr>\n");

    out("    <tr>\n");
    out_label(115, 0, "홈페이지");
    out_input_cell(423, 0, 3, true);
    out_text_input("homepage", 32, "black", "http://");
    out("    </tr>\n");

    if (board.file_prt == 1) {
        out("    <tr>\n");
        out_label(115, 0, "올릴파일찾기");
        out_input_cell(423, 0, 3, false);
        out("<input type=\"file\" name=\"file\" maxlength=\"255\" size=\"17\"></td>\n");
        out("    </tr>\n");
    }
    // Without this setting the form posts neither bgfile nor repeat.
    if (board.bgfile_prt == 1) {
        out("    <tr>\n");
        out_label(106, 0, "배경그림<br>찾기");
        out_input_cell(427, 0, 3, false);
        out("<input type=\"file\" name=\"bgfile\" maxlength=\"255\" size=\"17\"> "
            "<font size=\"2\" color=\"black\">(*.bmp,*.gif,*.jpg 화일만 가능)</font></td>\n");
        out("    </tr>\n");
        out("    <tr>\n");
        out_label(106, 0, "배경그림<br>반복");
        out_input_cell(427, 0, 3, true);
        // Both buttons share one name, so a single value is posted. As "no" is checked from the
        // start, repeat arrives even when the visitor chooses nothing.
        out("<font face=\"Arial\" size=\"2\"><input type=\"radio\" name=\"repeat\" value=\"no\" checked>"
            "중앙에 한번&nbsp;&nbsp;&nbsp;&nbsp;</font>"
            "<font face=\"돋움\" size=\"2\"><input type=\"radio\" name=\"repeat\" value=\"yes\">전체 반복</font></td>\n");
        out("    </tr>\n");
    }

    out("    <tr>\n");
    out_label(115, 0, "&nbsp;내\n용");
    out_input_cell(423, 0, 3, false);
    out("<textarea name=\"content\" rows=\"10\" cols=\"57\"></textarea></td>\n");
    out("    </tr>\n");

    out("    <tr>\n");
    out_label(115, 18, "비밀번호");
    // Written by hand because out_input_cell always prints a width, and this cell has none.
    out("        <td colspan=\"3\" bgcolor=\"white\"");
    out(kInputStyle);
    out("><p><input type=\"password\" name=\"pwd\" size=\"15\">&nbsp;&nbsp;"
        "<font size=\"2\" color=\"black\">비밀번호</font><font size=\"2\" color=\"gray\">는 수정이나 삭제시 </font>"
        "<font size=\"2\" color=\"black\">꼭</font><font size=\"2\" color=\"gray\"> 필요합니다.</font></td>\n");
    out("    </tr>\n");
    out("</table></div>\n");

    // This second table is still inside the form, which is what makes its submit and reset buttons
    // act on the inputs above.
    out("<div align=\"center\"><table border=\"0\" cellspacing=\"0\" width=\"550\">\n");
    out("    <tr>\n"
        "        <td width=\"547\" height=\"5\" colspan=\"2\" align=\"center\"><p><font size=\"1\" "
        "color=\"white\">.</font></td>\n"
        "    </tr>\n");
    out("    <tr>\n"
        "        <td width=\"382\" align=\"right\"><p><input type=\"submit\" name=\"send\" value=\"글올리기\"> "
        "<input type=\"reset\" value=\"새로고침\"></td>\n");
    out("        <td width=\"163\" align=\"right\"><p><a href=\"");
    // A reply form is opened by the read page in a window of its own, so its list button closes
    // that window, as it does where link_newscreen is 1. Otherwise the link returns to the list
    // page the visitor came with, for example page=3.
    if (board.link_newscreen == 1 || reply)
        out("javascript:self.close()");
    else
        outf("%s?db=%s&page=%d", runfile.c_str(), pages::db_query().c_str(), page);
    out("\"><img src=\"ICON/list.gif\" width=\"40\" height=\"40\" border=\"0\"></a></td>\n");
    out("    </tr>\n");
    // Printed with out, which takes the text literally; in an outf format the percent sign of the
    // width would have to be doubled.
    out("    <tr>\n"
        "        <td width=\"100%\" colspan=\"2\" align=\"center\"><p><font face=\"굴림\" size=\"2\" color=\"navy\">"
        "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
    pages::out_credit();
    out("</font></td>\n"
        "    </tr>\n");
    out("</table></div>\n"
        "</form>\n"
        "</body>\n"
        "</html>\n");
}
