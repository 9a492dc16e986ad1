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

// count_data() also starts a new list: total_page() and page_num_rtn()
// share one walk of the index per list, remembered until the next
// count_data() or the next change made through the store.
int count_data();
// -1 when the list cannot be answered: list_walk_status() says why.
int total_page(std::string_view key, int type, int count);
int page_num_rtn(std::string_view key, int type, int count, int page);
enum class list_status { ok, no_index, key_refused };
// What the last total_page() or page_num_rtn() found.
list_status list_walk_status();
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
// Forgets the remembered walk of the list.
void list_walk_forget();
// Lets go of the index's shared lock that the remembered walk holds from
// the first question of a list until data_prt has printed its rows.
void list_walk_release();
// True while the remembered walk holds the index's shared lock.
bool list_walk_locked();
// The descriptor of the index at path through which count_data() sized
// it, handed over to the caller (who closes it), and the file's state that
// count_data() found (when id is given: its size stays -1 when unknown);
// -1 when there is none.
int take_counted_index(const std::string& path, index_identity* id);
// Keeps a descriptor of the index at path (open for reading at least) for
// the next count_data() of this request, which owns it from then on. `rec`,
// when given, is the record at `pos` as this request just wrote it.
void keep_index_descriptor(const std::string& path, int fd, const list_rec* rec = nullptr, int64_t pos = 0);
// The record at pos that came with the kept descriptor, until the next
// write of this request or until it is taken; false when there is none.
bool take_written_record(int64_t pos, list_rec& rec);
// Lets idx read the list's rows through the descriptor of the index at
// path that the remembered walk holds open (and may hold locked); false
// when the walk has none for that path. The descriptor stays the walk's.
bool list_walk_lend(index_reader& idx, const std::string& path);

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

store_result write_data(const std::string& subject, const std::string& writer, const std::string& email,
                        const std::string& homepage, const std::string& file, int file_length,
                        const std::string& content, const std::string& pwd, int answer, const std::string& bgfile,
                        int bgfile_length, int repeat);

int read_count_plus(int number);
// main_pw and board_pw are stored digests; typed is the password as typed.
// no_index, no_message, wrong_password (with the record) or done.
store_result delete_data(const std::string& main_pw, const std::string& board_pw, const std::string& typed,
                         int number);
// no_index, wrong_password, save_failed or done.
store_result chg_msg_save(int number, const std::string& typed, const std::string& content);
