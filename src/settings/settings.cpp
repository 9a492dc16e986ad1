/*
 * Loads, finds and saves the settings record of the served board, choosing the file by dbname and
 * the program's base name. Reads go through read_selected(), which keeps the file's bytes in the
 * request state and copies them over the caller's record; a write drops those bytes.
 * load_settings() has to run before selected_admin_digest(), which finds its file through the
 * runfile set there.
 */
#include "settings/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "base/file_io.hpp"
#include "base/log.hpp"
#include "base/stale_files.hpp"
#include "base/text.hpp"
#include "settings/password_try.hpp"
#include "settings/served_board.hpp"
#include "settings/settings_state.hpp"

namespace {
bool has_dot(std::string_view program) { return program.find('.') != std::string_view::npos; }

// The selected board's file, else the main board's; -1 when neither opens.
int open_selected(std::string_view program) {
    int fd = -1;
    if (!dbname.empty()) fd = ::open(selected_settings_file(program).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fd = ::open(main_settings_file(program).c_str(), O_RDONLY | O_CLOEXEC);
    return fd;
}

// The kept bytes hold only for the same dbname and program, so choosing another sub-board during a
// request leads to a new read.
bool seen_for(std::string_view program) {
    const settings_seen& seen = settings_state().seen;
    return seen.on && seen.valid && seen.db == dbname && seen.program == program;
}

// The bytes of a settings file: at most one record image.
std::string read_image(int fd) {
    std::string bytes(sizeof(board_rec), '\0');
    bytes.resize(read_up_to(fd, bytes.data(), bytes.size()));
    return bytes;
}

// A short file replaces only the bytes it holds.
void put_image(const std::string& bytes, board_rec& rec) { std::memcpy(&rec, bytes.data(), bytes.size()); }

// The selected board's record (as open_selected finds it) over `rec`;
// false when neither file opens.
bool read_selected(std::string_view program, board_rec& rec) {
    settings_seen& seen = settings_state().seen;
    if (!seen_for(program)) {
        int fd = open_selected(program);
        if (fd < 0) return false;
        // Bytes are kept rather than a finished record, so that a short file can be laid over
        // different records, each keeping its own values past the file's end.
        seen.bytes = read_image(fd);
        ::close(fd);
        seen.valid = true;
        seen.db = dbname;
        seen.program = std::string(program);
    }
    put_image(seen.bytes, rec);
    return true;
}
}  // namespace

void settings_request_begin() {
    settings_state().seen = settings_seen{};
    settings_state().seen.on = true;
}

void settings_request_end() { settings_state().seen = settings_seen{}; }

// "board.cgi" gives "board"; without a dot, npos as the length takes the whole name.
std::string base_name(std::string_view program) {
    size_t dot = program.find('.');
    return std::string(program.substr(0, dot));
}

std::string main_settings_file(std::string_view program) { return base_name(program) + ".cfg"; }

std::string selected_settings_file(std::string_view program) {
    if (dbname.empty()) return main_settings_file(program);
    return dbname + "_" + main_settings_file(program);
}

bool read_settings_file(const std::string& path, board_rec& rec) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    put_image(read_image(fd), rec);
    ::close(fd);
    return true;
}

bool write_settings_file(const std::string& path, const board_rec& rec) {
    // Done before any step that can fail, so that even a failed write makes the next load read the
    // file again.
    settings_state().seen.valid = false;
    const size_t slash = path.rfind('/');
    // The directory is what precedes the last slash, or "." for a bare file name.
    sweep_stale_files(slash == std::string::npos ? std::string(".") : path.substr(0, slash), &is_settings_temporary);
    // The temporary file lies beside its target because rename() replaces a file atomically only
    // within one file system.
    std::string tmp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, &rec, sizeof rec);
    // The data must reach the disk before the rename, or a crash could leave the settings name on
    // an incomplete file.
    if (ok) ok = ::fsync(fd) == 0;
    // The first failure's errno is kept, since close() and unlink() below may overwrite it; it is
    // put back before returning.
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        errno = failure;
    }
    return ok;
}

