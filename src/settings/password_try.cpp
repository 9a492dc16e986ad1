#include "settings/password_try.hpp"

#include <cerrno>
#include <optional>
#include <string>

#include "base/log.hpp"
#include "request/context.hpp"
#include "settings/password.hpp"

namespace {
struct tries_context {
    std::optional<try_file> file;
    std::string address;
    refusal_fn refused = nullptr;
    std::string remote;  // as REMOTE_ADDR gave it, for the log
};
tries_context g_tries;
}  // namespace

void password_tries_begin(std::string_view main_datapath, std::string_view remote_addr, throttle_clock clock,
                          refusal_fn refused) {
    g_tries = tries_context{};
    g_tries.refused = refused;
    g_tries.address = throttle_key(remote_addr);
    g_tries.remote = std::string(remote_addr);
    if (!main_datapath.empty())
        g_tries.file.emplace(std::string(main_datapath) + "/" + kThrottleFile, std::move(clock));
}

void password_tries_end() { g_tries = tries_context{}; }

void password_event(password_outcome what, std::string_view kind, std::string_view, std::string_view state_file) {
    const int err = errno;
    const std::string addr = g_tries.remote.empty() ? std::string("-") : g_tries.remote;
    switch (what) {
        case password_outcome::wrong:
            log_event(dbname, "wrong-password", {{"addr", addr}, {"kind", kind}});
            break;
        case password_outcome::refused:
            log_event(dbname, "throttled", {{"addr", addr}, {"kind", kind}});
            break;
        case password_outcome::unrecorded:
            log_write_failed(dbname, state_file, err);
            break;
    }
}

int password_try(std::string_view kind, std::string_view typed, std::initializer_list<std::string_view> stored) {
    if (typed.empty()) return -1;
    auto repeated = [&](const std::string_view* it) {
        for (const std::string_view* p = stored.begin(); p != it; ++p)
            if (*p == *it) return true;
        return false;
    };
    bool any = false;
    for (const std::string_view* it = stored.begin(); it != stored.end(); ++it)
        if (password_is_digest(*it) && !repeated(it)) any = true;
    if (!any) return -1;

    try_file::verdict v = try_file::verdict::unknown;
    const std::string_view state = g_tries.file ? std::string_view(g_tries.file->path()) : std::string_view();
    if (g_tries.file) {
        v = g_tries.file->begin(g_tries.address);
        if (v == try_file::verdict::closed) {
            password_event(password_outcome::refused, kind, g_tries.address, state);
            if (g_tries.refused) g_tries.refused();
            return -1;
        }
        if (v == try_file::verdict::unknown) password_event(password_outcome::unrecorded, kind, g_tries.address, state);
    }

    int pos = 0;
    for (const std::string_view* it = stored.begin(); it != stored.end(); ++it, ++pos) {
        if (!password_is_digest(*it) || repeated(it) || !password_matches(typed, *it)) continue;
        if (v == try_file::verdict::open && !g_tries.file->right(g_tries.address))
            password_event(password_outcome::unrecorded, kind, g_tries.address, state);
        return pos;
    }
    password_event(password_outcome::wrong, kind, g_tries.address, state);
    return -1;
}
