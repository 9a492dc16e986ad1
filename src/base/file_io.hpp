// Whole transfers and locks on file descriptors, shared by the request, the
// settings and the store. Every call retries what a signal interrupted.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

// True when the path (a file or a directory) opens for reading: the one
// test of "is it there" of the program.
bool path_opens(const std::string& path);

// Makes one directory with mode 0755, whatever the process's umask. A
// directory that stands there already after a refused mkdir (another
// request made it at the same moment) is as good as one made here; what
// else stands there (a file, a link to nowhere) is not.
bool make_directory(const std::string& path);

// Reads until n bytes are in, the file ends or a read fails; the count read.
size_t read_up_to(int fd, void* buf, size_t n);

// Reads up to n bytes at off, stopping at the end of the file; the count
// read, -1 on an error.
ssize_t pread_up_to(int fd, void* buf, size_t n, int64_t off);

// Reads exactly n bytes at off; false when fewer are there or a read fails.
bool pread_all(int fd, void* buf, size_t n, int64_t off);

// Writes all n bytes (at off); false when a write fails or makes no progress.
bool write_all(int fd, const void* buf, size_t n);
bool pwrite_all(int fd, const void* buf, size_t n, int64_t off);

// Opens a file that its reader also rewrites (open(2) flags; O_CLOEXEC is
// added) without updating its access time: the time of a read that comes
// just before a write of the same file tells nothing its mtime does not,
// and an access time older than the mtime would make every such read an
// inode update of its own. A file of another owner, which only its owner
// may open so, is opened as usual.
int open_rewritten(const char* path, int flags);

// The file's size, -1 when fstat fails.
int64_t fd_size(int fd);

// Takes an open-file-description lock of `type` (F_RDLCK, F_WRLCK) on the
// whole file, however far it grows, waiting for it; F_UNLCK drops it.
bool lock_whole_file(int fd, short type);

// Owns a file descriptor and closes it at the end of its scope.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& o) noexcept : fd_(o.release()) {}
    unique_fd& operator=(unique_fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~unique_fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A new file made beside `base` (named base.XXXXXX, mode 0644), removed
// again when it goes out of scope unless its path was cleared (renamed
// into place).
struct staged_file {
    std::string path;
    unique_fd fd;
    staged_file() = default;
    staged_file(const staged_file&) = delete;
    staged_file& operator=(const staged_file&) = delete;
    ~staged_file();
    bool create(const std::string& base);
};
