// The summary of a board's index: small files beside the index file that
// let the list count its rows, find where a page starts and search the
// subject, writer and e-mail fields without reading every 1136-byte record.
//
//   <index>.sum          header (which state of the index it describes),
//                        then per block of kSummaryBlock records the
//                        counts and bounds of summary_block
//   <index>.sum.rec      number and answer of every record (8 bytes each)
//   <index>.sum.bits     per 64 records two 64-bit words: which are live
//                        (number > 0), which are heads (answer <= 0)
//   <index>.sum.subject  the subject text of every record, each followed by
//   <index>.sum.writer   one NUL byte, in record order; likewise writer
//   <index>.sum.email    and e-mail
//
// The index stays the source of truth. The summary is used only when its
// header names the index's present state (device, inode, size, mtime to
// the nanosecond, record count, boot); anything else makes the next reader
// rebuild it from the index, once the index has not changed for a moment
// (a change by another program within the same clock tick would otherwise
// go unseen); until then, or when it cannot be rebuilt, readers walk the
// index as before. Every writer of the index (locked_index::write) keeps a
// valid summary in step while it holds the index's exclusive lock, and
// afterwards moves the index's mtime one nanosecond back, to a value that
// no later write by the kernel can stamp: so a change made by any other
// program, even within the same clock tick, never matches the header. The
// header is spoilt before any other part changes and written whole last,
// so a writer killed in between leaves a summary that no reader uses.
// Readers look at the summary only under a shared lock of the index.
#pragma once
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/index_file.hpp"
#include "store/list_rec.hpp"

// What the summary keeps of one record.
struct summary_entry {
    int32_t number;
    int32_t answer;
};
static_assert(sizeof(summary_entry) == 8);

inline constexpr int64_t kSummaryBlock = 1024;

// Counts over one block of records, and bounds of what its live records
// hold. The bounds are kept wide enough, not exact: a record written into
// the block widens them, one deleted leaves them as they were.
struct summary_block {
    uint32_t live = 0;                  // number > 0: rows of a list in posting order
    uint32_t starts = 0;                // number > 0 and answer <= 0: rows of a threaded list
    int32_t least_number = INT32_MAX;   // at most the least number > 0
    int32_t least_answer = INT32_MAX;   // at most the least answer > 0 of a live record
    int32_t most_answer = INT32_MIN;    // at least the greatest such answer
    int32_t reserved = 0;
};
static_assert(sizeof(summary_block) == 24);
static_assert(offsetof(summary_block, least_number) == 8 && offsetof(summary_block, reserved) == 20);

enum summary_text { summary_subject = 0, summary_writer = 1, summary_email = 2 };

std::string summary_path(const std::string& index_path);
// What follows summary_path() in the names of the parts, the texts in the
// order of summary_text. A writer makes each file as a temporary one first,
// named by summary_path() with "." and six more characters.
inline constexpr const char* kSummaryPartSuffixes[] = {".rec", ".bits", ".subject", ".writer", ".email"};
inline constexpr const char* const* kSummaryTextSuffixes = kSummaryPartSuffixes + 2;
// The state of an open file (for index_identity); false when fstat fails.
bool identity_of(int fd, index_identity& id);

// A summary that matches one state of the index. Open it while holding a
// shared lock of the index.
class summary_view {
public:
    summary_view() = default;
    summary_view(const summary_view&) = delete;
    summary_view& operator=(const summary_view&) = delete;
    ~summary_view();

    // Opens the summary of the index at index_path, whose open descriptor
    // (read under the caller's lock) is index_fd and whose state is id;
    // rebuilds it from the index when it is missing or does not match and
    // the index has settled. False when neither works.
    bool open(const std::string& index_path, int index_fd, const index_identity& id);
    // Opens the summary only as it is on disk, when it matches the index in
    // state id; nothing is rebuilt (for the integrity check).
    bool open_existing(const std::string& index_path, const index_identity& id);
    bool is_open() const { return head_fd_ >= 0; }
    // True when the last open() made the summary anew from the index.
    bool rebuilt() const { return rebuilt_; }
    void close();

