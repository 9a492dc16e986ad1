// The read page: finding the message to show (show_live_message) and printing
// it (out_read_page), and the pieces the edit page shares with it.
#include <string>
#include <vector>

#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "pages/notice.hpp"
#include "pages/page_parts.hpp"
#include "pages/pages.hpp"
#include "settings/served_board.hpp"
#include "store/index_file.hpp"
#include "store/store.hpp"

namespace pages {

// Prints the page's script and then closes the head, so the caller must have an open head before
// this and print the body tag after it. The feature list goes unescaped into a double-quoted
// script string and must hold no double quote itself.
void out_message_script(const char* makewin3_features) {
    out("<script language=\"javascript\">\n"
        "<!--\n"
        "function closeWin(form)\n"
        "{\n"
        "    window.close();\n"
        "}\n"
        "function makeWin3(url)\n"
        "{\n");
    outf("    newWin = window.open(url, 'EntranceTest', \"%s\");\n", makewin3_features);
    out("    if (newWin != null) newWin.opener=self;\n"
        "}\n"
        "function send(url2)\n"
        "{\n"
        "    location.href = url2;\n"
        "}\n"
        "//-->\n"
        "</script>\n"
        "</head>\n");
}

// The pieces of these pages go straight into the response: a settings
// field escaped as it is written (as escaped_field gives it), numbers as
// "%d" prints them.
template <size_t N>
void out_field(const char (&f)[N]) {
    out_attr(field_text(f));
}

// Only the background colour comes from the settings; it is escaped on its way into the attribute.
void out_message_body_tag() {
    out("<body bgcolor=\"");
    out_field(board.allbgcolor);
    out("\" text=\"black\" link=\"blue\" vlink=\"purple\" alink=\"red\">");
}

// The label is written as it is, because callers pass markup in it: the "&nbsp;" in front of a
// title would show as text if it were escaped. A caller that puts stored text into a label has to
// escape it first.
void out_title_bar(std::string_view label, int read_count) {
    out("\n<div align=\"center\"><table border=\"0\" cellpadding=\"");
    out_int(board.read_cellpad);
    out("\" cellspacing=\"");
    out_int(board.read_cellspac);
    out("\" width=\"550\">\n"
        "    <tr>\n"
        "        <td width=\"458\"><p><font size=\"");
    out_int(board.read_firsttop_size);
    out("\" color=\"");
    out_field(board.read_firsttop_color);
    out("\">");
    out(label);
    out("</font></td>\n"
        "        <td width=\"87\" align=\"center\"><p><font size=\"");
    out_int(board.read_firsttop_size);
    out("\" color=\"");
    out_field(board.read_firsttop_color);
    out("\">조회: ");
    out_int(read_count);
    out("</font></td>\n"
        "    </tr>\n"
        "</table></div>\n");
}

// Leaves the table open and starts no row. The caller prints its own "<tr>", and
// out_date_file_homepage_rows closes the table. The one-pixel cell spacing lets this background
// colour show between the cells, which have their own colours, and so draws the lines.
void out_header_table_start() {
    out("<div align=\"center\"><table border=\"0\" cellpadding=\"2\" cellspacing=\"1\" width=\"550\" bgcolor=\"");
    out_field(board.read_linebgcolor);
    out("\">\n");
}

// Prints a whole cell, closed again. The label goes out unescaped.
void out_label_cell(const char* label) {
    out("        <td width=\"100\" align=\"center\" bgcolor=\"");
    out_field(board.one_read_word_background_color);
    out("\"><p><font size=\"");
    out_int(board.read_word_size);
    out("\" color=\"");
    out_field(board.read_subject_color);
    out("\">");
    out(label);
    out("</font></td>\n");
}

// Opens a value cell and its font tag, and out_value_cell_end must follow the content. A width or
// colspan of 0 leaves that attribute out: (200, 0) gives width="200" alone, while (0, 3) gives
// colspan="3" alone, which lets the subject span the three columns beside its label.
void out_value_cell_start(int width, int colspan) {
    out("        <td");
    if (width > 0) {
        out(" width=\"");
        out_int(width);
        out("\"");
    }
    if (colspan > 0) {
        out(" colspan=\"");
        out_int(colspan);
        out("\"");
    }
    out(" bgcolor=\"");
    out_field(board.read_word_background_color);
    out("\"><p><font size=\"");
    out_int(board.read_word_size);
    out("\" color=\"");
    out_field(board.read_word_color);
    out("\">");
}

void out_value_cell_end() { out("</font></td>\n"); }

// Begins in the middle of a row: the caller has opened the "<tr>" and printed the first label and
// value. This adds the date as the second pair, ends that row, prints the row of attachment and
// homepage, and closes the table that out_header_table_start opened.
void out_date_file_homepage_rows(const list_rec& rec, std::string_view file, int file_length,
                                 std::string_view homepage, bool new_window) {
    out_label_cell("글올린날짜");
    out_value_cell_start(200, 0);
    out_date(rec);
    out(" ");
    out_value_cell_end();
    out("    </tr>\n");

    out("    <tr>\n");
    out_label_cell("첨부화일");
    out_value_cell_start(200, 0);
    out_attachment(file, file_length);
    out_value_cell_end();
    out_label_cell("홈페이지");
    out_value_cell_start(200, 0);
    out_homepage(homepage, new_window);
    out_value_cell_end();
    out("    </tr>\n");
    out("</table></div>\n");
}

void out_spacer_table() {
    out("<div align=\"center\"><table border=\"0\" cellpadding=\"6\" cellspacing=\"0\" width=\"550\" height=\"4\">\n"
        "    <tr>\n"
        "        <td width=\"537\" height=\"10\"><p><font size=\"1\">&nbsp;</font></td>\n"
        "    </tr>\n"
        "</table></div>\n");
}

// Leaves the row, the cell, the form and the font tag open. The caller closes the font, the form
// and the cell after its content, and out_body_table_end closes the row and the table.
void out_body_table_start() {
    out("<div align=\"center\"><table border=\"0\" cellspacing=\"0\" width=\"550\" bgcolor=\"");
    out_field(board.read_linebgcolor);
    out("\">\n"
        "    <tr>\n"
        "        <td width=\"521\" valign=\"top\" bgcolor=\"white\">\n"
        "<form name=\"form\" method=\"post\">\n");
    out_hidden_db();
    out("<font size=\"");
    out_int(board.read_word_size);
    out("\" color=\"");
    out_field(board.read_word_color);
    out("\">\n");
}

void out_body_table_end() {
    out("    </tr>\n"
        "</table></div>\n");
}

// Prints the message body in a text area. The name is written unescaped, so it has to be a plain
// word chosen by the caller; the stored body is escaped.
void out_body_textarea(std::string_view name, const list_rec& rec) {
    out("<p><textarea name=\"");
    out(name);
    out("\" rows=\"15\" cols=\"75\"");
    // A stored length of 1 or less counts as having no background picture.
    if (rec.bgfile_length > 1) {
        out(" style=\"background-image:url('");
        out(css_file_address(field_text(rec.bgfile)));
        // With repeat 0 the picture is drawn once in the centre. Any other value names no repeat
        // rule, and the CSS default then tiles it. Both endings also close the url and the style
        // attribute opened above.
        out(rec.repeat == 0 ? "'); background-repeat:no-repeat; background-position:50% 50%;\"" : "');\"");
    }
    out(">");
    std::string text;
    if (read_body_file(body_path(rec.number), text)) {
        // Each line as stored, escaped, and a "\n" after it: the text
        // escaped whole, its line ends kept (escaping leaves them, and no
        // character reference spans one), and a "\n" after a last line
        // that has none.
        out_html(text);
        if (!text.empty() && text.back() != '\n') out("\n");
    } else {
        out(kNoBody);
    }
    out("</textarea>");
}

}  // namespace pages

