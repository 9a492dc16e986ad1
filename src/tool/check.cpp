/*
 * Compares what a board's index says with what lies on disk, prints a line per finding and turns
 * the tallies into an exit status. check_installation() looks at matters between boards first,
 * then runs one board_check per board, all writing to one shared report. Within a board, records()
 * has to run before bodies() and uploads(), because it fills the tables of live positions and
 * named files that they hold the directories against. The index stays locked from before the first
 * record is read until the last part is done, so the parts are seen in one state. Repair removes
 * files or rebuilds the summary; it never writes a record or a body.
 */
#include "tool/check.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/file_io.hpp"
#include "base/stale_files.hpp"
#include "base/text.hpp"
#include "store/index_file.hpp"
#include "store/list_rec.hpp"
#include "store/summary.hpp"
#include "tool/fs_util.hpp"

namespace {

// Problems lead to exit status 1 and errors, meaning something could not be examined, to 2.
// Removed and rebuilt items count as mended, while notes count for nothing.
class report {
public:
    explicit report(std::FILE* out) : out_(out) {}
    void problem(const std::string& board, const std::string& text) {
        line(board, "problem", text);
        ++problems_;
    }
    void note(const std::string& board, const std::string& text) { line(board, "note", text); }
    void removed(const std::string& board, const std::string& text) {
        line(board, "removed", text);
        ++fixed_;
    }
    void rebuilt(const std::string& board, const std::string& text) {
        line(board, "rebuilt", text);
        ++fixed_;
    }
    void error(const std::string& board, const std::string& text) {
        line(board, "error", text);
        ++errors_;
    }
    // Public because run() also prints its "checked" lines through it, which must not change a
    // tally.
    void line(const std::string& board, const char* kind, const std::string& text) {
        // Line by line: a long check shows how far it got.
        std::fprintf(out_, "%s: %s: %s\n", board.c_str(), kind, text.c_str());
        std::fflush(out_);
    }
    int problems() const { return problems_; }
    int errors() const { return errors_; }
    int fixed() const { return fixed_; }

private:
    std::FILE* out_;
    int problems_ = 0;
    int errors_ = 0;
    int fixed_ = 0;
};

std::string plural(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool starts_with(std::string_view s, std::string_view head) {
    return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

// The number N of a body file's name "N.txt" (decimal, no leading zero);
// 0 for any other name.
int64_t body_number(const std::string& name) {
    // The shortest name is "1.txt" with 5 characters; 14 leaves room for ten digits, as many as
    // INT_MAX has, so the sum below cannot overflow 64 bits.
    if (name.size() < 5 || name.size() > 14 || name.compare(name.size() - 4, 4, ".txt") != 0) return 0;
    // Refusing a leading zero gives each number exactly one name: "7.txt" is message 7, "07.txt"
    // is not.
    if (name[0] < '1' || name[0] > '9') return 0;
    int64_t n = 0;
    for (size_t i = 0; i + 4 < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    // Ten digits can still exceed the range of a record number: "9999999999.txt" passes the loop
    // and ends here as 0.
    return n <= INT_MAX ? n : 0;
}

// A temporary file made by mkstemp from `head` and six more characters.
bool temp_name(const std::string& name, const std::string& head) {
    // The six characters themselves are not looked at, so an ordinary name of the right length
    // matches too; temporaries() has to sort out such a case.
    return name.size() == head.size() + 6 && starts_with(name, head);
}

// What a temporary file of `what` found in `shown` is: garbage once it is
// old, a write in progress before.
void temp_file(report& rep, const std::string& board, const std::string& path, const std::string& shown,
               const struct stat& st, int64_t now, bool repair) {
    // A modification time in the future gives a negative age and so counts as young; such a file
    // is not removed.
    if (now - static_cast<int64_t>(st.st_mtime) < kGarbageAge) {
        rep.note(board, shown + " is the temporary file of a write in progress (less than an hour old)");
        return;
    }
    // unlink is tried only in repair mode. When it fails, the file is counted as a problem below,
    // with the reason from errno.
    if (repair && ::unlink(path.c_str()) == 0) {
        rep.removed(board, shown + " (stale temporary file)");
        return;
    }
    rep.problem(board, shown + " is a stale temporary file" +
                           (repair ? std::string(" (cannot remove it: ") + std::strerror(errno) + ")" : ""));
}

// ---------------------------------------------------------------- summary

enum class summary_state { none, stale, in_step, out_of_step, unchecked };

// In the order of summary_text, since same_summary() uses one number for both the name and the
// text part.
const char* const kTextNames[3] = {"subject", "writer", "e-mail"};

// Opens the summary of index_path anew (rebuilding it from the index when
// it does not match), waiting for the index to settle if it has just been
// written: the caller's shared lock keeps it as it is.
bool open_settled(summary_view& v, const std::string& index_path, int fd, const index_identity& id,
                  std::string& why) {
    // (No <chrono> here: its literals cannot be written in this program's
    // execution character set.)
    auto monotonic_ms = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    // The monotonic clock keeps the wait at about three seconds even if the system time is set
    // meanwhile. The index's age is judged by wall time instead, because file times are wall
    // times.
    const int64_t give_up = monotonic_ms() + 3000;
    for (;;) {
        // Tried before any limit is tested, so a summary that is ready at once is accepted
        // whatever the clocks say.
        if (v.open(index_path, fd, id)) return true;
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        // No short wait lets such an index settle, so this gives up at once. With now at 1000, a
        // time of 1001 is still waited for and 1002 is not.
        if (id.mtime_sec > now + 1) {
            why = "the index's modification time lies in the future";
            return false;
        }
        if (monotonic_ms() > give_up) {
            why = "it cannot be made from the index";
            return false;
        }
        ::usleep(50 * 1000);
    }
}

// Compares the summary that readers would use with one made afresh from
// the index; `detail` says where they first differ.
bool same_summary(const summary_view& cur, const summary_view& fresh, std::string& detail) {
    // Besides being cheap to compare, equal counts are what lets the loops below use the fresh
    // summary's count for both sides.
    if (cur.count() != fresh.count() || cur.live_total() != fresh.live_total() ||
        cur.starts_total() != fresh.starts_total()) {
        detail = "its row counts differ from the index's";
        return false;
    }
    const int64_t count = fresh.count();
    // Covers a last block that is only partly filled: 2500 records give blocks 0, 1 and 2, the
    // last reported as records 2049 to 2500. An empty index has no block to compare.
    for (int64_t b = 0; b * kSummaryBlock < count; ++b) {
        summary_block x, y;
        if (!cur.block(b, x) || !fresh.block(b, y)) {
            detail = "its block counts cannot be read";
            return false;
        }
        // The bounds may be wider than the records need, never narrower.
        if (x.live != y.live || x.starts != y.starts || x.least_number > y.least_number ||
            x.least_answer > y.least_answer || x.most_answer < y.most_answer) {
            detail = "its counts of records " + std::to_string(b * kSummaryBlock + 1) + " to " +
                     std::to_string(std::min(count, (b + 1) * kSummaryBlock)) + " differ from the index's";
            return false;
        }
    }
    constexpr int64_t kChunk = 4096;
    for (int64_t first = 1; first <= count; first += kChunk) {
        // The last chunk is cut to what is left: with 5000 records the second one starts at 4097
        // and holds 904.
        const size_t n = static_cast<size_t>(std::min(kChunk, count - first + 1));
        const summary_entry* x = cur.entries(first, n);
        // Each pointer lasts until the next entries() call on its own view, so both can be used
        // side by side within this pass.
        const summary_entry* y = fresh.entries(first, n);
        if (!x || !y) {
            detail = "its record entries cannot be read";
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            if (x[i].number != y[i].number || x[i].answer != y[i].answer) {
                detail = "its entry of record " + std::to_string(first + static_cast<int64_t>(i)) +
                         " differs from the index's";
                return false;
            }
        }
    }
    std::vector<uint64_t> live1, head1, live2, head2;
    if (!cur.row_flags(live1, head1) || !fresh.row_flags(live2, head2)) {
        detail = "its row flags cannot be read";
        return false;
    }
    if (live1 != live2 || head1 != head2) {
        detail = "its row flags differ from the index's";
        return false;
    }
    for (int t = 0; t < 3; ++t) {
        const auto which = static_cast<summary_text>(t);
        // Sizes come first: once they are equal, the offsets and lengths taken from the fresh text
        // fit the current one too.
        if (cur.text_bytes(which) != fresh.text_bytes(which)) {
            detail = std::string("its ") + kTextNames[t] + " texts differ from the index's";
            return false;
        }
        std::vector<char> a(1 << 16), b(1 << 16);
        // Reads 64 KiB at a time, so long texts need no more memory: 100000 bytes are compared as
        // 65536 and then 34464.
        for (int64_t off = 0; off < fresh.text_bytes(which); off += static_cast<int64_t>(a.size())) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(a.size()),
                                                                   fresh.text_bytes(which) - off));
            if (!cur.read_text(which, off, a.data(), n) || !fresh.read_text(which, off, b.data(), n)) {
                detail = std::string("its ") + kTextNames[t] + " texts cannot be read";
                return false;
            }
            if (std::memcmp(a.data(), b.data(), n) != 0) {
                detail = std::string("its ") + kTextNames[t] + " texts differ from the index's";
                return false;
            }
        }
    }
    return true;
}

// The header goes first, since the parts mean nothing without it. Files that do not exist are
// passed over silently.
void remove_summary_files(const std::string& index_path) {
    const std::string base = summary_path(index_path);
    ::unlink(base.c_str());
    for (const char* s : kSummaryPartSuffixes) ::unlink((base + s).c_str());
}

// Leaves the board's own summary untouched. A second one is made from the locked index in a
// scratch directory, and the two are compared; `detail` is filled for the results unchecked and
// out_of_step.
summary_state check_summary(const std::string& index_path, int fd, const index_identity& id, std::string& detail) {
    struct stat st {};
    if (::stat(summary_path(index_path).c_str(), &st) != 0) return summary_state::none;
    summary_view cur;
    // open() would replace a summary that does not match and so hide its state; open_existing()
    // shows it as it lies on disk.
    if (!cur.open_existing(index_path, id)) return summary_state::stale;
    scratch_dir scratch;
    if (!scratch.make()) {
        detail = std::string("no scratch directory to compare it in: ") + std::strerror(errno);
        return summary_state::unchecked;
    }
    // Only gives the new summary's files their names; the records come from fd, as no index is put
    // in the scratch directory.
    const std::string fresh_index = scratch.path() + "/index";
    summary_view fresh;
    std::string why;
    if (!open_settled(fresh, fresh_index, fd, id, why)) {
        detail = why;
        return summary_state::unchecked;
    }
    const bool same = same_summary(cur, fresh, detail);
    // Done before `scratch` goes out of scope, while its directory is still in use by this
    // function.
    fresh.close();
    remove_summary_files(fresh_index);
    return same ? summary_state::in_step : summary_state::out_of_step;
}

// Rebuilds the summary of a board whose index this process holds under a
// shared lock. Files made by root are given to the index's owner, who
// writes them from then on.
bool rebuild_summary(const std::string& index_path, int fd, const index_identity& id, std::string& why) {
    ::unlink(summary_path(index_path).c_str());
    // With the header gone, open() cannot take the old summary over. That matters when its header
    // matches the index but its contents are wrong: otherwise the same files would be accepted
    // again.
    summary_view v;
    if (!open_settled(v, index_path, fd, id, why)) return false;
    v.close();
    struct stat st {};
    if (::geteuid() == 0 && ::fstat(fd, &st) == 0) {
        const std::string base = summary_path(index_path);
        (void)::chown(base.c_str(), st.st_uid, st.st_gid);
        for (const char* s : kSummaryPartSuffixes) (void)::chown((base + s).c_str(), st.st_uid, st.st_gid);
    }
    return true;
}

// ---------------------------------------------------------------- a board

struct upload_use {
    int64_t pos;
    std::string name;
    // Points to a string literal used in the message, so nothing has to free it.
    const char* what;
};

// Serves one board and one run(). It holds references to the installation, the site and the
// report, which must outlive it.
class board_check {
public:
    board_check(const installation& inst, const board_site& b, report& rep, bool repair, int64_t now)
        : inst_(inst), b_(b), rep_(rep), repair_(repair), now_(now) {}

