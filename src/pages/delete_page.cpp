// The delete confirmation box: its finder (show_delete_box) and printer
// (out_delete_box), which the deletion also shows again after a wrong password.
#include <string>

#include "base/out.hpp"
#include "base/text.hpp"
#include "pages/notice.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "settings/served_board.hpp"
#include "store/index_file.hpp"

namespace {
constexpr const char* kBorderStyle = "border-width:1pt; border-color:black; border-style:solid;";
}  // namespace

// Prints from a record that was already found, so it does no lookup and has no failure result. The
// message and control pieces are lambdas that capture rec and number by reference, so they may be
// run only while this call lasts.
void out_delete_box(const list_rec& rec, delete_box_kind kind) {
    const int number = rec.number;
    out_box({
        .notice_frame = false,
        .heading = "Warning",
        .message =
            [&] {
                out("        <font face=\"굴림\" size=\"2\">제목 [");
                pages::out_subject(field_text(rec.subject));
                outf("]<br> %d번 글을 삭제합니다.<br></font>", number);
            },
        .action = runfile,
        .hidden = pages::out_hidden_db,
        .controls =
            [&] {
                outf("            <input type=\"password\" name=\"msgpasswd\" size=\"14\" style=\"%s\">\n",
                     kBorderStyle);
                // The form posts to the program's bare address, so the message number travels
                // beside the password: message 12 gives name="delete" value="12".
                outf("            <input type=\"hidden\" name=\"delete\" value=\"%d\">\n", number);
                outf("            <font face=\"굴림\" size=\"2\"><input type=\"submit\" name=\"name\" value=\"DEL\" "
                     "style=\"%s\"></font><br>\n",
                     kBorderStyle);
            },
        .after_form = kind == delete_box_kind::wrong_password
                          ? "            <script language=\"javascript\"> alert('비밀번호가 틀립니다'); </script>\n"
                          : "",
        .bottom = "<p align=\"center\">\n"
                  "        <a href=\"javascript:history.back()\"><font face=\"굴림\" size=\"2\" "
                  "color=\"white\">BACK</font></a>",
    });
}

int show_delete_box(int number) {
    list_rec rec;
    // The result has three cases: a negative one is passed on as -1, a positive one prints the
    // box, and zero prints nothing yet still returns 0. A return of 0 therefore does not prove
    // that a box was shown.
    const int found = pages::find_message(number, rec);
    if (found < 0) return -1;
    if (found > 0) out_delete_box(rec, delete_box_kind::confirm);
    return 0;
}
