#include "store/body_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/file_io.hpp"
#include "base/stale_files.hpp"

namespace {
// The flusher makes, fills and flushes one file: a small stack does.
constexpr size_t kFlusherStack = 256 * 1024;
}  // namespace

body_writer::~body_writer() { discard(); }

void body_writer::join() {
    if (!flushing_) return;
    pthread_join(flusher_, nullptr);
    flushing_ = false;
}

bool body_writer::finish() {
    join();
    const bool ok = written_ && synced_;
    synced_ = false;
    return ok;
}

void body_writer::discard() {
    finish();
    if (made_) ::unlink(tmp_.c_str());
    made_ = false;
    tmp_.clear();
    written_ = false;
}

// Runs on the flusher. The file's part allocates nothing: every string it
// needs was made before it started. The caller's `also` comes after it.
void body_writer::write_out() {
    // errno is the flusher's own: what failed is kept for the caller.
    int fd = ::mkstemps(tmp_.data(), 4);
    if (fd < 0) {
        tmp_.swap(tmp_inside_);
        fd = ::mkstemp(tmp_.data());
    }
    if (fd < 0) err_ = errno;
    if (fd >= 0) {
        made_ = true;
        bool ok = ::fchmod(fd, 0644) == 0;
        if (ok) ok = write_all(fd, text_.data(), text_.size());
        if (ok) ok = write_all(fd, "\n", 1);
        written_ = ok;
        bool synced = ok && ::fdatasync(fd) == 0;
        if (!synced && err_ == 0) err_ = errno ? errno : EIO;
        if (::close(fd) != 0) {
            if (err_ == 0) err_ = errno;
            synced = false;
        }
        synced_ = synced;
    }
    if (also_) also_();
}

void* body_writer::flusher_main(void* self) {
    static_cast<body_writer*>(self)->write_out();
    return nullptr;
}

void body_writer::prepare(const std::string& dir, std::string_view text, void (*also)()) {
    discard();
    err_ = 0;
    also_ = also;
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    text_ = std::string(text);
    // What a killed writer left beside the body directory and in it goes
    // first (at most once an hour). The sweep's marker in the directory is
    // made once, which changes its mtime once: the search index is then
    // stale once.
    sweep_stale_files(dir + "/..", &is_body_temporary);
    sweep_stale_files(dir, &is_body_temporary);
    dir_ = dir;
    // The temporary file waits beside the body directory, not in it: the
    // directory's mtime then changes only when a body is renamed into it
    // (the search index compares it). Its name ends in ".dat", which the
    // web servers' rules never serve. Inside the directory when its parent
    // takes no file.
    tmp_ = dir + "/../.body-XXXXXX.dat";
    tmp_inside_ = dir + "/.body-XXXXXX";
    // Making, filling and flushing the file is the slow part of a body, and
    // needs nothing of the caller's: it runs while the caller goes on.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        (void)pthread_attr_setstacksize(&attr, kFlusherStack);
        flushing_ = pthread_create(&flusher_, &attr, &body_writer::flusher_main, this) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!flushing_) write_out();
}

bool body_writer::written() {
    join();
    if (!written_) discard();
    return written_;
}

bool body_writer::commit(const std::string& path) {
    if (!written() || !finish()) return false;
    struct stat st {};
    dir_nsec_ = -1;
    if (::stat(dir_.c_str(), &st) == 0) {
        dir_sec_ = static_cast<int64_t>(st.st_mtim.tv_sec);
        dir_nsec_ = static_cast<int64_t>(st.st_mtim.tv_nsec);
        dir_csec_ = static_cast<int64_t>(st.st_ctim.tv_sec);
        dir_cnsec_ = static_cast<int64_t>(st.st_ctim.tv_nsec);
    }
    if (::rename(tmp_.c_str(), path.c_str()) != 0) {
        err_ = errno;
        return false;
    }
    made_ = false;
    tmp_.clear();
    return true;
}

bool read_body_file(const std::string& path, std::string& text) {
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    size_t want = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
    bool ok = true;
    size_t got = 0;
    for (;;) {
        if (text.size() < got + want) text.resize(got + want);
        ssize_t r = ::read(fd, text.data() + got, want);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ok = false;
            break;
        }
        got += static_cast<size_t>(r);
        // A read that fills less than it asked ends at the end of a file
        // that has its stated size (body files are replaced, never grown);
        // anything else reads on to the end.
        if (r == 0 || (static_cast<size_t>(r) < want && got == static_cast<size_t>(st.st_size))) break;
        want = std::max<size_t>(want, 65536);
    }
    ::close(fd);
    text.resize(got);
    return ok;
}
