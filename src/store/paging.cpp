// Counting and paging of the message list.
//
// A list request asks for the record count, then where its page starts,
// then how many pages there are. Both answers come from the board's
// summary (store/summary.hpp) when it matches the index: without a search
// from its per-block row counts, with a search from one pass over the
// searched texts (or the body files) that marks every row in a bitmap.
// Without a usable summary one walk of the index counts the rows and notes
// the position of the first row of every page. Either result is remembered
// for the other calls of the same request (and for the rows and replies
// that the list page then prints), as long as they ask about the same
// file, key, search type, record count, rows per page and sorting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "settings/served_board.hpp"
#include "store/index_file.hpp"
#include "store/kept_map.hpp"
#include "store/search_index.hpp"
#include "store/store.hpp"
#include "store/store_state.hpp"
#include "store/summary.hpp"

namespace {

bool searching(std::string_view key, int type) {
    return type >= search_subject && type <= search_num && key != kNoIndex;
}

bool same_walk(const list_walk& w, const std::string& path, const index_identity& id, std::string_view key, int type,
               int count) {
    return w.valid && w.path == path && w.id == id && w.key == key && w.type == type && w.count == count &&
           w.cut == page_rows_minus_one && w.sort == board.sort_process;
}

bool is_row_entry(const summary_entry& e, int sort) {
    return e.number > 0 && (sort != 0 || e.answer <= 0);
}

uint32_t block_rows(const summary_block& b, int sort) { return sort == 0 ? b.starts : b.live; }

// Reads entries backwards from a position, a block at a time. No other read
// of the view may come between two calls of at().
class entry_cursor {
public:
    explicit entry_cursor(const summary_view& v) : v_(v) {}
    // The entry at pos (1..count), or nullptr when it cannot be read.
    const summary_entry* at(int64_t pos) {
        if (pos < first_ || pos >= first_ + static_cast<int64_t>(n_)) {
            // Small reads first: most lists need a few dozen entries.
            chunk_ = n_ == 0 && first_ == 0 ? kFirst : std::min(kChunk, chunk_ * 4);
            int64_t first = std::max<int64_t>(1, pos - static_cast<int64_t>(chunk_) + 1);
            n_ = static_cast<size_t>(pos - first + 1);
            first_ = first;
            data_ = v_.entries(first_, n_);
            if (!data_) {
                n_ = 0;
                return nullptr;
            }
        }
        return data_ + (pos - first_);
    }

private:
    static constexpr size_t kFirst = 64;
    static constexpr size_t kChunk = 1024;
    size_t chunk_ = kFirst;
    const summary_view& v_;
    const summary_entry* data_ = nullptr;  // the view's, until its next read
    int64_t first_ = 0;
    size_t n_ = 0;
};

// The bits set in a word. The program is built for any x86-64, where
// std::popcount is a call into the compiler's library; counted in place it
// costs a handful of instructions, and a search counts a word per 64
// records.
inline int64_t ones_in(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<int64_t>((x * 0x0101010101010101ull) >> 56);
}

bool bit(const std::vector<uint64_t>& bits, int64_t pos) {
    return (bits[static_cast<size_t>((pos - 1) / 64)] >> ((pos - 1) % 64)) & 1;
}

// The rows of an unsearched list among positions 1..last.
bool count_rows(const summary_view& v, int last, int sort, int64_t& rows) {
    if (last == v.count()) {
        rows = sort == 0 ? v.starts_total() : v.live_total();
        return true;
    }
    rows = 0;
    const int64_t full = last / kSummaryBlock;
    summary_block blk;
    for (int64_t b = full - 1; b >= 0; --b) {  // blocks are read from the top down
        if (!v.block(b, blk)) return false;
        rows += block_rows(blk, sort);
    }
    entry_cursor cur(v);
    for (int64_t pos = last; pos > full * kSummaryBlock; --pos) {  // the cursor reads backwards
        const summary_entry* e = cur.at(pos);
        if (!e) return false;
        if (is_row_entry(*e, sort)) ++rows;
    }
    return true;
}

// Position of the row that is k-th (from 0) in walking order, 0 if none.
int select_row(const list_walk& w, int64_t k) {
    if (k < 0 || k >= w.rows) return 0;
    if (w.searched) {
        for (int64_t word = (w.last - 1) / 64; word >= 0; --word) {
            uint64_t bits = w.row_bits[static_cast<size_t>(word)];
            if (word == (w.last - 1) / 64 && w.last % 64 != 0) bits &= (uint64_t{1} << (w.last % 64)) - 1;
            int64_t n = ones_in(bits);
            if (k >= n) {
                k -= n;
                continue;
            }
            for (int b = 63; b >= 0; --b)
                if ((bits >> b) & 1 && k-- == 0) return static_cast<int>(word * 64 + b + 1);
        }
        return 0;
    }
    // Whole blocks by their counts, from the top; the top block too when
    // its count covers exactly positions up to last (it ends with the
    // file). The block that holds the row is then read and counted from its
    // nearer end.
    const int64_t top = (w.last - 1) / kSummaryBlock;
    const bool top_whole = w.last % kSummaryBlock == 0 || w.last == w.view->count();
    for (int64_t b = top; b >= 0; --b) {
        const int64_t first = b * kSummaryBlock + 1;
        const int64_t last = std::min<int64_t>((b + 1) * kSummaryBlock, w.last);
        const bool counted = b < top || top_whole;
        int64_t n = 0;
        if (counted) {
            summary_block blk;
            if (!w.view->block(b, blk)) return 0;
            n = block_rows(blk, w.sort);
            if (k >= n) {
                k -= n;
                continue;
            }
        }
        const size_t size = static_cast<size_t>(last - first + 1);
        const summary_entry* entries = w.view->entries(first, size);
        if (!entries) return 0;
        if (!counted) {  // the partial top block: count its rows first
            for (size_t i = 0; i < size; ++i) n += is_row_entry(entries[i], w.sort) ? 1 : 0;
            if (k >= n) {
                k -= n;
                continue;
            }
        }
        // The row k-th from the top is (n - 1 - k)-th from the bottom.
        if (k < n / 2) {
            for (size_t i = size; i-- > 0;)
                if (is_row_entry(entries[i], w.sort) && k-- == 0) return static_cast<int>(first + static_cast<int64_t>(i));
        } else {
            int64_t j = n - 1 - k;
            for (size_t i = 0; i < size; ++i)
                if (is_row_entry(entries[i], w.sort) && j-- == 0) return static_cast<int>(first + static_cast<int64_t>(i));
        }
        return 0;  // the counts did not match the entries
    }
    return 0;
}

// Marks the rows of a searched list among positions 1..last: the rows are
// the live matches (that start a thread, when threaded).
void rows_from_matches(list_walk& w, const std::vector<uint64_t>& match, const std::vector<uint64_t>& live,
                       const std::vector<uint64_t>& head) {
    w.row_bits.assign(static_cast<size_t>((w.last + 63) / 64), 0);
    w.rows = 0;
    for (size_t i = 0; i < w.row_bits.size(); ++i) {
        uint64_t b = match[i] & live[i] & (w.sort == 0 ? head[i] : ~uint64_t{0});
        if (i + 1 == w.row_bits.size() && w.last % 64 != 0) b &= (uint64_t{1} << (w.last % 64)) - 1;
        w.row_bits[i] = b;
        w.rows += ones_in(b);
    }
}

// The reference path of a content or number search: every row's record
// tested as the row rule says (body_contains reads the body file).
bool scan_rows(list_walk& w) {
    const summary_view& v = *w.view;
    w.row_bits.assign(static_cast<size_t>((w.last + 63) / 64), 0);
    w.rows = 0;
    constexpr int64_t kChunk = 4096;
    for (int64_t first = 1; first <= w.last; first += kChunk) {
        size_t n = static_cast<size_t>(std::min<int64_t>(kChunk, w.last - first + 1));
        const summary_entry* buf = v.entries(first, n);
        if (!buf) return false;
        for (size_t i = 0; i < n; ++i) {
            const int64_t pos = first + static_cast<int64_t>(i);
            const summary_entry& e = buf[i];
            if (!is_row_entry(e, w.sort)) continue;
            bool row = false;
            if (w.type == search_num) {
                char digits[16];
                auto res = std::to_chars(digits, digits + sizeof digits, e.number);
                row = text_contains(w.key, std::string_view(digits, static_cast<size_t>(res.ptr - digits)));
            } else {
                row = body_contains(w.key, e.number);
            }
            if (row) {
                w.row_bits[static_cast<size_t>((pos - 1) / 64)] |= uint64_t{1} << ((pos - 1) % 64);
                ++w.rows;
            }
        }
    }
    return true;
}

// Starts a rebuild of the board's search index, and tells the operator's
// log when one starts (it runs detached, with no error stream of its own).
void request_search_rebuild(const list_walk& w, const std::string& dir) {
    if (search_index_request_rebuild(w.path, dir, w.view->count()))
        log_event(dbname, "search-index-rebuilding",
                  {{"file", search_index_path(w.path)}, {"records", std::to_string(w.view->count())}});
}

// Opens the board's search index for the walk; false when it does not
// match the board. Starts a rebuild of one that does not, or that has
// grown a long tail.
bool open_search_index(const list_walk& w, search_index_view& sv) {
    const std::string dir = body_dir();
    if (!sv.open(w.path, dir, w.id) || sv.image().count() != w.view->count()) {
        request_search_rebuild(w, dir);
        return false;
    }
    if (sv.image().tail_is_long()) request_search_rebuild(w, dir);
    return true;
}

// Asks the search index which records hold the key in the searched field:
// true with `match` when it can answer (exactly, or with candidates when
// `exact` comes back false).
bool search_index_matches(const list_walk& w, const search_index_view& sv, std::vector<uint64_t>& match, bool& exact,
                          bool& odd) {
    const search_field field = w.type == search_content   ? search_field_content
                               : w.type == search_subject ? search_field_subject
                               : w.type == search_writer  ? search_field_writer
                                                          : search_field_email;
    const bool found = sv.find(field, w.key, match, exact);
    odd = sv.image().odd();
    return found;
}

// What the rows of a searched list are computed from besides the search
// index: the index in the state the walk found under its lock, and the
// summary that matches it (which holds nothing but what that index holds,
// so these name its bytes); and the question itself.
void append_number(std::string& s, int64_t n) {
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, n);
    s.append(digits, res.ptr);
    s.push_back(':');
}

