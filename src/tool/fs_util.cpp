/*
 * Reads directories into sorted lists and keeps a temporary directory for the life of an object.
 * The scratch directory's destructor uses the same listing to empty it before removing it.
 */
#include "tool/fs_util.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

bool list_dir(const std::string& path, std::vector<dir_entry>& out) {
    out.clear();
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    // readdir() returns null both at the end and on failure, and only errno tells them apart. It
    // is cleared again after each fstatat(), whose failure for a vanished entry must not count.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        dir_entry x;
        x.name = e->d_name;
        if (x.name == "." || x.name == "..") continue;
        // One that vanished since the listing is not there.
        if (::fstatat(::dirfd(d), e->d_name, &x.st, AT_SYMLINK_NOFOLLOW) == 0) out.push_back(std::move(x));
        errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const dir_entry& a, const dir_entry& b) { return a.name < b.name; });
    errno = err;
    return err == 0;
}

scratch_dir::~scratch_dir() {
    if (path_.empty()) return;
    std::vector<dir_entry> entries;
    list_dir(path_, entries);
    for (const dir_entry& e : entries) ::unlink((path_ + "/" + e.name).c_str());
    ::rmdir(path_.c_str());
}

bool scratch_dir::make() {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/board-tool.XXXXXX";
    // mkdtemp() fills in the X's in place. path_ is set only on success, so the destructor skips a
    // directory that was never made.
    if (!::mkdtemp(tmpl.data())) return false;
    path_ = tmpl;
    return true;
}
