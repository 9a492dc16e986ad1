#include "store/filebank.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/out.hpp"
#include "base/stale_files.hpp"
#include "settings/served_board.hpp"
#include "store/store_state.hpp"

namespace {

staged_upload& slot_of(upload_slot s) { return store_state().uploads[static_cast<int>(s)]; }

// The modes that files of this process get when they are created: 0644
// less the process's umask, as an upload written directly would have.
mode_t created_file_mode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0644 & ~mask;
}

bool is_free(const staged_upload& u, const std::string& name) {
    const staged_upload* slots = store_state().uploads;
    const staged_upload& other = &u == &slots[0] ? slots[1] : slots[0];
    if (other.staged && other.dir == u.dir && other.final == name) return false;
    struct stat st {};
    // Whatever stands at the name takes it, a link to nowhere included. A
    // name that cannot be looked up for another reason is taken as free:
    // its commit then fails and drops the upload.
    return ::lstat((u.dir + "/" + name).c_str(), &st) != 0;
}

// Links the temporary file to its name, which must be free; a file system
// without hard links renames it instead.
bool give_name(const std::string& tmp, const std::string& path) {
    if (::link(tmp.c_str(), path.c_str()) == 0) {
        ::unlink(tmp.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return false;
    return ::rename(tmp.c_str(), path.c_str()) == 0;
}
}  // namespace

int64_t stage_upload(upload_slot slot, const std::string& dir, std::string_view name, std::string_view bytes) {
    staged_upload& u = slot_of(slot);
    if (u.staged) ::unlink(u.tmp.c_str());
    u = staged_upload{};
    sweep_stale_files(dir, &is_upload_temporary);

    std::string tmp = dir + "/.upload-XXXXXX";
    unique_fd fd(::mkstemp(tmp.data()));
    if (fd.get() < 0) return -1;
    // Never executable, never more open than 0644 (a stricter umask still
    // applies); mkstemp alone would leave it 0600.
    bool ok = ::fchmod(fd.get(), created_file_mode()) == 0 && write_all(fd.get(), bytes.data(), bytes.size());
    // On disk before a record can point to it.
    if (ok) ok = ::fdatasync(fd.get()) == 0;
    const int64_t size = ok ? fd_size(fd.get()) : -1;
    if (::close(fd.release()) != 0) ok = false;
    if (!ok || size < 0) {
        ::unlink(tmp.c_str());
        return -1;
    }
    u.staged = true;
    u.dir = dir;
    u.tmp = std::move(tmp);
    u.name = std::string(name);
    at_request_end(&discard_uploads);
    return size;
}

bool upload_staged(upload_slot slot) { return slot_of(slot).staged; }

std::string name_staged_upload(upload_slot slot) {
    staged_upload& u = slot_of(slot);
    u.final.clear();
    if (!u.staged) return u.final;
    std::string candidate = u.name;
    for (unsigned long long k = 0; !is_free(u, candidate); ++k) candidate = std::to_string(k) + u.name;
    u.final = std::move(candidate);
    return u.final;
}

void commit_uploads() {
    for (staged_upload& u : store_state().uploads) {
        if (!u.staged || u.final.empty()) continue;
        if (!give_name(u.tmp, u.dir + "/" + u.final)) {
            log_write_failed(dbname, u.dir + "/" + u.final, errno);
            ::unlink(u.tmp.c_str());
        }
        u = staged_upload{};
    }
}

void discard_uploads() {
    for (staged_upload& u : store_state().uploads) {
        if (u.staged) ::unlink(u.tmp.c_str());
        u = staged_upload{};
    }
}
