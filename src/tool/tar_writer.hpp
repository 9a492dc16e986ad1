// Writes a tar archive (GNU format, which GNU tar, bsdtar and Python's
// tarfile read): directories and regular files, names of any length as
// bytes (GNU long-name records), sizes and ids of any width (base-256).
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

class tar_writer {
public:
    explicit tar_writer(int fd) : fd_(fd) {}

    // A directory entry; `name` without a trailing slash.
    bool directory(const std::string& name, const struct stat& st);
    // A regular file of st.st_size bytes read from `fd` at offset 0. False,
    // with error() set, when fewer bytes are there or a write fails.
    bool file(const std::string& name, const struct stat& st, int fd);
    // The end of the archive.
    bool finish();

    const std::string& error() const { return error_; }
    int64_t files() const { return files_; }
    int64_t bytes() const { return bytes_; }

private:
    bool header(const std::string& name, char type, const struct stat& st, int64_t size);
    bool put(const void* p, size_t n);
    bool pad(int64_t size);

    int fd_;
    std::string error_;
    int64_t files_ = 0;
    int64_t bytes_ = 0;
};

// The 512-byte header of one entry (for tests): GNU magic, the fields
// given, the checksum filled in. A name longer than 100 bytes must come
// after a long-name record; only its first 100 bytes are kept here.
std::string tar_header(const std::string& name, char type, unsigned mode, uint64_t uid, uint64_t gid, int64_t size,
                       int64_t mtime);
