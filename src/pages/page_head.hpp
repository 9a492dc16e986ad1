// The head that every page of an url-encoded request and of a posting
// opens with, before the page's own style, scripts and body.
#pragma once

// The charset line: the pages are EUC-KR.
void out_charset_line();
// "<TITLE> title </TITLE>" with the board's title (`topname`) escaped as
// text.
void out_title();
// "<HTML><HEAD>", the charset line and the title.
void out_page_head();
