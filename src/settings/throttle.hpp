// Wrong passwords per client address, counted for the whole installation
// (the main board and every sub-board) in one small state file in the main
// board's data directory.
//
// An address is closed while kThrottleTries or more of its wrong tries lie
// within the last kThrottleWindow seconds (a sliding window); a right
// password clears its record. The file is a text of one line per address,
// "KEY TIME TIME ...\n" (times in seconds since the epoch, oldest first),
// rewritten in place under an exclusive lock on the whole file like the
// index; it never holds more than kThrottleAddresses lines, nor more than
// kThrottleTries times on a line, and tries that left the window are
// dropped whenever it is written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kThrottleTries = 5;
inline constexpr int64_t kThrottleWindow = 600;
inline constexpr size_t kThrottleAddresses = 1000;
// The state file's name in the main board's data directory. It ends in
// ".dat", which the server configurations deny, and holds a "." before it,
// so no board's index (its program's name up to the first "." with ".dat")
// can be named like it.
inline constexpr const char* kThrottleFile = "login.tries.dat";

// Seconds since the epoch; the clock is a parameter so that tests can move it.
using throttle_clock = std::function<int64_t()>;
int64_t system_seconds();

// What a try from `remote_addr` (the CGI variable REMOTE_ADDR) is counted
// under: an IPv4 address as itself (also written as ::ffff:a.b.c.d), an IPv6
// address by its /64 network ("2001:db8:1:2::/64"), anything else that is
// no address under one shared key.
std::string throttle_key(std::string_view remote_addr);

// The records of the state file, in memory.
class try_table {
public:
    // Reads the file's text; lines that are not "KEY TIME..." are skipped.
    static try_table parse(std::string_view text);
    std::string text() const;

    // True when the address has kThrottleTries or more tries within the
    // window that ends at `now`.
    bool closed(std::string_view key, int64_t now) const;
    // Records one wrong try of the address at `now`.
    void add(std::string_view key, int64_t now);
    // Forgets the address.
    void clear(std::string_view key);
    // Drops tries outside the window and addresses left without any; then,
    // above kThrottleAddresses addresses, those whose last try is oldest.
    void prune(int64_t now);
    size_t addresses() const { return entries_.size(); }

private:
    struct entry {
        std::string key;
        std::vector<int64_t> times;  // oldest first, at most kThrottleTries
    };
    entry* find(std::string_view key);
    const entry* find(std::string_view key) const;
    std::vector<entry> entries_;
};

// The state file of one installation.
class try_file {
public:
    enum class verdict {
        open,     // the try is allowed and already recorded as wrong
        closed,   // the address is refused; nothing was changed
        unknown,  // the file could not be read or written: allowed, not counted
    };

    try_file(std::string path, throttle_clock clock) : path_(std::move(path)), clock_(std::move(clock)) {}

    // Called before a typed password is compared. Under the lock: a closed
    // address is refused; otherwise the try is recorded as a wrong one at
    // once, so that tries running side by side can never pass the limit
    // together (a right password clears it again with right()).
    verdict begin(std::string_view key);
    // The compared password was right: the address's record goes.
    bool right(std::string_view key);

    const std::string& path() const { return path_; }

private:
    template <class F>
    bool update(F change);

    std::string path_;
    throttle_clock clock_;
};
