// The notice page, which ends a request that has something to tell, and the
// start-up banner.
#pragma once
#include <string_view>

// The two headings of a notice: "경고" (warning) and "알림" (notice).
enum class notice_kind { warning, notice };
// The red link of the box: it closes the window, or (after the first
// installation) reloads the board.
enum class notice_link { close, reload };

// Prints the notice box and the end of the page. Does not end the request.
void print_notice(std::string_view title, std::string_view text, notice_link link);
void print_notice(notice_kind kind, std::string_view text);
// The notice, then the end of the request. Every page that ends a request
// with a warning or a notice goes through these.
[[noreturn]] void end_with_notice(std::string_view title, std::string_view text, notice_link link);
[[noreturn]] void end_with_notice(notice_kind kind, std::string_view text);
// A program whose name has no "." cannot name its files: this says so
// (and, when settings were being saved, that they cannot be) and ends the
// request.
[[noreturn]] void end_with_program_name_error(bool saving);
// Prints the banner comment.
void board_banner();