std::string rows_basis(const list_walk& w) {
    std::string b;
    for (int64_t n : {static_cast<int64_t>(w.id.dev), static_cast<int64_t>(w.id.ino), w.id.size, w.id.mtime_sec,
                      w.id.mtime_nsec, w.id.ctime_sec, w.id.ctime_nsec, w.view->count(), w.view->live_total(),
                      w.view->starts_total(), w.view->text_bytes(summary_subject), w.view->text_bytes(summary_writer),
                      w.view->text_bytes(summary_email)})
        append_number(b, n);
    return b;
}

std::string rows_question(const list_walk& w) {
    std::string q = "rows:";
    for (int64_t n : {static_cast<int64_t>(w.type), static_cast<int64_t>(w.sort), static_cast<int64_t>(w.last)})
        append_number(q, n);
    q.append(w.key.substr(0, w.key.find('\0')));
    return q;
}

bool mark_rows(list_walk& w) {
    const summary_view& v = *w.view;
    if (w.type == search_num) return scan_rows(w);
    search_index_view sv;
    const bool usable = open_search_index(w, sv);
    // A process that serves many requests finds the rows of the same
    // search on the same index, summary and search index as it found them.
    const std::string question = rows_question(w), basis = rows_basis(w);
    uint64_t rows = 0;
    if (usable && sv.recall(question, basis, w.row_bits, rows)) {
        w.rows = static_cast<int64_t>(rows);
        return true;
    }
    std::vector<uint64_t> match;
    bool exact = false, odd = true;
    const bool indexed = usable && search_index_matches(w, sv, match, exact, odd);
    if (w.type == search_content && !indexed) return scan_rows(w);
    if (w.type != search_content && !(indexed && exact)) {
        summary_text which = w.type == search_subject ? summary_subject
                             : w.type == search_writer ? summary_writer
                                                       : summary_email;
        if (!v.match_text(which, w.key, match)) return false;
        exact = true;
    }
    std::vector<uint64_t> live, head;
    if (!v.row_flags(live, head)) return false;
    rows_from_matches(w, match, live, head);
    if (exact) {
        if (usable) sv.keep(question, basis, w.row_bits, static_cast<uint64_t>(w.rows));
        return true;
    }
    // Candidates of the content: each is confirmed in its body file, that
    // of its position unless the board has odd numbers.
    unique_fd dir(::open(body_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = 0; i < w.row_bits.size(); ++i) {
        for (uint64_t m = w.row_bits[i]; m != 0; m &= m - 1) {
            const int b = std::countr_zero(m);
            const int64_t pos = static_cast<int64_t>(i) * 64 + b + 1;
            int number = static_cast<int>(pos);
            if (odd) {
                const summary_entry* e = v.entries(pos, 1);
                if (!e) return false;
                number = e->number;
            }
            if (!(dir.get() >= 0 ? body_contains_at(dir.get(), w.key, number) : body_contains(w.key, number))) {
                w.row_bits[i] &= ~(uint64_t{1} << b);
                --w.rows;
            }
        }
    }
    return true;
}

// Answers the list from the summary, under the index's shared lock;
// false when it cannot.
bool walk_summary(list_walk& w, std::unique_ptr<shared_index> lock) {
    auto view = std::make_unique<summary_view>();
    if (!view->open(w.path, lock->fd(), lock->identity())) return false;
    if (view->rebuilt())
        log_event(dbname, "summary-rebuilt",
                  {{"file", summary_path(w.path)}, {"records", std::to_string(view->count())}});
    w.id = lock->identity();
    w.last = static_cast<int>(std::min<int64_t>(w.count, view->count()));
    w.view = std::move(view);
    w.searched = searching(w.key, w.type);
    bool ok = w.searched ? mark_rows(w) : count_rows(*w.view, w.last, w.sort, w.rows);
    // The lock stays until the list has its rows (list_walk_release), so
    // the later questions of this list need not take it again.
    if (!ok) lock->unlock();
    w.lock = std::move(lock);
    w.fast = ok;
    return ok;
}

// The walk for this request's list, or nullptr when the index file cannot
// be opened or the search key is refused (which sets the list's status).
const list_walk* find_walk(message_list& list, std::string_view key, int type, int count) {
    list_walk& remembered = list.walk;
    std::string path = index_path();
    // While the walk's shared lock is held the index cannot have changed.
    if (remembered.valid && remembered.fast && remembered.lock && remembered.lock->locked() &&
        same_walk(remembered, path, remembered.id, key, type, count))
        return &remembered;
    auto lock = std::make_unique<shared_index>();
    if (!lock->open(path, take_list_index(list, path, nullptr))) {
        if (lock->fd() < 0) return nullptr;
        lock.reset();  // no lock, no summary: walk the index
    }
    if (lock && same_walk(remembered, path, lock->identity(), key, type, count)) return &remembered;

    list_walk w;
    w.path = path;
    w.key = std::string(key);
    w.type = type;
    w.count = count;
    w.cut = page_rows_minus_one;
    w.sort = board.sort_process;
    // A page holds page_rows_minus_one + 1 rows.
    w.per_page = page_rows_minus_one < 0 ? 1 : static_cast<int64_t>(page_rows_minus_one) + 1;
    // A key too short to be looked for takes the walk, which refuses it
    // when it reaches the first record that would be compared with it.
    const bool short_key = searching(key, type) && search_key_too_short(key);
    if (lock && !short_key && walk_summary(w, std::move(lock))) {
        w.valid = true;
        remembered = std::move(w);
        return &remembered;
    }
    w.fast = false;
    w.view.reset();
    w.lock.reset();
    w.row_bits.clear();

    index_reader idx;
    if (!idx.open(path)) return nullptr;
    if (same_walk(remembered, path, idx.identity(), key, type, count)) return &remembered;
    w.id = idx.identity();
    int64_t in_page = 0;  // rows of the current page seen so far
    // Positions past the end of the file hold no record and no row.
    int last = count < idx.count() ? count : idx.count();
    list_rec copy;
    for (int pos = last; pos >= 1; --pos) {
        const list_rec* rec = idx.at(pos);
        if (!rec) {
            if (!idx.read(pos, copy)) continue;
            rec = &copy;
        }
        const row_check row = check_list_row(*rec, key, type);
        if (row == row_check::key_refused) {
            list.status = list_status::key_refused;
            return nullptr;
        }
        if (row != row_check::row) continue;
        if (in_page == 0) w.page_starts.push_back(pos);
        if (++in_page == w.per_page) in_page = 0;
    }
    w.valid = true;
    remembered = std::move(w);
    return &remembered;
}

const list_walk* walk_rows(message_list& list, std::string_view key, int type, int count) {
    list.status = list_status::no_index;
    const list_walk* w = find_walk(list, key, type, count);
    if (w) list.status = list_status::ok;
    return w;
}

int64_t pages_of(const list_walk& w) {
    if (!w.fast) return static_cast<int64_t>(w.page_starts.size());
    return (w.rows + w.per_page - 1) / w.per_page;
}

// The remembered summary walk, when it describes the index that idx shows
// and is still what the index holds (checked again under the lock).
list_walk* usable_walk(message_list& list, const index_reader& idx) {
    list_walk& w = list.walk;
    if (!w.valid || !w.fast || !w.view || !w.lock || w.path != index_path() || !(idx.identity() == w.id)) return nullptr;
    if (w.cut != page_rows_minus_one || w.sort != board.sort_process) return nullptr;
    if (w.lock->locked()) return &w;  // held since the walk: nothing changed
    if (!w.lock->lock()) {
        w.lock->unlock();
        return nullptr;
    }
    if (!(w.lock->identity() == w.id)) {
        w.lock->unlock();
        return nullptr;
    }
    return &w;
}
}  // namespace

