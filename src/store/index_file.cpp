#include "store/index_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/file_io.hpp"
#include "store/kept_map.hpp"
#include "store/search_index.hpp"
#include "store/summary.hpp"

namespace {
int clamp_count(int64_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }
}  // namespace

int64_t records_in(int64_t size) {
    if (size <= 0) return 0;
    return (size + static_cast<int64_t>(kListRecSize) - 1) / static_cast<int64_t>(kListRecSize);
}

// ---------------------------------------------------------------- reader

index_reader::~index_reader() { close(); }

bool index_reader::open(const std::string& path) {
    return adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

bool index_reader::adopt(int fd, const index_identity* id) {
    if (!borrow(fd, id)) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    owned_ = true;
    return true;
}

bool index_reader::borrow(int fd, const index_identity* id) {
    close();
    fd_ = fd;
    owned_ = false;
    if (fd_ < 0) return false;
    if (id) {
        id_ = *id;
    } else if (!identity_of(fd_, id_)) {
        close();
        return false;
    }
    size_ = id_.size > 0 ? static_cast<size_t>(id_.size) : 0;
    count_ = clamp_count(records_in(static_cast<int64_t>(size_)));
    return true;
}

const list_rec* index_reader::at(int pos) const {
    // The file is mapped for the first walk over it, not before: mapping a
    // large index costs more than the few records most requests read. A
    // process that serves many requests maps it once (store/kept_map.hpp).
    if (!map_ && !map_tried_ && fd_ >= 0 && size_ > 0) {
        map_tried_ = true;
        kept_ = kept_map(fd_, id_);
        map_ = kept_ ? kept_->base : nullptr;
    }
    if (!map_ || pos < 1 || pos > count_) return nullptr;
    size_t off = static_cast<size_t>(pos - 1) * kListRecSize;
    if (size_ - off < kListRecSize) return nullptr;
    kept_->note_read(off, kListRecSize);
    // Records lie at multiples of 1136 bytes from the page-aligned mapping,
    // so every one is aligned for its 32-bit fields.
    return reinterpret_cast<const list_rec*>(map_ + off);
}

bool index_reader::read(int pos, list_rec& rec) const {
    if (fd_ < 0 || pos < 1 || pos > count_) return false;
    size_t off = static_cast<size_t>(pos - 1) * kListRecSize;
    size_t n = size_ - off < kListRecSize ? size_ - off : kListRecSize;
    std::memset(&rec, 0, sizeof rec);
    if (map_) {
        kept_->note_read(off, n);
        std::memcpy(&rec, map_ + off, n);
        return true;
    }
    window* w = nullptr;
    for (auto& c : windows_)
        if (c.n > 0 && pos >= c.first && pos < c.first + c.n) w = &c;
    if (!w) {
        // A run of neighbours fills a window; a lone read takes its record
        // straight into rec.
        const bool run = last_read_ > 0 && (last_read_ - pos == 1 || pos - last_read_ == 1);
        last_read_ = pos;
        if (!run) return pread_up_to(fd_, &rec, n, static_cast<int64_t>(off)) > 0;
        // The least recently used window takes the records up to pos.
        constexpr int kWindow = 16;
        w = &windows_[0];
        for (auto& c : windows_)
            if (c.used < w->used) w = &c;
        if (!w->data) w->data = std::make_unique_for_overwrite<unsigned char[]>(kWindow * kListRecSize);
        w->first = pos > kWindow ? pos - kWindow + 1 : 1;
        size_t from = static_cast<size_t>(w->first - 1) * kListRecSize;
        size_t want = std::min(static_cast<size_t>(pos - w->first + 1) * kListRecSize, size_ - from);
        ssize_t got = pread_up_to(fd_, w->data.get(), want, static_cast<int64_t>(from));
        w->bytes = got > 0 ? static_cast<size_t>(got) : 0;
        w->n = static_cast<int>((w->bytes + kListRecSize - 1) / kListRecSize);
        if (pos >= w->first + w->n) return false;
    }
    w->used = ++reads_;
    last_read_ = pos;
    size_t at_off = static_cast<size_t>(pos - w->first) * kListRecSize;
    std::memcpy(&rec, w->data.get() + at_off, std::min(kListRecSize, w->bytes - at_off));
    return true;
}

int index_reader::find_number(int number) const {
    if (number <= 0 || fd_ < 0) return 0;
    list_rec rec;
    // A live record sits at its own position; try that first, then scan
    // from the first record as a reader without that knowledge would.
    if (number <= count_ && read(number, rec) && rec.number == number) return number;
    for (int pos = 1; pos <= count_; ++pos) {
        const list_rec* p = at(pos);
        if (!p) {
            if (!read(pos, rec)) break;
            p = &rec;
        }
        if (p->number == number) return pos;
    }
    return 0;
}

bool index_reader::lock_shared() { return fd_ >= 0 && lock_whole_file(fd_, F_RDLCK); }

void index_reader::close() {
    // The mapping is the process's: kept for the next request, or left to
    // the exit of a process that ends with its request.
    map_ = nullptr;
    kept_ = nullptr;
    map_tried_ = false;
    for (auto& w : windows_) w = window{};
    last_read_ = 0;
    size_ = 0;
    count_ = 0;
    id_ = index_identity{};
    if (fd_ >= 0 && owned_) ::close(fd_);
    fd_ = -1;
    owned_ = true;
}

// ---------------------------------------------------------------- writer

locked_index::~locked_index() { close(); }

locked_index::result locked_index::open(const std::string& path, bool create) {
    close();
    bool created = false;
    // The index is mostly there already; only a missing one is created
    // (and one that another request creates meanwhile opened after all).
    // Its writer reads a record to write it back: no access time.
    fd_ = open_rewritten(path.c_str(), O_RDWR);
    if (fd_ < 0 && create && errno == ENOENT) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0644);
        created = fd_ >= 0;
        if (fd_ < 0 && errno == EEXIST) fd_ = open_rewritten(path.c_str(), O_RDWR);
    }
    if (fd_ < 0) return cannot_open;
    // A new index gets its mode whatever the umask; an existing one keeps
    // the mode it was given.
    if (created) (void)::fchmod(fd_, 0644);
    if (!lock_whole_file(fd_, F_WRLCK)) {
        close();
        return cannot_lock;
    }
    path_ = path;
    return ok;
}