namespace {

// Starts with the quote that ends the href, so a caller must stop inside that attribute, as both
// button functions below do.
void out_button_image(const char* image) {
    out("\"><img src=\"");
    out(image);
    out("\" width=\"40\" height=\"40\" border=\"0\"></a>\n");
}

// The href is written as given, so a caller escapes an address that needs it, as out_buttons does
// with the home address.
void out_button(std::string_view href, const char* image) {
    out("        <a href=\"");
    out(href);
    out_button_image(image);
}

// A button whose link calls the program: `before`, then
// "%s?db=%s&%s=%d" (runfile, the sub-board as db, what, value), then
// `after`, written straight into the page.
void out_program_button(std::string_view before, std::string_view db, const char* what, int value,
                        std::string_view after, const char* image) {
    // For a reply to message 12, the `before` and `after` parts wrap the address into a script
    // call: javascript:makeWin3('...?db=...&anwboard=12'), which opens the form in the window set
    // up by out_message_script.
    out("        <a href=\"");
    out(before);
    out(runfile);
    out("?db=");
    out(db);
    out("&");
    out(what);
    out("=");
    out_int(value);
    out(after);
    out_button_image(image);
}

void out_buttons(int number, int answer, int page, int count) {
    const std::string db = pages::db_query();
    out("<div align=\"center\"><table border=\"0\" cellpadding=\"6\" cellspacing=\"0\" width=\"550\">\n"
        "    <tr>\n"
        "        <td width=\"384\" align=\"left\"><p>\n");
    // Where link_newscreen is 1 there is no home button, and the list button further down closes
    // the window instead of loading a list page.
    if (board.link_newscreen == 0) out_button(attr_escape(pages::home_address()), "ICON/home.gif");
    out_program_button("", db, "delete", number, "", "ICON/delete.gif");
    out_program_button("", db, "editmsg", number, "", "ICON/change.gif");
    // A message that is itself a reply has an answer above 0 and gets no reply button.
    if (answer <= 0) out_program_button("javascript:makeWin3('", db, "anwboard", number, "')", "ICON/rewrite.gif");
    out_program_button("", db, "page", page, "&wboard=1", "ICON/writer.gif");
    out("        </td>\n"
        "        <td width=\"141\" height=\"32\" align=\"left\"><p>\n");
    if (number - 1 > 1) out_program_button("", db, "rboard", number - 1, "&backread=0", "ICON/backmsg.gif");
    if (number <= count) out_program_button("", db, "rboard", number + 1, "&nextread=0", "ICON/nextmsg.gif");
    if (board.link_newscreen == 1)
        out_button("javascript:self.close()", "ICON/list.gif");
    else
        out_program_button("", db, "page", page, "", "ICON/list.gif");
    out("        </td>\n"
        "    </tr>\n");
    out("    <tr>\n"
        "        <td colspan=\"2\" align=\"center\"><p><font face=\"굴림\" size=\"2\" color=\"navy\">");
    pages::out_credit();
    out("</font></td>\n"
        "    </tr>\n"
        "</table></div>\n");
}

}  // namespace

