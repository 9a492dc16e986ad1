// The edit page: its finder (show_edit_page) and printer (out_edit_page), which
// posts the new body back with the message's password.
#include <string>
#include <vector>

#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "settings/served_board.hpp"
#include "store/index_file.hpp"

// Prints the page from top to bottom in one pass, so the order of the calls is the order of the
// markup. The closing form tag near the end has no opening tag in this function; a form must
// already be open by then.
void out_edit_page(const list_rec& rec) {
    using namespace pages;
    const std::string_view writer = field_text(rec.writer), file = field_text(rec.file),
                           homepage = field_text(rec.homepage), subject = field_text(rec.subject);
    const int file_length = rec.file_length, read_count = rec.read_count, number = rec.number;
    out_message_script("width=620,height=450,scrollbars=yes,resizable=1");
    out_message_body_tag();
    out_title_bar("&nbsp;" + std::to_string(number) + " 번글", read_count);

    out_header_table_start();
    out("    <tr>\n");
    out_label_cell("제목");
    out_value_cell_start(0, 3);
    out_subject(subject);
    // Only the white space after the subject depends on the setting: a line break when htmlaccept
    // is 1, a space otherwise.
    out(board.htmlaccept == 1 ? "\n" : " ");
    out_value_cell_end();
    out("    </tr>\n");

    out("    <tr>\n");
    out_label_cell("글쓴이");
    out_value_cell_start(200, 0);
    out_html(writer);
    out_value_cell_end();
    // The table row opened for the writer is not closed here, so this call carries on from inside
    // that row.
    out_date_file_homepage_rows(rec, file, file_length, homepage, board.link_newscreen == 1);

    out_spacer_table();

    out_body_table_start();
    // Names the message to change when the form is posted, next to the content and changepasswd
    // fields.
    outf("<input type=\"hidden\" name=\"changenumber\" value=\"%d\">\n", number);
    out_body_textarea("content", rec);
    out("</font></td>\n");
    out_body_table_end();

    out("<div align=\"center\"><table border=\"0\" cellpadding=\"6\" cellspacing=\"0\" width=\"550\">\n"
        "    <tr>\n"
        "        <td width=\"384\" align=\"left\"><p><font size=\"2\" color=\"black\">※ 비밀번호를 입력 하세요 </font>"
        "<input type=\"password\" name=\"changepasswd\">\n"
        "        <input type=\"submit\" name=\"보냄\" value=\"보냄\">\n"
        "        <p><font size=\"2\" color=\"black\">내용을 수정하십시요(비밀번호가 맞으면 등록됩니다)</font></td>\n"
        "    </tr>\n"
        "</table></div>\n"
        "</form>\n"
        "</body>\n"
        "</html>\n");
    end_request(0);
}

int show_edit_page(int number) {
    list_rec rec;
    // A negative result becomes -1. Zero prints nothing and returns 0, just as a printed page
    // would.
    const int found = pages::find_message(number, rec);
    if (found < 0) return -1;
    if (found > 0) out_edit_page(rec);
    return 0;
}
