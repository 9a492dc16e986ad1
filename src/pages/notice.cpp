#include "pages/notice.hpp"

#include "base/out.hpp"

void print_notice(std::string_view title, std::string_view text, notice_link link) {
    out("<style type=\"text/css\"> \n"
        "<!-- \n"
        "a:link     { text-decoration: none;} \n"
        "a:visited  { text-decoration: none;} \n"
        "a:active   { text-decoration: none;} \n"
        " --> \n"
        "</style> \n");
    out("<script Language=\"javaScript\"> \n"
        "<!-- \n"
        "function AllCheck(Form) \n"
        "{\n"
        "  self.close(); \n"
        "}\n"
        "function send(url) { \n"
        "location.href=url; \n"
        "} \n"
        "\n"
        "</script></head> \n");
    out("<body bgcolor=\"white\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\" "
        "style=\"background-image:url('ICON/notice.gif'); background-repeat:no-repeat; "
        "background-position:50% 0%;\">\n");
    out("<p>&nbsp;</p>\n"
        "<p>&nbsp; \n");
    out("<div align=\"center\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"220\">\n");

    out("    <tr>\n"
        "        <td height=\"18\" bgcolor=\"red\"><p>\n"
        "        <font face=\"굴림\" size=\"2\" color=\"white\">&nbsp;<b>");
    out(title);
    out("</b></font></td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"95\" bgcolor=\"#F8F8F8\"><p align=\"center\">\n"
        "        <font face=\"굴림\" size=\"2\">");
    out(text);
    out("<br></font></td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"25\"><p>&nbsp;</td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"95\" bgcolor=\"#F8F8F8\"><form name=\"form\" method=\"post\" action=\"board.cgi\">\n"
        "            <p align=\"center\">\n");
    if (link == notice_link::reload) {
        out("         <a href=\"board.cgi\">\n"
            "        <font color=\"Red\"><b>ReLoad</a>");
    } else {
        out("        <a href=\"javascript:self.close()\">\n"
            "        <font color=\"Red\"><b>Close</a>");
    }
    out("            </font>\n"
        "            </form>\n"
        "            </td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"20\" bgcolor=\"navy\">\n"
        "            <p align=\"center\">\n"
        " <a href='javascript:history.back()'>\n"
        "            <font face=\"굴림\" size=\"2\" color=\"white\">\n"
        "BACK"
        "            </font>\n"
        " </a>\n"
        "        </td>\n"
        "    </tr>\n");

    out("</table></div>\n"
        "</body>\n"
        "\n"
        "</html>\n");
}

namespace {
std::string_view title_of(notice_kind kind) { return kind == notice_kind::warning ? "경고" : "알림"; }
}  // namespace

void print_notice(notice_kind kind, std::string_view text) { print_notice(title_of(kind), text, notice_link::close); }

void end_with_notice(std::string_view title, std::string_view text, notice_link link) {
    print_notice(title, text, link);
    end_request(0);
}

void end_with_notice(notice_kind kind, std::string_view text) {
    end_with_notice(title_of(kind), text, notice_link::close);
}

void end_with_program_name_error(bool saving) {
    out("<br><br>");
    out(" CGI의 실행파일이름이 잘못 되었습니다. <br>\n");
    out(" 확장자구분을 할수 없습니다<br>\n");
    if (saving) out(" 저장 할수 없습니다.<br>\n");
    end_request(0);
}

void board_banner() {
    out("<!------------------------------------------------------------- \n"
        "     Web Bulletin Board CGI  version 0.1\n"
        "     Technical contact : webmaster of this site\n"
        "     Distribution : see the README of the source package\n"
        "     Credits : written by the board team with thanks to every tester\n"
        "     (c) 2026 board team\n"
        "--------------------------------------------------------------->\n");
}
