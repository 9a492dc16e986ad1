/*
 * Prints the short pages that answer a request, and the framed box that the boxed ones use,
 * writing each piece straight to the output. A notice goes from an end_with_notice overload to
 * print_notice, which picks the layout by kind: three kinds go on to out_box, the others are
 * written in place. out_box holds the table and calls back into its caller for the cells that need
 * code. Since nothing is collected first, the order of the calls is the order of the page.
 */
#include "pages/notice.hpp"

#include "base/out.hpp"

namespace {
// A part of a box or notice that may be left empty (a default view holds
// no bytes to copy).
void out_part(std::string_view s) {
    if (!s.empty()) out(s);
}
}  // namespace

// The callbacks run at most once each, in the order message, hidden, controls, and must print
// their part themselves, as nothing is returned. Each is tested first because calling an empty
// std::function throws std::bad_function_call.
void out_box(const box& b) {
    // The script's last line also closes the head. Without the frame nothing here does so, and the
    // body tag follows at once.
    if (b.notice_frame) {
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
    }
    const std::string_view line_end = b.notice_frame ? "\n" : "";
    out("<body bgcolor=\"white\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\" "
        "style=\"background-image:url('ICON/notice.gif'); background-repeat:no-repeat; "
        "background-position:50% 0%;\">");
    out_part(line_end);
    out("<p>&nbsp;</p>");
    out_part(line_end);
    out("<p>&nbsp; \n");
    out("<div align=\"center\"><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"220\">\n");

    out("    <tr>\n"
        "        <td height=\"18\" bgcolor=\"red\"><p>\n"
        "        <font face=\"굴림\" size=\"2\" color=\"white\">&nbsp;<b>");
    out_part(b.heading);
    out("</b></font></td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"95\" bgcolor=\"#F8F8F8\"><p align=\"center\">\n");
    if (b.message) b.message();
    out("</td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"25\"><p>&nbsp;</td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"95\" bgcolor=\"#F8F8F8\"><form name=\"form\" method=\"post\" action=\"");
    out_part(b.action);
    out("\">\n");
    // Inputs printed here are posted with the form, because its tag is already open and is closed
    // only after the controls.
    if (b.hidden) b.hidden();
    out("            <p align=\"center\">\n");
    if (b.controls) b.controls();
    out("            </form>\n");
    out_part(b.after_form);
    out("            </td>\n"
        "    </tr>\n");

    out("    <tr>\n"
        "        <td height=\"20\" bgcolor=\"navy\">");
    out_part(b.bottom);
    out("</td>\n"
        "    </tr>\n");

    out("</table></div>\n"
        "</body>\n");
    out_part(line_end);
    out("</html>\n");
}

namespace {

std::string_view heading_of(const notice& n) {
    switch (n.kind) {
        case notice_kind::warning: return "경고";
        case notice_kind::notice: return "알림";
        // A headed notice lands here and brings its own heading; for the two fixed kinds above,
        // n.heading is ignored even when set.
        default: return n.heading;
    }
}

// The notice box: the text in the message cell, the red link in the form
// cell and a link back in the bottom cell.
void out_notice_box(const notice& n) {
    const bool reload = n.link == notice_link::reload;
    // The message callback refers to n and the views point into its texts. That holds because
    // out_box runs every callback before it returns; a box kept for later would outlive them.
    out_box({
        .notice_frame = true,
        .heading = heading_of(n),
        .message =
            [&] {
                out("        <font face=\"굴림\" size=\"2\">");
                out_part(n.text);
                out("<br></font>");
            },
        .action = "board.cgi",
        .hidden = {},
        .controls =
            [reload] {
                if (reload) {
                    out("         <a href=\"board.cgi\">\n"
                        "        <font color=\"Red\"><b>ReLoad</a>");
                } else {
                    out("        <a href=\"javascript:self.close()\">\n"
                        "        <font color=\"Red\"><b>Close</a>");
                }
                out("            </font>\n");
            },
        .after_form = {},
        .bottom = "\n"
                  "            <p align=\"center\">\n"
                  " <a href='javascript:history.back()'>\n"
                  "            <font face=\"굴림\" size=\"2\" color=\"white\">\n"
                  "BACK"
                  "            </font>\n"
                  " </a>\n"
                  "        ",
    });
}

}  // namespace

// Every kind has its case and there is no default, so a compiler can warn when a new kind is not
// handled here.
void print_notice(const notice& n) {
    switch (n.kind) {
        case notice_kind::warning:
        case notice_kind::notice:
        case notice_kind::headed:
            out_notice_box(n);
            return;
        case notice_kind::program_name:
            out("<br><br>");
            out(" CGI의 실행파일이름이 잘못 되었습니다. <br>\n");
            out(" 확장자구분을 할수 없습니다<br>\n");
            out_part(n.text);
            return;
        // This kind prints a whole document from its opening tag on, while the upload kinds below
        // only finish one already begun.
        case notice_kind::form_error:
            out("<html>\n");
            out("<body bgcolor=white>\n\n");
            out("  <font color=red size=6><B>Error !!!</B></font><br><br>\n\n");
            out("  <font size=3><b><i>");
            out_part(n.text);
            out("</i></b></font><br><br>\n\n");
            out("  <center><font size=2>\n");
            out("    <a href='javascript:history.back()'>BACK</a><p>\n");
            out("  </font></center>\n\n");
            out("</body>\n");
            out("</html>\n");
            return;
        // The text stands between script tags, so it has to be JavaScript statements here, not
        // HTML.
        case notice_kind::upload_alert:
            out("<script>\n");
            out_part(n.text);
            out("</script>\n");
            out("</head></html>\n");
            return;
        case notice_kind::upload_done:
            out_part(n.text);
            out("</head></html>\n");
            return;
        // The head is closed before the text, so the error line falls into the body.
        case notice_kind::upload_failure:
            out("</HEAD>\n");
            out_part(n.text);
            out("</HTML>\n");
            return;
    }
}

void print_notice(std::string_view heading, std::string_view text, notice_link link) {
    print_notice({.kind = notice_kind::headed, .text = text, .heading = heading, .link = link});
}

// Heading and link keep their defaults: a warning gets its fixed heading and the Close link, while
// a headed kind passed this way would show an empty heading.
void print_notice(notice_kind kind, std::string_view text) { print_notice({.kind = kind, .text = text}); }

// The notice must be printed first, since end_request does not come back.
void end_with_notice(const notice& n) {
    print_notice(n);
    end_request(n.kind == notice_kind::form_error ? 1 : 0);
}

// The braces build a notice, which selects the overload above, so this does not call itself.
void end_with_notice(std::string_view heading, std::string_view text, notice_link link) {
    end_with_notice({.kind = notice_kind::headed, .text = text, .heading = heading, .link = link});
}

void end_with_notice(notice_kind kind, std::string_view text) { end_with_notice({.kind = kind, .text = text}); }

// When nothing was being saved the text is empty, and out_part then adds nothing after the two
// fixed lines.
void end_with_program_name_error(bool saving) {
    end_with_notice(notice_kind::program_name, saving ? " 저장 할수 없습니다.<br>\n" : "");
}

// The banner is a single HTML comment that browsers do not show; a comment end inside its text
// would spill the rest onto the page.
void board_banner() {
    out("<!------------------------------------------------------------- \n"
        "     Web Bulletin Board CGI  version 0.1\n"
        "     Technical contact : webmaster of this site\n"
        "     Distribution : see the README of the source package\n"
        "     Credits : written by the board team with thanks to every tester\n"
        "     (c) 2026 board team\n"
        "--------------------------------------------------------------->\n");
}
