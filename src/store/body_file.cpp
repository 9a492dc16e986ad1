#include "store/body_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
}  // namespace

body_writer::~body_writer() { discard(); }

void body_writer::discard() {
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
}

bool body_writer::prepare(const std::string& dir, std::string_view text) {
    discard();
    std::string tmp = dir + "/.body-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        tmp_.clear();
        return false;
    }
    tmp_ = tmp;
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    bool ok = ::fchmod(fd, 0644) == 0;
    if (ok) ok = write_all(fd, text.data(), text.size());
    if (ok) ok = write_all(fd, "\n", 1);
    if (ok) ok = ::fdatasync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp_.c_str());
        tmp_.clear();
    }
    return ok;
}

bool body_writer::commit(const std::string& path) {
    if (tmp_.empty()) return false;
    if (::rename(tmp_.c_str(), path.c_str()) != 0) return false;
    tmp_.clear();
    return true;
}

bool write_body_file(const std::string& path, std::string_view text) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    body_writer w;
    return w.prepare(dir, text) && w.commit(path);
}
