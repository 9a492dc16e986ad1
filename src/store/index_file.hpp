// Read access to a board's index file: the record count and records by
// position (counted from 1), without one system call per record.
#pragma once
#include <cstddef>
#include <string>

#include "store/list_rec.hpp"

class index_reader {
public:
    index_reader() = default;
    index_reader(const index_reader&) = delete;
    index_reader& operator=(const index_reader&) = delete;
    ~index_reader();

    // False when the file cannot be opened for reading.
    bool open(const std::string& path);
    bool is_open() const { return fd_ >= 0; }
    // Records in the file, a short last piece counting as one.
    int count() const { return count_; }
    // Record at position pos (1..count); false past either end. A short
    // last piece is zero-padded.
    bool read(int pos, list_rec& rec) const;
    void close();

private:
    int fd_ = -1;
    const unsigned char* map_ = nullptr;
    size_t size_ = 0;
    int count_ = 0;
};
