// Page printers of the visitor's pages. Each continues the page head that
// the request entry has opened and closes the document itself.
#pragma once
#include <string>
#include <string_view>

#include "store/list_rec.hpp"

struct message_list;  // the request's list (store/store.hpp)

// List page (list_page.cpp, list_rows.cpp)
void top_prt(std::string_view key, int page_shown, int pages, int type);
int data_prt(message_list& list, std::string_view key, int type, int start, int count);
void end_prt(int page, int pages, std::string_view keyfield, std::string_view key);
void file_icon(std::string_view name, int length);

// Link filter (text_filters.cpp): the text escaped, its "www." addresses linked,
// then "\n".
void htmlaccept_prt(std::string_view text);

// Read page (read_page.cpp). From a deleted message the page goes on to the
// nearest live one in the direction the reader was paging; the index is
// read through the descriptor that `list` holds, when it holds one.
enum class read_direction { none = 0, backwards = 1, forwards = 2 };
int show_live_message(message_list& list, int number, int page, read_direction direction, int count);
void prt_msg(const list_rec& rec, int page, int count);

// Write and reply form (write_form.cpp): mode is the number of the message
// replied to, 0 for a new message, or kAdministratorForm.
inline constexpr int kAdministratorForm = -100;
void write_msg(std::string_view title, int mode, int page);

// Delete and edit pages (delete_page.cpp, edit_page.cpp)
// The delete box asks for the message's password; after a wrong one it is
// shown again with an alert.
enum class delete_box_kind { confirm, wrong_password };
int delete_msg_prt(int number);
void delete_msg(const list_rec& rec, delete_box_kind kind);
int read_msg_chg(int number);
[[noreturn]] void chg_msg(const list_rec& rec);

// Password prompts (password_prompts.cpp)
void passwd_prt();
void wpasswd_prt();
void add_db_passwd_prt(std::string_view name);

// Colour picker (colour_picker.cpp)
void colorcube();