// Expects a live record, which show_live_message has found, and a head that is already open; it
// prints everything from the script to the closing html tag. The page and count arguments serve
// only the buttons.
void out_read_page(const list_rec& rec, int page, int count) {
    using namespace pages;
    const std::string_view writer = field_text(rec.writer), email = field_text(rec.email), file = field_text(rec.file),
                           homepage = field_text(rec.homepage), subject = field_text(rec.subject);
    const int file_length = rec.file_length, read_count = rec.read_count, number = rec.number,
              answer = rec.answer;
    out_message_script("width=620,height=480,scrollbars=no,resizable=1");
    out_message_body_tag();
    // A reply is titled with the number of the message it answers, not its own: number 8 with
    // answer 5 shows 5.
    if (answer > 0)
        out_title_bar("&nbsp;" + std::to_string(answer) + " 번글의 의견달기", read_count);
    else
        out_title_bar("&nbsp;" + std::to_string(number) + " 번글", read_count);

    out_header_table_start();
    out("    <tr>\n");
    out_label_cell("제목");
    out_value_cell_start(0, 3);
    if (board.htmlaccept == 1) {
        out_linked_text(subject);
    } else {
        out_subject(subject);
        out(" ");
    }
    out_value_cell_end();
    out("    </tr>\n");

    out("    <tr>\n");
    out_label_cell("글쓴이");
    out_value_cell_start(200, 0);
    out("<a href=\"mailto:");
    out_attr(email);
    out("\">");
    std::string shown = std::string(email);
    if (shown.size() < 10) shown.resize(10, ' ');
    shown += "(";
    shown += writer;
    if (writer.size() < 10) shown.append(10 - writer.size(), ' ');
    shown += ")";
    out_html(shown);
    out("</a>");
    out_value_cell_end();
    out_date_file_homepage_rows(rec, file, file_length, homepage, true);

    out_spacer_table();

    out_body_table_start();
    out_body_textarea("read", rec);
    // Closes what out_body_table_start left open, innermost first, before the row and the table
    // end.
    out("</font></form></td>\n");
    out_body_table_end();

    out_buttons(number, answer, page, count);
    out("</body>\n"
        "</html>\n");
}

// Shows the message at the given position, or the nearest live one in the given direction; a
// record is live when its number is above 0. Returns 0 once the page is printed, and -1, with no
// page printed, when the index can't be had.
int show_live_message(message_list& list, int number, int page, read_direction direction, int count) {
    index_reader idx;
    const std::string path = index_path();
    index_identity counted;
    const int fd = take_list_index(list, path, &counted);
    list_rec rec;
    // The read count of this request wrote the live record at the position
    // where the walk starts, and left the count with the file's state: the
    // walk ends there at once, and the index is not read again.
    if (fd < 0 && counted.size >= 0 && number >= 1 && number <= records_in(counted.size) &&
        take_written_record(list, number, rec) && rec.number > 0) {
        out_read_page(rec, page, count);
        return 0;
    }
    // The descriptor taken from the list is tried first, with the identity only when its size is
    // known (0 or more). The path is opened only if that fails.
    if (!idx.adopt(fd, counted.size >= 0 ? &counted : nullptr) && !idx.open(path)) return -1;
    constexpr int kWalkLimit = 100;  // positions examined before giving up
    bool found = false;
    // Wider than int, so stepping forwards from a number near the int limit can't overflow. The
    // cast back happens only after the position is known to lie within the index.
    long long pos = number;
    // A number below 1 skips the loop and ends in the notice. Positions past the end are passed
    // over but still use up the limit: with 40 records, walking backwards from 45 skips 45 to 41
    // and then reads 40.
    for (int examined = 0; examined < kWalkLimit && pos >= 1; ++examined) {
        // The record this request's read count just wrote is not read again.
        if (pos <= idx.count() && (take_written_record(list, pos, rec) || idx.read(static_cast<int>(pos), rec)) &&
            rec.number > 0) {
            found = true;
            break;
        }
        pos += direction == read_direction::forwards ? 1 : -1;
    }
    idx.close();
    // The lines after this rely on end_with_notice not returning, since rec holds no live record
    // here.
    if (!found) end_with_notice(notice_kind::notice, "내용이 없습니다.");
    out_read_page(rec, page, count);
    return 0;
}
