// The message store: posting, counting, search, paging, read counts,
// deletion and editing of one board's index and body files.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "store/list_rec.hpp"

class index_reader;
struct index_identity;

// Search types chosen by `keyfield`.
enum search_type { search_none = 0, search_subject = 1, search_content = 2, search_writer = 3,
                   search_email = 4, search_num = 5 };

// The search key that means "no search".
inline constexpr std::string_view kNoIndex = "NOINDEX";

// The list of one request: its walk of the index and the descriptor that
// one step hands to the next (store/store_state.hpp). The request context
// owns it (store_state().list); the dispatch passes it to every step.
struct message_list;

// Counts the records of the index and starts a new list: the questions
// that follow (count_list_pages, list_page_start) share one walk of the
// index, remembered in `list` until the next count or the next change made
// through the store. The descriptor it counts through (one a writer of this
// request left in `list`, or a new one) stays in `list` for the walk or the
// read page.
int count_index_records(message_list& list);
// -1 when the list cannot be answered: list_walk_status() says why.
int count_list_pages(message_list& list, std::string_view key, int type, int count);
int list_page_start(message_list& list, std::string_view key, int type, int count, int page);
enum class list_status { ok, no_index, key_refused };
// What the last count_list_pages() or list_page_start() found.
list_status list_walk_status(const message_list& list);
// A search key is text up to its first NUL byte; one shorter than two
// bytes is refused by the first record that is compared with it.
bool search_key_too_short(std::string_view key);
// True when the text (up to its first NUL byte) holds the key: a
// case-sensitive byte match.
bool text_contains(std::string_view key, std::string_view text);
// True when a piece of body file `number` holds the key (pieces as a line
// reader with a 128-byte buffer yields them).
bool body_contains(std::string_view key, int number);
// The same, with the body directory open at dir_fd (for many bodies).
bool body_contains_at(int dir_fd, std::string_view key, int number);
// The row rule of the message list: threading, deletion, search.
enum class row_check { row, no_row, key_refused };
row_check check_list_row(const list_rec& rec, std::string_view key, int type);
bool is_list_row(const list_rec& rec, std::string_view key, int type);
// Forgets the list's walk and its descriptor (every writer does first:
// the walk's shared lock would hold the writer off).
void list_walk_forget(message_list& list);
// Lets go of the index's shared lock that the walk holds from the first
// question of a list until out_list_rows has printed its rows.
void list_walk_release(message_list& list);
// True while the walk holds the index's shared lock.
bool list_walk_locked(const message_list& list);
// Lets idx read the list's rows through the descriptor of the index at
// path that the walk holds open (and may hold locked); false when the walk
// has none for that path. The descriptor stays the walk's.
bool list_walk_lend(const message_list& list, index_reader& idx, const std::string& path);
// The descriptor of the index at path that the list holds (left by a
// writer or by the count), handed over to the caller, who closes it, with
// the file's state that the writer or the count found (when id is given:
// its size stays -1 when unknown); -1 when there is none (the state may
// still be known: a writer that closed the file leaves it).
int take_list_index(message_list& list, const std::string& path, index_identity* id);
// The record at pos that a writer of this request left with the
// descriptor, until it is taken; false when there is none.
bool take_written_record(message_list& list, int64_t pos, list_rec& rec);

// What a posting, a deletion or an edit came to. The store never prints:
// the dispatch shows the page that fits.
enum class store_status {
    done,            // stored (or, for a deletion, nothing to do); the request goes on
    no_index,        // the index file cannot be opened or written
    no_message,      // no live record has the number
    wrong_password,  // the typed password is not the message's (nor an administrator's)
    bad_data_path,   // a sub-board's data directory is not there
    create_failed,   // a directory cannot be made (`path`)
    save_failed,     // a file cannot be written (`path`)
    html_refused,    // a subject with HTML on a board that forbids it
    email_refused,   // an e-mail address without its marks on a board that checks them
};
struct store_result {
    store_result(store_status s = store_status::done, int n = 0, std::string p = {})
        : status(s), number(n), path(std::move(p)) {}
    store_status status;
    int number;        // the message stored
    std::string path;  // the file or directory a failure concerns
    list_rec rec{};    // the record whose deletion was refused
};

int html_check(std::string_view text);
int email_check(std::string_view text);

// Stores a new message (a reply when `answer` names its thread). The
// descriptor written through stays in `list` for the list page that
// follows.
store_result store_message(message_list& list, const std::string& subject, const std::string& writer,
                           const std::string& email, const std::string& homepage, const std::string& file,
                           int file_length, const std::string& content, const std::string& pwd, int answer,
                           const std::string& bgfile, int bgfile_length, int repeat);

// Counts one more reading of message `number`: 0, or -1 when the index
// cannot be written. The descriptor and the record written stay in `list`
// for the read page that follows.
int add_read_count(message_list& list, int number);
// main_pw and board_pw are stored digests; typed is the password as typed.
// no_index, no_message, wrong_password (with the record) or done.
store_result delete_message(message_list& list, const std::string& main_pw, const std::string& board_pw,
                            const std::string& typed, int number);
// Replaces the body of message `number` under its password (or an
// administrator's): no_index, wrong_password, save_failed or done.
store_result save_message_body(message_list& list, int number, const std::string& typed, const std::string& content);
