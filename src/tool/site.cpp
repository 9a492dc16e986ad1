/*
 * Turns an installation directory into a list of boards. find_installation scans the directory
 * once for settings files and programs, settles on a single base name, then loads the main board
 * and each sub-board whose file name ends in that base. The path helpers compare against both the
 * given and the resolved directory, so they need an installation that was already filled in.
 */
#include "tool/site.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/text.hpp"
#include "settings/settings.hpp"

namespace {
bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string real_path(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string s(r);
    std::free(r);
    return s;
}

// A program file: a machine program or a script (older boards gave their
// data files execute bits too).
bool is_program(int dirfd, const std::string& name) {
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char head[4] = {};
    // All four bytes must arrive, so a shorter file is no program, even one that starts with "#!".
    const bool ok = ::read(fd, head, sizeof head) == 4 &&
                    (std::memcmp(head, "\177ELF", 4) == 0 || std::memcmp(head, "#!", 2) == 0);
    ::close(fd);
    return ok;
}

// The settings file's size and its record over start-up values.
bool load_site(const std::string& dir, const std::string& base, board_site& b) {
    // Stays -1 when the file cannot be examined, which keeps that apart from an empty file.
    b.settings_size = -1;
    struct stat st {};
    if (::stat(b.settings.c_str(), &st) == 0) b.settings_size = static_cast<int64_t>(st.st_size);
    // The record starts from its defaults, so what an earlier load left cannot show through.
    b.rec = board_rec{};
    if (!read_settings_file(b.settings, b.rec)) return false;
    std::string data(field_text(b.rec.datapath));
    // The program runs in its own directory: a relative path starts there.
    if (!data.empty() && data[0] != '/') data = dir + "/" + data;
    while (data.size() > 1 && data.back() == '/') data.pop_back();
    b.data = data;
    // The base is the program's, for sub-boards too: with base "board", each data directory has
    // its own board.dat.
    b.index = data.empty() ? std::string() : data + "/" + base + ".dat";
    return true;
}
}  // namespace

bool find_installation(const std::string& dir_in, installation& inst, std::string& error) {
    // Starts afresh, but a later failure leaves it partly filled: use it only after true is
    // returned.
    inst = installation{};
    std::string dir = dir_in;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    inst.dir = dir;
    inst.real = real_path(dir);
    DIR* d = ::opendir(dir.c_str());
    if (!d || inst.real.empty()) {
        error = dir + ": " + std::strerror(errno);
        if (d) ::closedir(d);
        return false;
    }
    std::set<std::string> cfgs;
    std::set<std::string> programs;  // base names of executables beside a settings file
    std::vector<std::string> exes;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        struct stat st {};
        // Links are followed here, so a linked settings file counts. is_program() opens with
        // O_NOFOLLOW, so a linked program does not.
        if (::fstatat(::dirfd(d), name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        if (ends_with(name, ".cfg") && name.size() > 4) cfgs.insert(name);
        if ((st.st_mode & S_IXUSR) && name.find('.') != std::string::npos && is_program(::dirfd(d), name))
            exes.push_back(name);
    }
    ::closedir(d);
    // An executable counts only with its settings file beside it, so other scripts in the
    // directory don't influence the choice. This needs the complete set of settings files, hence a
    // second pass.
    for (const auto& x : exes)
        if (cfgs.count(main_settings_file(x))) programs.insert(base_name(x));

    // The program names its settings file; without it, the settings file
    // that is no sub-board's file of another one is the main board's.
    std::set<std::string> mains;
    if (!programs.empty()) {
        mains = programs;
    } else {
        // With board.cfg and news_board.cfg, the second ends in "_board.cfg" and is a sub-board's,
        // so only "board" is left as a main board. The length test demands at least one character
        // before the underscore.
        for (const auto& c : cfgs) {
            bool sub = false;
            for (const auto& other : cfgs)
                if (other != c && c.size() > other.size() + 1 && ends_with(c, "_" + other)) sub = true;
            if (!sub) mains.insert(c.substr(0, c.size() - 4));
        }
    }
    if (mains.empty()) {
        error = dir + ": no board's settings file here (is the board installed?)";
        return false;
    }
    // Two candidates are refused rather than guessed between, and the message lists them.
    if (mains.size() > 1) {
        error = dir + ": the settings of several programs are here:";
        for (const auto& m : mains) error += " " + m + ".cfg";
        return false;
    }
    inst.base = *mains.begin();
    const std::string main_file = inst.base + ".cfg";

    board_site main;
    main.label = "-";
    main.settings = dir + "/" + main_file;
    if (!load_site(dir, inst.base, main)) {
        error = main.settings + ": " + std::strerror(errno);
        return false;
    }
    inst.boards.push_back(main);
    for (const auto& c : cfgs) {
        // With main file board.cfg the tail is "_board.cfg", so news_board.cfg gives the sub-board
        // "news". The main file itself is too short to match.
        const std::string tail = "_" + main_file;
        if (c.size() <= tail.size() || !ends_with(c, tail)) continue;
        board_site b;
        b.name = c.substr(0, c.size() - tail.size());
        // The name comes from a file name; one that is not a safe path element is passed over
        // without an error.
        if (!safe_path_element(b.name)) continue;
        b.label = b.name;
        b.settings = dir + "/" + c;
        // One unreadable sub-board fails the whole search, so no caller works on an incomplete set
        // of boards.
        if (!load_site(dir, inst.base, b)) {
            error = b.settings + ": " + std::strerror(errno);
            return false;
        }
        inst.boards.push_back(b);
    }
    return true;
}

std::string shown_path(const installation& inst, const std::string& path) {
    // Tries the directory as given and then its real path, since a path may be spelled either way.
    // The slash test keeps /srv/b2/x from passing as inside /srv/b.
    for (const std::string& root : {inst.dir, inst.real}) {
        if (root.empty()) continue;
        if (path == root) return ".";
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
            return path.substr(root.size() + 1);
    }
    return path;
}

bool inside_installation(const installation& inst, const std::string& path) {
    // Resolving first means a link inside the installation that points elsewhere counts as
    // outside. A path that cannot be resolved is outside as well.
    const std::string r = real_path(path);
    if (r.empty()) return false;
    return r == inst.real || (r.size() > inst.real.size() && r.compare(0, inst.real.size(), inst.real) == 0 &&
                              (inst.real == "/" || r[inst.real.size()] == '/'));
}
