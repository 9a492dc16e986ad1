// Access to a board's index file: read access for the list (mapped only
// for walks over the whole file), and a locked descriptor for every writer.
//
// Every writer of a board (posting, read counts, deletion, editing) holds
// an open-file-description lock on the index file for the whole of its
// read-change-write; the index file is never replaced or renamed, so the
// lock always guards the one file that holds the records. Readers of the
// list take no lock.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/list_rec.hpp"

struct kept_mapping;

// Records in a file of `size` bytes: a short last piece counts as one.
int64_t records_in(int64_t size);

// Byte offset of the record at position pos (counted from 1).
inline int64_t record_offset(int64_t pos) { return (pos - 1) * static_cast<int64_t>(kListRecSize); }

// What identifies one state of the file (for results remembered between
// calls within a request).
struct index_identity {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t size = -1;
    int64_t mtime_sec = 0;
    int64_t mtime_nsec = 0;
    // The inode's change time, which no program can set: the search index
    // compares it too, so that a file stamped back to a time it once had
    // (a restored copy, touch) never matches what was built from the old one.
    int64_t ctime_sec = 0;
    int64_t ctime_nsec = 0;
    bool operator==(const index_identity&) const = default;
};

class index_reader {
public:
    index_reader() = default;
    index_reader(const index_reader&) = delete;
    index_reader& operator=(const index_reader&) = delete;
    ~index_reader();

    // False when the file cannot be opened for reading.
    bool open(const std::string& path);
    // Reads through a descriptor of the index opened for reading, which the
    // reader then owns (closing it when done); false when fd is -1 or it
    // cannot be examined. With `id` (the file's state as its owner found it
    // just before) the file is not examined again.
    bool adopt(int fd, const index_identity* id = nullptr);
    // Reads through a descriptor that stays its owner's (the list's walk),
    // open for at least as long as this reader. With `id` (the file's state
    // under a lock the owner holds) the file is not examined again.
    bool borrow(int fd, const index_identity* id);
    bool is_open() const { return fd_ >= 0; }
    // Records in the file, a short last piece counting as one.
    int count() const { return count_; }
    // Record at position pos (1..count); false past either end. A short
    // last piece is zero-padded.
    bool read(int pos, list_rec& rec) const;
    // The mapped record at pos, or nullptr when it is not a whole record in
    // the mapping (past either end, the short last piece, or no mapping);
    // read() then still gives it.
    const list_rec* at(int pos) const;
    // Position of the first record whose number equals `number`, 0 when
    // none does. Numbers of 0 or less are never looked up.
    int find_number(int number) const;
    const index_identity& identity() const { return id_; }
    // The process's kept mapping that at() reads through; nullptr before
    // the first at(), or when there is none.
    const kept_mapping* mapping() const { return kept_; }
    // Takes a shared lock on the whole file: writers wait until it is
    // released by close(). False when the lock cannot be taken.
    bool lock_shared();
    void close();

private:
    int fd_ = -1;
    bool owned_ = true;  // fd_ is closed by close()
    // Made by the first at(): the process's kept mapping of the file
    // (store/kept_map.hpp), which outlives the reader.
    mutable const unsigned char* map_ = nullptr;
    mutable kept_mapping* kept_ = nullptr;
    mutable bool map_tried_ = false;
    // Without a mapping, read() takes the records in windows of a few
    // neighbours: the list reads runs of them.
    struct window {
        int first = 0;
        int n = 0;  // whole or short records held
        size_t bytes = 0;
        unsigned long long used = 0;
        std::unique_ptr<unsigned char[]> data;  // kWindow records, not zeroed
    };
    mutable window windows_[4];
    mutable unsigned long long reads_ = 0;
    mutable int last_read_ = 0;
    size_t size_ = 0;
    int count_ = 0;
    index_identity id_;
};

// The index file opened for an update under an exclusive lock on the whole
// file, released when the object is closed or destroyed.
class locked_index {
public:
    enum result { ok = 0, cannot_open = -1, cannot_lock = -2 };

    locked_index() = default;
    locked_index(const locked_index&) = delete;
    locked_index& operator=(const locked_index&) = delete;
    ~locked_index();

    // Opens for reading and writing (creating the file with mode 0644 when
    // `create` is set and it is missing) and waits for the lock.
    result open(const std::string& path, bool create);
    // Records in the file now (the lock keeps it from growing under us).
    int64_t count() const;
    // Reads the record at pos, zero-padding a short last piece.
    bool read(int64_t pos, list_rec& rec) const;
    // Writes the whole record at pos. A record that cannot be written
    // whole leaves the file at its old size (and errno saying why).
    bool write(int64_t pos, const list_rec& rec);
    void close();
    // The open descriptor (-1 when none) and the index's path.
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The file's state just before and just after the last write() (size
    // -1 when not known): what the search index's writers compare.
    const index_identity& written_before() const { return written_before_; }
    const index_identity& written_after() const { return written_after_; }
    // Lets go of the lock and hands the descriptor (open for reading and
    // writing) to the caller; -1 when none is open.
    int unlock_and_release();

private:
    int fd_ = -1;
    std::string path_;  // for the summary beside the index (store/summary.hpp)
    // The record last read, which the lock keeps as it is on disk: the
    // summary's note of a rewrite need not read it again.
    mutable int64_t read_pos_ = 0;
    mutable list_rec read_rec_{};
    // The file's state as count() found it; size -1 when not known.
    mutable index_identity known_{};
    index_identity written_before_{};
    index_identity written_after_{};
};