void list_walk_forget(message_list& list) { list = message_list{}; }

int take_list_index(message_list& list, const std::string& path, index_identity* id) {
    handed_index& h = list.index;
    if (h.path != path) return -1;
    if (id) *id = h.id;
    return h.fd.release();
}

bool take_written_record(message_list& list, int64_t pos, list_rec& rec) {
    handed_index& h = list.index;
    if (pos < 1 || h.written_pos != pos) return false;
    rec = h.written;
    h.written_pos = 0;
    return true;
}

void hand_on_index(message_list& list, const std::string& path, int fd, const list_rec* rec, int64_t pos,
                   const index_identity* id) {
    handed_index& h = list.index;
    h.path = path;
    h.fd.reset(fd);
    h.id = id ? *id : index_identity{};
    h.id_from_writer = id != nullptr;
    h.written_pos = rec && pos >= 1 ? pos : 0;
    if (h.written_pos) h.written = *rec;
}

bool list_walk_lend(const message_list& list, index_reader& idx, const std::string& path) {
    const list_walk& w = list.walk;
    if (!w.valid || !w.lock || w.path != path || w.lock->fd() < 0) return false;
    // Under the walk's lock the file is as the walk found it.
    const shared_index& lock = *w.lock;
    return idx.borrow(lock.fd(), lock.locked() ? &lock.identity() : nullptr);
}