int64_t locked_index::count() const {
    if (fd_ < 0) return 0;
    // Under the lock the file stays as found here until this writer writes.
    if (!identity_of(fd_, known_)) {
        known_ = index_identity{};
        return 0;
    }
    return records_in(known_.size);
}

bool locked_index::read(int64_t pos, list_rec& rec) const {
    if (fd_ < 0 || pos < 1) return false;
    std::memset(&rec, 0, sizeof rec);
    read_pos_ = 0;
    if (pread_up_to(fd_, &rec, sizeof rec, record_offset(pos)) <= 0) return false;
    read_pos_ = pos;
    read_rec_ = rec;
    return true;
}

bool locked_index::write(int64_t pos, const list_rec& rec) {
    if (fd_ < 0 || pos < 1) return false;
    const summary_note note =
        summary_before_write(fd_, pos, read_pos_ == pos ? &read_rec_ : nullptr, known_.size >= 0 ? &known_ : nullptr);
    read_pos_ = 0;
    known_ = index_identity{};
    // A rewrite that the search index cannot follow spoils it first.
    search_index_before_rewrite(path_, pos, note.ok ? &note.before : nullptr, note.had_old ? &note.old : nullptr, rec);
    // The note's state is the file's present one: the lock holds it.
    const int64_t old_size = note.ok ? note.before.size : fd_size(fd_);
    if (!pwrite_all(fd_, &rec, sizeof rec, record_offset(pos))) {
        const int err = errno ? errno : EIO;  // what the caller reports
        // Half a record at the end would count as one: take it back.
        if (old_size >= 0 && fd_size(fd_) > old_size) {
            int r = ::ftruncate(fd_, static_cast<off_t>(old_size));
            (void)r;
        }
        errno = err;
        return false;
    }
    // Still under the lock: the summary and the search index follow the
    // record, stamped with the index's state after the write.
    index_identity after;
    bool settled = false;
    summary_after_write(path_, fd_, note, pos, rec, after, settled);
    if (!settled) settled = settle_index_mtime(fd_, after);
    written_before_ = note.ok ? note.before : index_identity{};
    written_after_ = settled ? after : index_identity{};
    if (note.ok && settled) search_index_rewrote(path_, note.before, after, pos, note.had_old ? &note.old : nullptr, rec);
    return true;
}

int locked_index::unlock_and_release() {
    if (fd_ < 0) return -1;
    if (!lock_whole_file(fd_, F_UNLCK)) {
        close();
        return -1;
    }
    const int fd = fd_;
    fd_ = -1;
    close();
    return fd;
}

void locked_index::close() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock of this description
    fd_ = -1;
    read_pos_ = 0;
    known_ = index_identity{};
    written_before_ = written_after_ = index_identity{};
    path_.clear();
}
