// Small pieces shared by the visitor's pages: the credit line, the date
// text, addresses of uploaded files, the sub-board name in links, the
// escaping of stored texts and the reading of body files.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "settings/served_board.hpp"
#include "store/body_file.hpp"
#include "store/index_file.hpp"
#include "store/list_rec.hpp"

namespace pages {

// A settings text field for outf, escaped so that it can stand in an
// attribute or as text (the field may fill its array without a NUL).
template <size_t N>
inline std::string escaped_field(const char (&f)[N]) {
    return attr_escape(field_text(f));
}

// A web address that a page may link: its scheme is http, https or ftp (in
// any case) and a host follows the "//". Anything else is shown as text.
inline bool web_link(std::string_view s) {
    auto scheme = [s](std::string_view name) {
        if (s.size() < name.size() + 3) return false;
        for (size_t i = 0; i < name.size(); ++i) {
            char c = s[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != name[i]) return false;
        }
        return s.substr(name.size(), 3) == "://";
    };
    size_t host = 0;
    for (std::string_view name : {"http", "https", "ftp"})
        if (scheme(name)) host = name.size() + 3;
    if (host == 0) return false;
    const size_t end = s.find_first_of("/?#", host);
    const std::string_view h = s.substr(host, end == std::string_view::npos ? std::string_view::npos : end - host);
    if (h.empty()) return false;
    for (char c : h)
        if (static_cast<unsigned char>(c) <= 0x20) return false;
    return true;
}

// The address of the board's own home page (`adminhomepage`) when it holds
// a host, otherwise the list: the target of the credit line and the home
// button, which would otherwise lead nowhere.
inline std::string home_address() {
    const std::string_view home = field_text(board.adminhomepage);
    if (web_link(home)) return std::string(home);
    return runfile + "?db=" + url_encode(dbname);
}

// The credit line printed at the foot of the list, read and write pages.
inline void out_credit() {
    out("<a href=\"");
    out_attr(home_address());
    out("\" target=\"_blank\"><img src=\"ICON/credit.gif\" width=\"25\" height=\"15\" "
        "border=\"0\" alt=\"board\"></a> Web Board 0.1");
}

// "YYYY-MM-DD" from the stored date; the stored year is years since 1900.
inline std::string date_text(const list_rec& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(r.year) + 1900, r.month, r.day);
    return buf;
}

// The sub-board name as a query-string value.
inline std::string db_query() { return url_encode(dbname); }

// The web address of an uploaded file, relative to the program's
// directory: a sub-board (whatever its name's length) keeps its files under
// its own directory.
inline std::string upload_address(std::string_view name, std::string (*encode)(std::string_view)) {
    std::string a;
    if (!dbname.empty()) a = encode(dbname) + "/";
    a += "FileBank/";
    a += encode(name);
    return a;
}
inline std::string file_address(std::string_view name) { return upload_address(name, path_encode); }

// The hidden `db` input of the forms, for a sub-board name longer than 1 byte.
inline void out_hidden_db() {
    if (dbname.size() > 1) {
        out("<input type=\"hidden\" name=\"db\" value=\"");
        out_attr(dbname);
        out("\">\n");
    }
}

// The web address of an uploaded picture inside a style attribute's
// url(''): each part percent-encoded, so that nothing in a stored name can
// end the CSS string or the attribute.
inline std::string css_file_address(std::string_view name) { return upload_address(name, url_encode); }

// Writer, e-mail, homepage, file names and bodies are shown as text on
// every board: "HTML allowed" concerns subjects alone (out_subject).

// The homepage cell's content: a link when it is a web address with a
// host, the text alone otherwise; a blank follows either.
inline void out_homepage(std::string_view hp, bool new_window) {
    if (web_link(hp)) {
        out("<a href='");
        out_attr(hp);
        out(new_window ? "' target=\"_blank\">" : "'>");
        out_html(hp);
        out("</a> ");
    } else {
        out_html(hp);
        out(" ");
    }
}

// The attachment cell's content on the read and edit pages.
inline void out_attachment(std::string_view file, int file_length) {
    if (file_length > 0) {
        out("<a href='");
        out_attr(file_address(file));
        out("'>");
        out_html(file);
        outf("(%d bytes)</a>", file_length);
    } else {
        out("파일없음");
    }
}

// The finders of the delete box and the edit page: the live record with
// the number, looked up in the board's index. -1 when the index cannot be
// opened, 0 when no live record has the number, 1 with the record in rec.
inline int find_message(int number, list_rec& rec) {
    index_reader idx;
    if (!idx.open(index_path())) return -1;
    if (number <= 0) return 0;
    const int pos = idx.find_number(number);
    return pos > 0 && idx.read(pos, rec) ? 1 : 0;
}

inline constexpr std::string_view kNoBody = "(!)내용이 저장되어 있지 않습니다.<br>\n";

// A subject on a board that accepts HTML: the formatting elements b, i, u,
// s, strike, em, strong, br and font (with a well-formed colour and size
// alone) are kept, written in lower case, and every element left open is
// closed at the end; every other tag, comment or "<" is text.
std::string subject_markup(std::string_view text);
// The subject as the board shows it: markup through subject_markup where
// the board accepts HTML (`htmlaccept` 0), otherwise text.
void out_subject(std::string_view subject);
// The stored date as a page prints it: the full year, "YYYY-MM-DD".
void out_date(const list_rec& r);

// Pieces shared by the read page and the edit page (read_page.cpp).
void out_message_script(const char* makewin3_features);
void out_message_body_tag();
void out_title_bar(std::string_view label, int read_count);
void out_header_table_start();
void out_label_cell(const char* label);
// Opens a value cell; width 0 leaves the width out, colspan 0 the span.
void out_value_cell_start(int width, int colspan);
void out_value_cell_end();
// The header table from the date cell to its end: date, attachment and
// homepage, then the table's close.
void out_date_file_homepage_rows(const list_rec& rec, std::string_view file, int file_length,
                                 std::string_view homepage, bool new_window);
void out_spacer_table();
void out_body_table_start();
void out_body_table_end();
// The text area of the message's body, named `name`: the stored lines,
// escaped, over the message's background picture if it has one, or the
// note that no body is stored.
void out_body_textarea(std::string_view name, const list_rec& rec);

}  // namespace pages
