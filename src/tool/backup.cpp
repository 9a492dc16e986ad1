/*
 * Copies the boards one after another into a tar archive kept under a temporary name until it is
 * complete. For each board the copier locks the index, then adds the settings file, the
 * directories leading to the data, the index through the locked descriptor, and the bodies and
 * uploads. The lock lasts as long as the descriptor in board(), so it ends with that board. Each
 * helper that fails stores one message and returns false; the first failure ends the run, and the
 * temporary file is removed.
 */
#include "tool/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_io.hpp"
#include "base/stale_files.hpp"
#include "tool/fs_util.hpp"
#include "tool/tar_writer.hpp"

namespace {

class board_copy {
public:
    board_copy(const installation& inst, tar_writer& tar) : inst_(inst), tar_(tar) {}

    bool board(const board_site& b);
    const std::string& error() const { return error_; }

private:
    // The name inside the archive of a path inside the installation.
    std::string member(const std::string& path) const { return shown_path(inst_, path); }
    // Returns false so that a caller can store the reason and leave in one statement.
    bool fail(const std::string& what) {
        error_ = what;
        return false;
    }
    bool copy_file(const std::string& path, bool must_exist);
    bool copy_fd(const std::string& path, int fd);
    bool copy_dir(const std::string& path);
    bool parents(const std::string& data);

    const installation& inst_;
    tar_writer& tar_;
    std::string error_;
};

// The status and the bytes come from the same descriptor, so the archive's entry describes the
// file that is read even if its name is given to another one meanwhile.
bool board_copy::copy_fd(const std::string& path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(member(path) + ": " + std::strerror(errno));
    if (!tar_.file(member(path), st, fd)) return fail(tar_.error());
    return true;
}

bool board_copy::copy_file(const std::string& path, bool must_exist) {
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        // A file that copy_dir() listed may be gone by the time it is opened; that is no failure.
        // Only the settings file is passed with must_exist.
        if (errno == ENOENT && !must_exist) return true;
        return fail(member(path) + ": " + std::strerror(errno));
    }
    return copy_fd(path, fd.get());
}

// The directory and the regular files in it; temporary files stay out.
bool board_copy::copy_dir(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || fail(member(path) + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return true;
    if (!tar_.directory(member(path), st)) return fail(tar_.error());
    std::vector<dir_entry> entries;
    if (!list_dir(path, entries)) return fail(member(path) + ": " + std::strerror(errno));
    for (const dir_entry& e : entries) {
        if (!S_ISREG(e.st.st_mode)) continue;
        // Six characters follow the head: ".body-" and six make 12, and with ".dat" behind them
        // 16. Likewise ".upload-" and six make the 14 tested below.
        if ((e.name.size() == 12 || (e.name.size() == 16 && e.name.compare(12, 4, ".dat") == 0)) &&
            e.name.compare(0, 6, ".body-") == 0)
            continue;
        if (e.name.size() == 14 && e.name.compare(0, 8, ".upload-") == 0) continue;
        if (e.name == kSweepMarker) continue;
        if (!copy_file(path + "/" + e.name, false)) return false;
    }
    return true;
}

// The directories between the installation and a board's data directory.
bool board_copy::parents(const std::string& data) {
    const std::string rel = member(data);
    if (rel == ".") return true;
    // Each pass adds a longer prefix: "a/b/c" gives "a", "a/b" and, when no slash is left,
    // "a/b/c", the data directory itself.
    for (size_t at = 0;;) {
        const size_t slash = rel.find('/', at);
        const std::string part = rel.substr(0, slash);
        struct stat st {};
        if (::stat((inst_.dir + "/" + part).c_str(), &st) != 0) return fail(part + ": " + std::strerror(errno));
        if (!tar_.directory(part, st)) return fail(tar_.error());
        if (slash == std::string::npos) return true;
        at = slash + 1;
    }
}

bool board_copy::board(const board_site& b) {
    struct stat st {};
    const bool has_data = !b.data.empty() && ::stat(b.data.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // Names in the archive are relative to the installation directory, so data elsewhere has no
    // name to be stored under.
    if (has_data && !inside_installation(inst_, b.data))
        return fail("board " + b.label + ": its data directory " + b.data + " lies outside " + inst_.dir +
                    " (an archive of the installation cannot hold it)");
    // The lock first: the board's writers wait until its copy is done.
    unique_fd index;
    if (has_data) {
        index.reset(::open(b.index.c_str(), O_RDONLY | O_CLOEXEC));
        // A data directory without an index is accepted: there is nothing to lock then, and the
        // index is left out below.
        if (index.get() < 0 && errno != ENOENT) return fail(member(b.index) + ": " + std::strerror(errno));
        if (index.get() >= 0 && !lock_whole_file(index.get(), F_RDLCK))
            return fail(member(b.index) + ": cannot lock: " + std::strerror(errno));
    }
    if (!copy_file(b.settings, true)) return false;
    if (!has_data) return true;
    if (!parents(b.data)) return false;
    // The locked descriptor is read rather than the name opened again: with process-owned fcntl
    // locks, closing a second descriptor of the file would drop the lock before the bodies are
    // copied.
    if (index.get() >= 0 && !copy_fd(b.index, index.get())) return false;
    return copy_dir(b.data + "/datamsg") && copy_dir(b.data + "/FileBank");
}

}  // namespace

int backup_installation(const installation& inst, const std::string& out, std::FILE* err) {
    // The archive is written beside its final name and renamed there when
    // whole: it holds password digests, so only its owner reads it.
    std::string tmp = out + ".tmpXXXXXX";
    // mkstemp fills in the six X in place, so tmp is the real name for the later rename or unlink.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        std::fprintf(err, "board-tool: %s: %s\n", out.c_str(), std::strerror(errno));
        return 2;
    }
    unique_fd archive(fd);
    (void)::fchmod(fd, 0600);
    tar_writer tar(fd);
    board_copy copy(inst, tar);
    bool ok = true;
    std::string why;
    for (const board_site& b : inst.boards) {
        if (!copy.board(b)) {
            ok = false;
            why = copy.error();
            break;
        }
    }
    if (ok && !tar.finish()) {
        ok = false;
        why = tar.error();
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete archive.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        why = std::string("cannot write the archive: ") + std::strerror(errno);
    }
    // release() gives up ownership first, so the descriptor is not closed a second time; close
    // itself can still report a failed write.
    if (ok && ::close(archive.release()) != 0) {
        ok = false;
        why = std::string("cannot write the archive: ") + std::strerror(errno);
    }
    if (ok && ::rename(tmp.c_str(), out.c_str()) != 0) {
        ok = false;
        why = out + ": " + std::strerror(errno);
    }
    // An older archive named `out` is still there after a failure, because only a successful
    // rename replaces it.
    if (!ok) {
        ::unlink(tmp.c_str());
        std::fprintf(err, "board-tool: backup failed: %s\n", why.c_str());
        return 2;
    }
    const size_t n = inst.boards.size();
    std::printf("backup: %s: %zu %s, %lld files, %lld bytes\n", out.c_str(), n, n == 1 ? "board" : "boards",
                static_cast<long long>(tar.files()), static_cast<long long>(tar.bytes()));
    return 0;
}