    void run();

private:
    std::string shown(const std::string& p) const { return shown_path(inst_, p); }
    void problem(const std::string& t) { rep_.problem(b_.label, t); }
    void note(const std::string& t) { rep_.note(b_.label, t); }
    void error(const std::string& t) { rep_.error(b_.label, t); }

    void records(const index_reader& idx, int64_t size);
    void bodies();
    void uploads();
    void summary(int fd, const index_identity& id);
    void temporaries();

    const installation& inst_;
    const board_site& b_;
    report& rep_;
    bool repair_;
    int64_t now_;

    // Stays 0 when there is no index file; each numbered body found is then one of no record.
    int64_t count_ = 0;
    int64_t live_count_ = 0;
    // Has count_ + 1 places with place 0 unused, so a position is its own subscript. It is empty
    // without an index, and the range test in bodies() comes before any access.
    std::vector<bool> live_;  // by position
    // Wider than stored_ on purpose: a deleted or misnumbered record also protects the files it
    // names from removal.
    std::unordered_set<std::string> named_;  // uploads any record names
    std::vector<upload_use> stored_;          // uploads live records hold
};

void board_check::run() {
    // The report is shared by the boards, so this board's own findings are the difference from
    // these starting values.
    const int start_problems = rep_.problems(), start_errors = rep_.errors();
    // A wrong size is reported but does not end the check, as the data directory may still be
    // known.
    if (b_.settings_size != static_cast<int64_t>(sizeof(board_rec)))
        problem("settings file " + shown(b_.settings) + " holds " + plural(b_.settings_size, "byte", "bytes") +
                ", not " + std::to_string(sizeof(board_rec)));
    if (b_.data.empty()) {
        problem("the settings name no data directory");
        return;
    }
    struct stat st {};
    if (::stat(b_.data.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // The first posting makes the main board's; a sub-board's comes
        // with its creation, and without it every posting is refused.
        if (b_.name.empty())
            note("no data directory " + shown(b_.data) + " yet: no message was posted");
        else
            problem("the data directory " + shown(b_.data) + " is missing");
        rep_.line(b_.label, "checked", "0 records");
        return;
    }

    unique_fd fd(::open(b_.index.c_str(), O_RDONLY | O_CLOEXEC));
    index_reader idx;
    index_identity id;
    // A missing index is no error: the directories are examined all the same, with no records to
    // hold them against.
    if (fd.get() < 0 && errno != ENOENT) {
        error("cannot read " + shown(b_.index) + ": " + std::strerror(errno));
        return;
    }
    // The identity is taken after the lock, so it still describes the index when summary()
    // compares a header with it.
    if (fd.get() >= 0) {
        // The shared lock holds the board's writers off until the end.
        if (!lock_whole_file(fd.get(), F_RDLCK) || !identity_of(fd.get(), id) || !idx.borrow(fd.get(), &id)) {
            error("cannot lock " + shown(b_.index) + ": " + std::strerror(errno));
            return;
        }
        records(idx, id.size);
    }
    bodies();
    uploads();
    if (fd.get() >= 0) summary(fd.get(), id);
    temporaries();
    idx.close();
    fd.reset();  // lets the writers go on

    const int found = rep_.problems() - start_problems;
    std::string tail = plural(count_, "record", "records") + ", " + std::to_string(live_count_) + " live, " +
                       plural(found, "problem", "problems");
    // Warns that the number of problems covers only what could be read.
    if (rep_.errors() > start_errors) tail += ", not all checked";
    rep_.line(b_.label, "checked", tail);
}

void board_check::records(const index_reader& idx, int64_t size) {
    count_ = idx.count();
    live_.assign(static_cast<size_t>(count_) + 1, false);
    // Only complete records count here. With 1136 bytes each, a file of 2500 bytes has 2 whole
    // ones and 228 bytes over; when count() includes that rest, record 3 is reported as short.
    const int64_t whole = size / static_cast<int64_t>(kListRecSize);
    if (whole < count_)
        problem("record " + std::to_string(count_) + " is short: " + shown(b_.index) + " ends " +
                plural(size - whole * static_cast<int64_t>(kListRecSize), "byte", "bytes") + " into it");
    list_rec rec;
    for (int pos = 1; pos <= count_; ++pos) {
        // Where the reader has no record to point to, it is read into `rec`; either way p is used
        // only within this pass.
        const list_rec* p = idx.at(pos);
        if (!p) {
            if (!idx.read(pos, rec)) {
                error("cannot read record " + std::to_string(pos) + " of " + shown(b_.index));
                return;
            }
            p = &rec;
        }
        // What any record names stays, whatever else is wrong with it.
        const std::string file(field_text(p->file)), bgfile(field_text(p->bgfile));
        if (!file.empty()) named_.insert(file);
        if (!bgfile.empty()) named_.insert(bgfile);
        // 0 marks a deleted record, which is in order. Any other number that is not the position
        // is a problem, and the record is not treated as live, so no body or upload is demanded
        // for it.
        if (p->number != 0 && p->number != pos) {
            problem("record " + std::to_string(pos) + " holds the number " + std::to_string(p->number) +
                    " (a live record's number is its position)");
            continue;
        }
        // After the test above the number is either 0 or pos, so this passes over deleted records
        // only.
        if (p->number <= 0) continue;
        live_[static_cast<size_t>(pos)] = true;
        ++live_count_;
        // A length of 0 or 1 was never stored (the write form sends such
        // names without a file).
        if (!file.empty() && p->file_length > 1) stored_.push_back({pos, file, "attachment"});
        if (!bgfile.empty() && p->bgfile_length > 1) stored_.push_back({pos, bgfile, "background picture"});
    }
}

void board_check::bodies() {
    const std::string dir = b_.data + "/datamsg";
    std::vector<dir_entry> entries;
    std::vector<bool> present(static_cast<size_t>(count_) + 1, false);
    if (!list_dir(dir, entries)) {
        // A missing directory is not an error of its own: the last loop then reports each live
        // message whose body is lacking.
        if (errno != ENOENT) {
            error("cannot read " + shown(dir) + ": " + std::strerror(errno));
            return;
        }
    }
    for (const dir_entry& e : entries) {
        const std::string path = dir + "/" + e.name;
        if (e.name == kSweepMarker) continue;
        if (temp_name(e.name, ".body-")) {
            temp_file(rep_, b_.label, path, shown(path), e.st, now_, repair_);
            continue;
        }
        const int64_t n = body_number(e.name);
        // body_number() gives 0 for a name that is not of the form N.txt, so stray files end here
        // too. The upper limit keeps the subscripts below within both tables.
        if (n < 1 || n > count_) {
            problem(shown(path) + " is the body of no record");
            continue;
        }
        // Set before the file is examined, so a damaged body, or a directory in its place, is not
        // also reported as missing.
        present[static_cast<size_t>(n)] = true;
        if (!live_[static_cast<size_t>(n)]) continue;  // a deleted message's body is read by nothing
        if (!S_ISREG(e.st.st_mode)) {
            problem("the body of message " + std::to_string(n) + ", " + shown(path) + ", is not a file");
            continue;
        }
        // Every body ends with the newline written after its text.
        char last = 0;
        unique_fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (f.get() < 0) {
            error("cannot read " + shown(path) + ": " + std::strerror(errno));
            continue;
        }
        // An empty file is caught first, as its last byte would lie at offset -1. For 120 bytes
        // the byte at offset 119 is read.
        if (e.st.st_size == 0 || !pread_all(f.get(), &last, 1, static_cast<int64_t>(e.st.st_size) - 1) ||
            last != '\n')
            problem("the body of message " + std::to_string(n) + ", " + shown(path) +
                    ", is damaged: it does not end with the newline written after the text");
    }
    for (int64_t n = 1; n <= count_; ++n)
        if (live_[static_cast<size_t>(n)] && !present[static_cast<size_t>(n)])
            problem("message " + std::to_string(n) + " has no body: " + shown(dir + "/" + std::to_string(n) + ".txt") +
                    " is missing");
}

// Compares in both directions: files in the directory against the names in the records, then the
// uploads of live records against the files found.
void board_check::uploads() {
    const std::string dir = b_.data + "/FileBank";
    std::vector<dir_entry> entries;
    if (!list_dir(dir, entries) && errno != ENOENT) {
        error("cannot read " + shown(dir) + ": " + std::strerror(errno));
        return;
    }
    std::unordered_set<std::string> there;
    for (const dir_entry& e : entries) {
        const std::string path = dir + "/" + e.name;
        if (e.name == kSweepMarker) continue;
        // An upload waits under a temporary name until its record is stored.
        if (temp_name(e.name, ".upload-") && S_ISREG(e.st.st_mode)) {
            temp_file(rep_, b_.label, path, shown(path), e.st, now_, repair_);
            continue;
        }
        // Comes before the tests of age and the removal, so a file that is in named_ is kept
        // however old it is.
        if (named_.count(e.name)) {
            there.insert(e.name);
            continue;
        }
        // Directories are reported in either mode and never removed, since unlink is for files.
        if (S_ISDIR(e.st.st_mode)) {
            problem(shown(path) + " is a directory that no record names");
            continue;
        }
        // A young file gets only a note, even in repair mode, because its record may not have been
        // stored yet.
        if (now_ - static_cast<int64_t>(e.st.st_mtime) < kGarbageAge) {
            note(shown(path) + " is named by no record yet (less than an hour old: a posting may be storing it)");
            continue;
        }
        if (repair_ && ::unlink(path.c_str()) == 0) {
            rep_.removed(b_.label, shown(path) + " (an upload that no record names)");
            continue;
        }
        problem(shown(path) + " is an upload that no record names" +
                (repair_ ? std::string(" (cannot remove it: ") + std::strerror(errno) + ")" : ""));
    }
    for (const upload_use& u : stored_)
        if (!there.count(u.name))
            problem("message " + std::to_string(u.pos) + " names the " + u.what + " " + shown(dir + "/" + u.name) +
                    ", which is missing");
}

// Cases that need no rebuilding return from the switch; a break leads on to the rebuild, which
// happens only in repair mode.
void board_check::summary(int fd, const index_identity& id) {
    std::string detail;
    const summary_state s = check_summary(b_.index, fd, id, detail);
    const std::string name = shown(summary_path(b_.index));
    switch (s) {
        case summary_state::none:
        case summary_state::in_step:
            return;
        case summary_state::unchecked:
            note("the summary " + name + " was not compared with the index: " + detail);
            return;
        // Only a note, so the exit status is unaffected: the header does not match, and readers
        // therefore do not use this summary.
        case summary_state::stale:
            if (!repair_) {
                note("the summary " + name + " describes another state of the index; the next list rebuilds it");
                return;
            }
            break;
        // More serious than a stale one, because the header matches and readers would take the
        // wrong contents as good. After a successful rebuild it counts as mended, not as a
        // problem.
        case summary_state::out_of_step:
            if (!repair_) {
                problem("the summary " + name + " is out of step with the index: " + detail);
                return;
            }
            break;
    }
    std::string why;
    if (rebuild_summary(b_.index, fd, id, why))
        rep_.rebuilt(b_.label, "the summary " + name);
    else
        problem("the summary " + name + " cannot be rebuilt: " + why);
}

// Temporary files of the summary and of the search index, beside the
// index, and of bodies waiting to be renamed into datamsg/.
void board_check::temporaries() {
    std::vector<dir_entry> entries;
    if (!list_dir(b_.data, entries)) return;
    // Cuts the directory off the path; without a slash, rfind gives npos, and adding 1 wraps to 0,
    // which keeps the whole name.
    const std::string index_name = b_.index.substr(b_.index.rfind('/') + 1);
    const std::string head = index_name + ".sum.";
    for (const dir_entry& e : entries) {
        if (!S_ISREG(e.st.st_mode)) continue;
        // temp_name() expects exactly six characters after the head, so the form with ".dat"
        // behind them, 16 in all, needs its own test.
        const bool body_temp = e.name.size() == 16 && starts_with(e.name, ".body-") &&
                               e.name.compare(12, 4, ".dat") == 0;
        if (body_temp || temp_name(e.name, index_name + ".search.")) {
            const std::string path = b_.data + "/" + e.name;
            temp_file(rep_, b_.label, path, shown(path), e.st, now_, repair_);
            continue;
        }
        if (!temp_name(e.name, head)) continue;
        bool part = false;
        // ".sum.writer" also has six characters after ".sum.", just like a temporary name. Without
        // this comparison repair would take that part of a good summary for garbage once it was
        // old.
        for (const char* s : kSummaryPartSuffixes) part = part || e.name == index_name + ".sum" + s;
        if (part) continue;
        const std::string path = b_.data + "/" + e.name;
        temp_file(rep_, b_.label, path, shown(path), e.st, now_, repair_);
    }
}

}  // namespace

int check_installation(const installation& inst, const check_options& opt) {
    report rep(opt.out);
    // Taken once, so the ages of files on all boards are measured from the same moment.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));

    // Temporary settings files, beside the settings files.
    std::vector<dir_entry> entries;
    if (list_dir(inst.dir, entries)) {
        for (const dir_entry& e : entries) {
            const size_t at = e.name.rfind(".cfg.tmp");
            // ".cfg.tmp" has 8 characters and 6 more must end the name: in "main.cfg.tmpAb12Cd" it
            // starts at 4, and 4 + 8 + 6 is the full length of 18.
            if (at == std::string::npos || at + 8 + 6 != e.name.size() || !S_ISREG(e.st.st_mode)) continue;
            // Stays "-" when the name up to and including ".cfg" is not the settings file of a
            // known board.
            std::string board = "-";
            for (const board_site& b : inst.boards)
                if (inst.dir + "/" + e.name.substr(0, at + 4) == b.settings) board = b.label;
            const std::string path = inst.dir + "/" + e.name;
            temp_file(rep, board, path, e.name, e.st, now, opt.repair);
        }
    }

    // Two boards in one data directory would write each other's messages.
    std::map<std::string, std::string> owner;
    for (const board_site& b : inst.boards) {
        if (b.data.empty()) continue;
        // Resolving links and ".." lets two spellings of one directory compare equal. A path that
        // cannot be resolved is passed over here and left to the board's own check.
        char* r = ::realpath(b.data.c_str(), nullptr);
        if (!r) continue;
        const std::string real(r);
        std::free(r);
        // emplace keeps the first board that claimed the directory: if three share it, the second
        // and the third are each reported against the first.
        auto [it, fresh] = owner.emplace(real, b.label);
        if (!fresh)
            rep.problem(b.label, "its data directory " + shown_path(inst, b.data) + " is also board " + it->second +
                                     "'s");
    }

    for (const board_site& b : inst.boards) board_check(inst, b, rep, opt.repair, now).run();

    std::string total = plural(static_cast<int64_t>(inst.boards.size()), "board", "boards") + ", " +
                        plural(rep.problems(), "problem", "problems");
    // Mended items are not among the problems, so a repair that put everything right can still end
    // with status 0.
    if (opt.repair) total += ", " + std::to_string(rep.fixed()) + " mended";
    if (rep.errors() > 0) total += ", " + plural(rep.errors(), "part", "parts") + " not read";
    std::fprintf(opt.out, "%s: %s\n", opt.repair ? "repair" : "check", total.c_str());
    std::fflush(opt.out);
    // Errors outweigh problems: when a part could not be read, the list of problems may be
    // incomplete.
    if (rep.errors() > 0) return 2;
    return rep.problems() > 0 ? 1 : 0;
}
