// The administrator password prompts: the settings login, the write form
// of an administrator-only board and the creation of a new sub-board.
// They are the notice box's frame (pages/notice.hpp) holding a login form.
#include <functional>
#include <string>
#include <string_view>

#include "base/html.hpp"
#include "base/out.hpp"
#include "pages/notice.hpp"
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
    std::function<void()> hidden;
    std::string_view password;  // name of the password input
    std::string_view submit;    // name of the submit button
    std::string_view bottom;    // inside the bottom cell, from its tag on
};

void out_prompt(const prompt& p) {
    const std::string action = attr_escape(runfile);
    out_box({
        .notice_frame = false,
        .heading = "Warning",
        .message =
            [&] {
                out(p.message);
                out("        ");
            },
        .action = action,
        .hidden = p.hidden,
        .controls =
            [&] {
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
                out("            </p>\n");
            },
        .after_form = {},
        .bottom = p.bottom,
    });
}

constexpr std::string_view kAdminBottom =
    "\n"
    "            <p align=\"center\">\n"
    "            <font face=\"굴림\" size=\"2\" color=\"white\">관리자 패스워드 입력</font>\n"
    "        ";

}  // namespace

void out_settings_login_prompt() {
    out_prompt({"        <font face=\"굴림\" size=\"2\">Main (Sub) Board<br> 관리자 모드<br></font>\n",
                  db_input, "inpasswd", "login", kAdminBottom});
}

void out_write_form_login_prompt() {
    out_prompt({"        <font face=\"굴림\" size=\"2\">관리자만 작성 가능 합니다.<br> 관리자 암호를 입력 하세요<br>"
                  "</font>\n",
                  db_input, "winpasswd", "login", kAdminBottom});
}

void out_sub_board_creation_prompt(std::string_view name) {
    out_prompt({"        <font size=\"2\" color=\"black\">잘못된 Data Base명 입니다.</font><br>\n"
                  "        <font face=\"굴림\" size=\"2\">새로운 DB구성 <br> 관리자 패스워드를 입력하세요</font>\n",
                  [name] { hidden_input("add_db", name); }, "add_db_passwd", "send",
                  "\n"
                  "            <p align=\"center\">\n"
                  "            <a href=\"javascript:history.back()\"><font face=\"굴림\" size=\"2\" "
                  "color=\"white\">BACK</font></a>\n"
                  "        "});
}
