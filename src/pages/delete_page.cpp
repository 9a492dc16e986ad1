// The delete confirmation box: its finder (delete_msg_prt) and printer
// (delete_msg), which the deletion also shows again after a wrong password.
#include <string>

#include "base/out.hpp"
#include "base/text.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "settings/served_board.hpp"
#include "store/index_file.hpp"

namespace {
constexpr const char* kBorderStyle = "border-width:1pt; border-color:black; border-style:solid;";
}  // namespace

void delete_msg(const list_rec& rec, delete_box_kind kind) {
    const int number = rec.number;
    out("<body bgcolor=\"white\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\" "
        "style=\"background-image:url('ICON/notice.gif'); background-repeat:no-repeat; "
        "background-position:50% 0%;\">");
    out("<p>&nbsp;</p>"
        "<p>&nbsp; \n");
    out("<div align=\"center\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"220\">\n");

    out("    <tr>\n"
        "        <td height=\"18\" bgcolor=\"red\"><p>\n"
        "        <font face=\"굴림\" size=\"2\" color=\"white\">&nbsp;<b>Warning</b></font></td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"95\" bgcolor=\"#F8F8F8\"><p align=\"center\">\n"
        "        <font face=\"굴림\" size=\"2\">제목 [");
    pages::out_subject(field_text(rec.subject));
    outf("]<br> %d번 글을 삭제합니다.<br></font></td>\n", number);
    out("    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"25\"><p>&nbsp;</td>\n"
        "    </tr>\n");

    out("    <tr>\n");
    outf("        <td height=\"95\" bgcolor=\"#F8F8F8\"><form name=\"form\" method=\"post\" action=\"%s\">\n",
         runfile.c_str());
    pages::out_hidden_db();
    out("            <p align=\"center\">\n");
    outf("            <input type=\"password\" name=\"msgpasswd\" size=\"14\" style=\"%s\">\n", kBorderStyle);
    outf("            <input type=\"hidden\" name=\"delete\" value=\"%d\">\n", number);
    outf("            <font face=\"굴림\" size=\"2\"><input type=\"submit\" name=\"name\" value=\"DEL\" "
         "style=\"%s\"></font><br>\n",
         kBorderStyle);
    out("            </form>\n");
    if (kind == delete_box_kind::wrong_password) out("            <script language=\"javascript\"> alert('비밀번호가 틀립니다'); </script>\n");
    out("            </td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"20\" bgcolor=\"navy\"><p align=\"center\">\n"
        "        <a href=\"javascript:history.back()\"><font face=\"굴림\" size=\"2\" color=\"white\">BACK</font></a></td>\n"
        "    </tr>\n");

    out("</table></div>\n"
        "</body>\n"
        "</html>\n");
}

int delete_msg_prt(int number) {
    list_rec rec;
    const int found = pages::find_message(number, rec);
    if (found < 0) return -1;
    if (found > 0) delete_msg(rec, delete_box_kind::confirm);
    return 0;
}