bool list_walk_locked(const message_list& list) { return list.walk.lock && list.walk.lock->locked(); }

void list_walk_release(message_list& list) {
    if (list.walk.lock) list.walk.lock->unlock();
}

int count_index_records(message_list& list) {
    std::string path = index_path();
    // A new list starts here: forget what an earlier one walked.
    list.walk = list_walk{};
    // A descriptor of the index that a writer of this request left (its
    // read count leaves one) serves again, with the record that came with
    // it: the index file is never replaced.
    handed_index& c = list.index;
    // A writer that left the file's state as its lock held it after the
    // write has counted for us: that state is the file's at a moment
    // within this request, as the count's own look would be.
    if (c.path == path && c.id_from_writer) {
        c.id_from_writer = false;
        const int64_t n = records_in(c.id.size);
        return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
    }
    if (c.path != path || c.fd.get() < 0) {
        c = handed_index{};
        c.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (c.fd.get() < 0) return 0;
        c.path = std::move(path);
    }
    // The list's walk, or the read page, reads the same file next. Its
    // size stays -1 when the file cannot be examined.
    c.id = index_identity{};
    (void)identity_of(c.fd.get(), c.id);
    const int64_t n = records_in(c.id.size);
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

list_status list_walk_status(const message_list& list) { return list.status; }

int count_list_pages(message_list& list, std::string_view key, int type, int count) {
    list.status = list_status::ok;
    if (count <= 0) return 0;
    const list_walk* w = walk_rows(list, key, type, count);
    if (!w) return -1;
    int64_t pages = pages_of(*w);
    return pages > INT32_MAX ? INT32_MAX : static_cast<int>(pages);
}

int list_page_start(message_list& list, std::string_view key, int type, int count, int page) {
    list.status = list_status::ok;
    if (count < 1) return 0;
    const list_walk* w = walk_rows(list, key, type, count);
    if (!w) return -1;
    if (page < 1 || page >= pages_of(*w)) return 0;
    if (!w->fast) return w->page_starts[static_cast<size_t>(page)];
    return select_row(*w, static_cast<int64_t>(page) * w->per_page);
}

bool summary_page_rows(message_list& list, const index_reader& idx, std::string_view key, int type, int start,
                       size_t per_page, std::vector<int>& rows, std::vector<int>& numbers, bool& examined) {
    list_walk* w = usable_walk(list, idx);
    if (!w) return false;
    bool ok = w->key == key && w->type == type && start >= 1 && start <= w->last;
    rows.clear();
    numbers.clear();
    examined = false;
    if (ok && w->searched) {
        // The rows are the marked positions from start down (a reply is
        // never marked in a threaded list); once there is one, a record
        // that is no reply has been examined. Only a page without rows
        // reads the entries, to tell whether any was.
        for (int64_t word = (start - 1) / 64; word >= 0 && rows.size() < per_page; --word) {
            uint64_t bits = w->row_bits[static_cast<size_t>(word)];
            if (word == (start - 1) / 64) bits &= ~uint64_t{0} >> (63 - (start - 1) % 64);
            for (; bits != 0 && rows.size() < per_page; bits &= ~(uint64_t{1} << (63 - std::countl_zero(bits)))) {
                rows.push_back(static_cast<int>(word * 64 + (63 - std::countl_zero(bits)) + 1));
                numbers.push_back(0);  // not read here
            }
        }
        if (!rows.empty()) {
            examined = true;
            return true;  // the lock stays for the replies (list_walk_release)
        }
    }
    entry_cursor cur(*w->view);
    for (int64_t pos = start; ok && pos >= 1 && rows.size() < per_page; --pos) {
        if (examined && w->searched) {
            // Only the rows are left to find: jump from bit to bit.
            int64_t word = (pos - 1) / 64;
            uint64_t bits = w->row_bits[static_cast<size_t>(word)] & (~uint64_t{0} >> (63 - (pos - 1) % 64));
            while (bits == 0 && word > 0) bits = w->row_bits[static_cast<size_t>(--word)];
            if (bits == 0) break;
            pos = word * 64 + (63 - std::countl_zero(bits)) + 1;
            rows.push_back(static_cast<int>(pos));
            numbers.push_back(0);  // not read here
            continue;
        }
        const summary_entry* e = cur.at(pos);
        if (!e) {
            ok = false;
            break;
        }
        if (w->sort == 0 && e->answer > 0) continue;  // a reply: shown under its thread
        examined = true;
        if (w->searched ? bit(w->row_bits, pos) : is_row_entry(*e, w->sort)) {
            rows.push_back(static_cast<int>(pos));
            numbers.push_back(e->number);
        }
    }
    if (!ok) w->lock->unlock();  // else held for the replies (list_walk_release)
    return ok;
}

bool summary_replies(message_list& list, const index_reader& idx, const std::vector<int>& threads, int count,
                     std::vector<std::vector<int>>& replies) {
    list_walk* w = usable_walk(list, idx);
    if (!w) return false;
    if (count > w->view->count() || count < 0) {
        w->lock->unlock();
        return false;
    }
    // A process that serves many requests finds the replies of the same
    // threads in the same state of the index as it found them. The result
    // goes with the kept mapping of the index that the page reads (whose
    // inode it keeps), and holds for the state the walk found under its
    // lock, which the summary matches.
    const kept_mapping* kept = idx.mapping();
    std::string question, basis;
    if (kept && store_process().keeps_results && !threads.empty()) {
        question = "replies:";
        append_number(question, count);
        for (int t : threads) append_number(question, t);
        basis = rows_basis(*w);
        kept_result* r = kept_result_find(*kept, question);
        if (r && r->basis == basis) {
            replies.assign(threads.size(), {});
            size_t at = 0;
            for (auto& one : replies) {
                const size_t n = at < r->bits.size() ? static_cast<size_t>(r->bits[at++]) : 0;
                for (size_t i = 0; i < n && at < r->bits.size(); ++i) one.push_back(static_cast<int>(r->bits[at++]));
            }
            return true;  // the lock stays for the rows (list_walk_release)
        }
    }
    // As the walk of the list page: for each thread, the live records that
    // answer it, newest first, up to the first live record whose number is
    // lower than the thread's.
    replies.assign(threads.size(), {});
    std::vector<std::pair<int, size_t>> order;
    order.reserve(threads.size());
    for (size_t i = 0; i < threads.size(); ++i) order.emplace_back(threads[i], i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    bool ok = true;
    if (order.empty()) return ok;  // the lock stays for the rows (list_walk_release)
    // A record can answer a thread of this page only when its answer lies
    // between the page's lowest and highest thread numbers; every other
    // record matters only through its number, which may end threads' walks.
    // The walk of thread t ends at the first live record numbered below t:
    // with `lowest` the least live number seen so far, the threads still
    // walking are those numbered at most `lowest`.
    const int lo = order.back().first;
    const int hi = order.front().first;
    const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(hi) - lo);
    int lowest = INT32_MAX;
    size_t ended = 0;  // order[0 .. ended) have ended
    // Backwards in chunks that grow: page 0 needs a few dozen entries, a
    // deep page thousands.
    constexpr size_t kMaxChunk = 1024;
    size_t chunk = 64;
    // A block is passed over when none of its live records answers a thread
    // of the page and none is numbered below the page's highest thread: it
    // would neither give a reply nor end a walk of this page's threads.
    auto passed_over = [&](int64_t b) {
        summary_block k;
        return w->view->block(b, k) && k.least_number >= hi && (k.most_answer < lo || k.least_answer > hi);
    };
    for (int64_t top = count; top >= 1 && lowest >= lo && ok;) {
        const int64_t b = (top - 1) / kSummaryBlock;
        if (passed_over(b)) {
            top = b * kSummaryBlock;
            continue;
        }
        const int64_t first = std::max<int64_t>(b * kSummaryBlock + 1, top - static_cast<int64_t>(chunk) + 1);
        const size_t n = static_cast<size_t>(top - first + 1);
        const summary_entry* buf = w->view->entries(first, n);
        if (!buf) {
            ok = false;
            break;
        }
        for (size_t i = n; i-- > 0;) {
            const summary_entry& e = buf[i];
            if (e.number <= 0) continue;
            if (e.number < lowest) {
                lowest = e.number;
                if (lowest < lo) break;  // every thread's walk has ended
            }
            if (e.answer <= 0 || static_cast<uint32_t>(static_cast<int64_t>(e.answer) - lo) > span) continue;
            while (ended < order.size() && order[ended].first > lowest) ++ended;
            // The threads of that number still walking get the reply.
            auto range = std::equal_range(order.begin() + static_cast<std::ptrdiff_t>(ended), order.end(),
                                          std::pair<int, size_t>(e.answer, 0),
                                          [](const auto& a, const auto& b) { return a.first > b.first; });
            for (auto it = range.first; it != range.second; ++it)
                replies[it->second].push_back(static_cast<int>(first + static_cast<int64_t>(i)));
        }
        top = first - 1;
        chunk = std::min(kMaxChunk, chunk * 4);
    }
    if (ok && !question.empty()) {
        std::vector<uint64_t> flat;
        for (const auto& one : replies) {
            flat.push_back(one.size());
            for (int pos : one) flat.push_back(static_cast<uint64_t>(pos));
        }
        kept_result_keep(*kept, question, std::move(basis), flat, 0);
    }
    // On success the lock stays while the page prints its rows
    // (list_walk_release); without replies the caller walks the index.
    if (!ok) w->lock->unlock();
    return ok;
}