namespace {
template <size_t N>
void mend_colour_name(char (&f)[N]) {
    // The copy below writes five bytes, "teal" and its NUL, so a field must hold at least five.
    static_assert(N > 4);
    if (field_text(f) == "tel") std::memcpy(f, "teal", 5);
}
}  // namespace

void mend_colour_names(board_rec& rec) {
    for (auto* f : {&rec.topsubjectcolor, &rec.list_word_color, &rec.list_background_word_color,
                    &rec.one_list_background_word_color, &rec.list_subject_color,
                    &rec.list_subject_background_color, &rec.read_subject_color,
                    &rec.read_subject_background_color, &rec.read_word_color, &rec.read_word_background_color,
                    &rec.one_read_word_background_color, &rec.linebgcolor, &rec.allbgcolor, &rec.read_bgcolor,
                    &rec.subjectbgcolor, &rec.read_firsttop_color, &rec.read_linebgcolor})
        mend_colour_name(*f);
}

int load_settings(const std::string& program) {
    // Both names are set even when no file opens and -1 is returned.
    runfile = program;
    sysfile = base_name(program) + ".dat";
    if (!read_selected(program, board)) return -1;
    mend_colour_names(board);
    return 0;
}

bool program_name_ok(std::string_view program) { return has_dot(program); }

int find_settings_file(const std::string& program) {
    // Bytes already kept prove that a file opened earlier in this request.
    if (seen_for(program)) return 0;
    int fd = open_selected(program);
    if (fd < 0) return -1;
    ::close(fd);
    return 0;
}

// Unlike find_settings_file(), this does not fall back to the main board's file, so it tells
// whether the sub-board has one of its own.
int find_sub_board_settings_file(const std::string& program) {
    std::string path = dbname + "_" + base_name(program) + ".cfg";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ::close(fd);
    return 0;
}

std::string selected_admin_digest() {
    // A separate record is filled, so the settings in `board`, perhaps changed and not yet saved,
    // stay as they are.
    board_rec rec{};
    if (!read_selected(runfile, rec)) return {};
    return std::string(field_text(rec.bbspasswd));
}

int check_sub_board_password(std::string_view typed) {
    // The one digest has position 0, so any other result means no match. The temporary string
    // lives until the call returns, which keeps the view in the list valid.
    return password_try("admin", typed, {selected_admin_digest()}) == 0 ? 0 : -1;
}

bool make_sub_board_directory(const std::string& name) {
    std::string path = std::string(field_text(board.datapath)) + "/" + name;
    // The name is checked before the path is used, so a refused name never reaches the file
    // system.
    if (!safe_path_element(name)) return false;
    if (path_opens(path) || make_directory(path)) return true;
    log_write_failed(dbname, path, errno);
    return false;
}

save_outcome save_settings(const std::string& program, std::string_view new_password) {
    // Lengths are counted in bytes: 3 and 12 pass, 2 and 13 do not. An empty new password means
    // none is being set and skips the check.
    auto bad_length = [](std::string_view pw) { return pw.size() < 3 || pw.size() > 12; };
    if (bad_length(in_passwd) || (!new_password.empty() && bad_length(new_password)))
        return save_outcome::bad_password_length;
    if (!has_dot(program)) return save_outcome::bad_program_name;
    if (!write_settings_file(selected_settings_file(program), board)) {
        // errno is saved before the path is built again and the log is written, as either may
        // change it, and the outcome below depends on it.
        const int err = errno;
        log_write_failed(dbname, selected_settings_file(program), err);
        // The cause as the file system gave it: no room, or no right to write.
        const bool full = err == ENOSPC || err == EDQUOT || err == EFBIG;
        return full ? save_outcome::no_room : save_outcome::no_write_right;
    }
    return save_outcome::saved;
}