    const index_identity& identity() const { return id_; }
    int64_t count() const { return count_; }
    // Rows of the whole index: live records, and live thread starts.
    int64_t live_total() const { return live_total_; }
    int64_t starts_total() const { return starts_total_; }
    // Block b (0 .. count()/kSummaryBlock), read from the file when first
    // asked for; false when it cannot be read. Lists ask from the top down.
    bool block(int64_t b, summary_block& out) const;
    // Entries of positions first .. first + n - 1 (counted from 1), valid
    // until the next call; nullptr when they cannot be read.
    const summary_entry* entries(int64_t first, size_t n) const;
    // Sets bit pos - 1 of `bits` (sized for count() records) for every
    // record whose text contains the key, as text_contains finds it.
    bool match_text(summary_text which, std::string_view key, std::vector<uint64_t>& bits) const;
    // The live and head bits of every record (bit pos - 1).
    bool row_flags(std::vector<uint64_t>& live, std::vector<uint64_t>& head) const;
    // The bytes of one text part as the header sizes it, and n of them from
    // off; false when they cannot be read.
    int64_t text_bytes(summary_text which) const { return text_bytes_[which]; }
    bool read_text(summary_text which, int64_t off, void* buf, size_t n) const;

private:
    bool load(const std::string& index_path, const index_identity& id);
    bool rebuild(const std::string& index_path, int index_fd, const index_identity& id);

    // The descriptor of one part, opened on first use when its size is
    // as the header says; -1 when it cannot be.
    int open_part(int& fd, const char* suffix, int64_t size) const;

    std::string base_;  // path of the header file, when loaded from disk
    int head_fd_ = -1;
    mutable int rec_fd_ = -1;
    mutable int bits_fd_ = -1;
    mutable int text_fd_[3] = {-1, -1, -1};
    int64_t text_bytes_[3] = {0, 0, 0};
    int64_t count_ = 0;
    bool rebuilt_ = false;
    index_identity id_;
    int64_t live_total_ = 0;
    int64_t starts_total_ = 0;
    // Blocks read so far: those from blocks_first_ to the last one.
    mutable std::vector<summary_block> blocks_;
    mutable int64_t blocks_first_ = 0;
    // The entries of the last read, from position read_first_ on: a list
    // asks for the same entries more than once (a page's rows, then its
    // replies). Only the part a read fills is ever touched.
    mutable std::unique_ptr<summary_entry[]> read_;
    mutable size_t read_room_ = 0;
    mutable size_t read_held_ = 0;
    mutable int64_t read_first_ = 0;
};

// The writer's side, called by locked_index::write under the exclusive
// lock: before() notes the state of the index and the record at pos,
// after() brings a valid summary in step with the written record (or
// removes a summary that can no longer be kept in step).
struct summary_note {
    bool ok = false;
    index_identity before;
    bool had_old = false;
    list_rec old;
};
// `old`, when given, is the record at pos as read under the same lock;
// `state`, when given, the index's state as examined under it.
summary_note summary_before_write(int index_fd, int64_t pos, const list_rec* old = nullptr,
                                  const index_identity* state = nullptr);
// Once the summary's parts are in step, it moves the index's mtime back
// (settle_index_mtime) before it writes the header: `settled` then says so
// and `after` holds the index's state. When it does not get that far the
// writer settles the mtime itself.
void summary_after_write(const std::string& index_path, int index_fd, const summary_note& note, int64_t pos,
                         const list_rec& rec, index_identity& after, bool& settled);

// Moves the mtime of the index open at fd one nanosecond back, to a value
// that no later write by the kernel stamps, and reads its state into
// `after`. Every writer does this under the exclusive lock after its write,
// so that files which record the index's state (the summary, the search
// index) can never match a later change by another program.
bool settle_index_mtime(int fd, index_identity& after);

// Marks bit i of `bits` (for i < count) for every text i, counted from
// `text` on, among the NUL-terminated texts in [p, stop) that contain the
// key (2 bytes or more, no NUL byte); `text` ends as the number of the text
// after the last one. The scan of the summary's texts, for other such lists.
void mark_texts_with_key(const char* p, const char* stop, int64_t& text, std::string_view key,
                         std::vector<uint64_t>& bits, int64_t count);

// For the list page (defined with the paging, which remembers the walk in
// `list`): the rows of the page that starts at `start`, and the
// replies of the page's threads, answered from the summary. False when the
// summary cannot answer for the index that `idx` shows; the caller then
// walks the index itself. `numbers` holds the number of each row's record
// as the summary has it, or 0 where it was not read.
struct message_list;
bool summary_page_rows(message_list& list, const index_reader& idx, std::string_view key, int type, int start,
                       size_t per_page, std::vector<int>& rows, std::vector<int>& numbers, bool& examined);
bool summary_replies(message_list& list, const index_reader& idx, const std::vector<int>& threads, int count,
                     std::vector<std::vector<int>>& replies);
