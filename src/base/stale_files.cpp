#include "base/stale_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_io.hpp"

namespace {
constexpr const char* kMarker = ".sweep";
static_assert(std::string_view(kMarker) == kSweepMarker);

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
}  // namespace

bool is_body_temporary(std::string_view name) { return starts_with(name, ".body-"); }

bool is_settings_temporary(std::string_view name) { return name.find(".cfg.tmp") != std::string_view::npos; }

bool is_upload_temporary(std::string_view name) { return starts_with(name, ".upload-"); }

int sweep_stale_files(const std::string& dir, bool (*is_temporary)(std::string_view name), std::time_t now) {
    unique_fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() < 0) return 0;
    struct stat st {};
    // A sweep less than an hour ago (by the marker's time) holds. A marker
    // dated in the future (a clock set back) holds no longer than that.
    if (::fstatat(d.get(), kMarker, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_mtime <= now &&
        now - st.st_mtime < kStaleAge)
        return 0;
    // The marker is dated first, so that the writers that come next leave
    // the directory alone; its time, from the file system's own clock, is
    // what the files' times are measured against.
    unique_fd m(::openat(d.get(), kMarker, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (m.get() < 0 || ::futimens(m.get(), nullptr) != 0 || ::fstat(m.get(), &st) != 0) return 0;
    const std::time_t swept = st.st_mtime;
    m.reset();

    const int scan = ::dup(d.get());
    if (scan < 0) return 0;
    DIR* listing = ::fdopendir(scan);
    if (!listing) {
        ::close(scan);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(listing)) {
        std::string_view name(e->d_name);
        if (name == kMarker || !is_temporary(name)) continue;
        struct stat f {};
        if (::fstatat(d.get(), e->d_name, &f, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(f.st_mode)) continue;
        if (swept - f.st_mtime < kStaleAge) continue;
        if (::unlinkat(d.get(), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}
