#include "settings/throttle.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/file_io.hpp"

namespace {
// No valid file is larger: kThrottleAddresses lines of a key of at most
// kMaxKey bytes and kThrottleTries times. What lies beyond is not read.
constexpr size_t kMaxKey = 64;
constexpr size_t kMaxRead = 256 * 1024;

// A time counts while it lies within the window around now: a little ahead
// of this machine's clock is another server's, far ahead is no real try.
bool recent(int64_t t, int64_t now) { return now - t < kThrottleWindow && t - now < kThrottleWindow; }

bool valid_key(std::string_view k) {
    if (k.empty() || k.size() > kMaxKey) return false;
    for (unsigned char c : k)
        if (c <= ' ' || c >= 0x7f) return false;
    return true;
}
}  // namespace

int64_t system_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::string throttle_key(std::string_view remote_addr) {
    std::string a(remote_addr.substr(0, remote_addr.find('%')));  // no zone index
    char text[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (a.size() < 64 && ::inet_pton(AF_INET, a.c_str(), &v4) == 1 && ::inet_ntop(AF_INET, &v4, text, sizeof text))
        return text;
    in6_addr v6{};
    if (a.size() < 64 && ::inet_pton(AF_INET6, a.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            std::memcpy(&v4, v6.s6_addr + 12, 4);
            if (::inet_ntop(AF_INET, &v4, text, sizeof text)) return text;
        }
        std::memset(v6.s6_addr + 8, 0, 8);
        if (::inet_ntop(AF_INET6, &v6, text, sizeof text)) return std::string(text) + "/64";
    }
    return "unknown";
}

// ---------------------------------------------------------------- table

try_table try_table::parse(std::string_view text) {
    try_table t;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

        size_t sp = line.find(' ');
        std::string_view key = line.substr(0, sp);
        if (sp == std::string_view::npos || !valid_key(key)) continue;
        std::vector<int64_t> times;
        std::string_view rest = line.substr(sp + 1);
        bool ok = true;
        while (ok && !rest.empty()) {
            size_t next = rest.find(' ');
            std::string_view tok = rest.substr(0, next);
            int64_t v = 0;
            auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
            ok = ec == std::errc() && end == tok.data() + tok.size() && !tok.empty();
            if (ok) times.push_back(v);
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        }
        if (!ok || times.empty()) continue;
        for (int64_t v : times) t.add(key, v);
    }
    return t;
}

std::string try_table::text() const {
    std::string s;
    for (const auto& e : entries_) {
        s += e.key;
        for (int64_t v : e.times) {
            s += ' ';
            s += std::to_string(v);
        }
        s += '\n';
    }
    return s;
}

try_table::entry* try_table::find(std::string_view key) {
    for (auto& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

const try_table::entry* try_table::find(std::string_view key) const {
    for (const auto& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

bool try_table::closed(std::string_view key, int64_t now) const {
    const entry* e = find(key);
    if (!e) return false;
    return std::count_if(e->times.begin(), e->times.end(), [now](int64_t t) { return recent(t, now); }) >=
           kThrottleTries;
}

void try_table::add(std::string_view key, int64_t now) {
    entry* e = find(key);
    if (!e) {
        entries_.push_back(entry{std::string(key), {}});
        e = &entries_.back();
    }
    e->times.insert(std::upper_bound(e->times.begin(), e->times.end(), now), now);
    // Only the newest tries can close an address.
    if (e->times.size() > static_cast<size_t>(kThrottleTries))
        e->times.erase(e->times.begin(), e->times.end() - kThrottleTries);
}

void try_table::clear(std::string_view key) {
    std::erase_if(entries_, [key](const entry& e) { return e.key == key; });
}

void try_table::prune(int64_t now) {
    for (auto& e : entries_) std::erase_if(e.times, [now](int64_t t) { return !recent(t, now); });
    std::erase_if(entries_, [](const entry& e) { return e.times.empty(); });
    if (entries_.size() <= kThrottleAddresses) return;
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const entry& a, const entry& b) { return a.times.back() > b.times.back(); });
    entries_.resize(kThrottleAddresses);
}

// ---------------------------------------------------------------- file

// Runs change(table, now) on the file's records under the lock and writes them
// back when it asks for that (returns true). False when the file cannot be
// opened, locked, read or written.
template <class F>
bool try_file::update(F change) {
    // Only a regular file of its own name: never a link, and no wait on a
    // FIFO put in its place.
    unique_fd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!lock_whole_file(fd.get(), F_WRLCK)) return false;  // dropped when fd is closed
    const int64_t size = fd_size(fd.get());
    if (size < 0) return false;
    std::string text(std::min(static_cast<size_t>(size), kMaxRead), '\0');
    ssize_t got = pread_up_to(fd.get(), text.data(), text.size(), 0);
    if (got < 0) return false;
    text.resize(static_cast<size_t>(got));

    const int64_t now = clock_();
    try_table table = try_table::parse(text);
    table.prune(now);
    if (!change(table, now)) return true;
    const std::string out = table.text();
    return pwrite_all(fd.get(), out.data(), out.size(), 0) &&
           ::ftruncate(fd.get(), static_cast<off_t>(out.size())) == 0;
}

try_file::verdict try_file::begin(std::string_view key) {
    verdict v = verdict::unknown;
    const bool ok = update([&](try_table& t, int64_t now) {
        if (t.closed(key, now)) {
            v = verdict::closed;
            return false;
        }
        t.add(key, now);
        v = verdict::open;
        return true;
    });
    return ok || v == verdict::closed ? v : verdict::unknown;
}

bool try_file::right(std::string_view key) {
    return update([&](try_table& t, int64_t) {
        t.clear(key);
        return true;
    });
}
