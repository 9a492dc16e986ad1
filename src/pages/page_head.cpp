/*
 * Writes the opening of a page and leaves the head element open, so the caller can add styles and
 * scripts before closing it.
 */
#include "pages/page_head.hpp"

#include "base/html.hpp"
#include "base/out.hpp"
#include "base/text.hpp"
#include "settings/served_board.hpp"

void out_charset_line() { out("<META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=euc-kr\">\n"); }

void out_title() {
    out("<TITLE> ");
    out_html(field_text(board.topname));
    out(" </TITLE>\n");
}

void out_page_head() {
    out("<HTML><HEAD>\n");
    out_charset_line();
    out_title();
}
