// The administrator password prompts: the settings login, the write form
// of an administrator-only board and the creation of a new sub-board.
// They share the look of the notice box.
#include <string_view>

#include "base/html.hpp"
#include "base/out.hpp"
#include "pages/pages.hpp"
#include "settings/served_board.hpp"

namespace {

constexpr std::string_view kFieldStyle = "border-width:1pt; border-color:black; border-style:solid;";

void hidden_input(std::string_view name, std::string_view value) {
    out("            <input type=\"hidden\" name=\"");
    out(name);
    out("\" value=\"");
    out_attr(value);
    out("\">\n");
}

// The hidden `db` input of the first two prompts.
void db_input() {
    if (dbname.size() > 1) hidden_input("db", dbname);
}

struct prompt {
    std::string_view message;   // inside the message cell
    void (*hidden)(std::string_view);
    std::string_view hidden_arg;
    std::string_view password;  // name of the password input
    std::string_view submit;    // name of the submit button
    std::string_view bottom;    // inside the bottom cell
};

void print_prompt(const prompt& p) {
    out("<body bgcolor=\"white\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\" "
        "style=\"background-image:url('ICON/notice.gif'); background-repeat:no-repeat; "
        "background-position:50% 0%;\">");
    out("<p>&nbsp;</p>");
    out("<p>&nbsp; \n");
    out("<div align=\"center\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"220\">\n");

    out("    <tr>\n"
        "        <td height=\"18\" bgcolor=\"red\"><p>\n"
        "        <font face=\"굴림\" size=\"2\" color=\"white\">&nbsp;<b>Warning</b></font></td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"95\" bgcolor=\"#F8F8F8\"><p align=\"center\">\n");
    out(p.message);
    out("        </td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"25\"><p>&nbsp;</td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"95\" bgcolor=\"#F8F8F8\"><form name=\"form\" method=\"post\" action=\"");
    out_attr(runfile);
    out("\">\n");
    p.hidden(p.hidden_arg);
    out("            <p align=\"center\">\n");
    out("            <input type=\"password\" name=\"");
    out(p.password);
    out("\" size=\"14\" style=\"");
    out(kFieldStyle);
    out("\">\n");
    out("            <font face=\"굴림\" size=\"2\"><input type=\"submit\" name=\"");
    out(p.submit);
    out("\" value=\"log_in\" style=\"");
    out(kFieldStyle);
    out("\"></font><br>\n");
    out("            </p>\n"
        "            </form>\n"
        "            </td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"20\" bgcolor=\"navy\">\n"
        "            <p align=\"center\">\n");
    out(p.bottom);
    out("        </td>\n"
        "    </tr>\n");

    out("</table></div>\n"
        "</body>\n"
        "</html>\n");
}

constexpr std::string_view kAdminBottom =
    "            <font face=\"굴림\" size=\"2\" color=\"white\">관리자 패스워드 입력</font>\n";

}  // namespace

void passwd_prt() {
    print_prompt({"        <font face=\"굴림\" size=\"2\">Main (Sub) Board<br> 관리자 모드<br></font>\n",
                  [](std::string_view) { db_input(); }, {}, "inpasswd", "login", kAdminBottom});
}

void wpasswd_prt() {
    print_prompt({"        <font face=\"굴림\" size=\"2\">관리자만 작성 가능 합니다.<br> 관리자 암호를 입력 하세요<br>"
                  "</font>\n",
                  [](std::string_view) { db_input(); }, {}, "winpasswd", "login", kAdminBottom});
}

void add_db_passwd_prt(std::string_view name) {
    print_prompt({"        <font size=\"2\" color=\"black\">잘못된 Data Base명 입니다.</font><br>\n"
                  "        <font face=\"굴림\" size=\"2\">새로운 DB구성 <br> 관리자 패스워드를 입력하세요</font>\n",
                  [](std::string_view n) { hidden_input("add_db", n); }, name, "add_db_passwd", "send",
                  "            <a href=\"javascript:history.back()\"><font face=\"굴림\" size=\"2\" "
                  "color=\"white\">BACK</font></a>\n"});
}
