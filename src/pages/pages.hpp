// Page printers of the visitor's pages. Each continues the page head that
// the request entry has opened and closes the document itself.
#pragma once
#include <string>
#include <string_view>

#include "store/list_rec.hpp"

struct message_list;  // the request's list (store/store.hpp)

// List page (list_page.cpp, list_rows.cpp): the top (title, search and
// column heads), the rows of the page, the bottom (page links and buttons),
// and the icon of a row's attachment.
void out_list_top(std::string_view key, int page_shown, int pages, int type);
int out_list_rows(message_list& list, std::string_view key, int type, int start, int count);
void out_list_bottom(int page, int pages, std::string_view keyfield, std::string_view key);
void out_file_icon(std::string_view name, int length);

// Link filter (text_filters.cpp): the text escaped, its "www." addresses linked,
// then "\n".
void out_linked_text(std::string_view text);

// Read page (read_page.cpp). From a deleted message the page goes on to the
// nearest live one in the direction the reader was paging; the index is
// read through the descriptor that `list` holds, when it holds one.
enum class read_direction { none = 0, backwards = 1, forwards = 2 };
int show_live_message(message_list& list, int number, int page, read_direction direction, int count);
void out_read_page(const list_rec& rec, int page, int count);

// Write and reply form (write_form.cpp): mode is the number of the message
// replied to, 0 for a new message, or kAdministratorForm.
inline constexpr int kAdministratorForm = -100;
void out_write_form(std::string_view title, int mode, int page);

// Delete and edit pages (delete_page.cpp, edit_page.cpp)
// The delete box asks for the message's password; after a wrong one it is
// shown again with an alert.
enum class delete_box_kind { confirm, wrong_password };
// The show_ finders look the live message up by its number and print its
// page: -1 when the index cannot be opened, otherwise 0 (nothing printed
// when no live message has the number). The edit page ends the request.
int show_delete_box(int number);
void out_delete_box(const list_rec& rec, delete_box_kind kind);
int show_edit_page(int number);
[[noreturn]] void out_edit_page(const list_rec& rec);

// Password prompts (password_prompts.cpp): the settings login, the login
// to an administrator-only board's write form, and the main board's
// password for a new sub-board.
void out_settings_login_prompt();
void out_write_form_login_prompt();
void out_sub_board_creation_prompt(std::string_view name);

// Colour picker (colour_picker.cpp)
void out_colour_picker();
