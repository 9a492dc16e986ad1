/*
 * Runs a typed password past the stored digests while counting tries in the request's shared
 * state. password_tries_begin() sets up the counting file and address; each password_try() then
 * asks the file for a verdict, which already records the try as wrong, compares, and takes the
 * record back on a match. Without a state file the comparison still runs, uncounted.
 */
#include "settings/password_try.hpp"

#include <cerrno>
#include <optional>
#include <string>

#include "base/log.hpp"
#include "settings/password.hpp"
#include "settings/served_board.hpp"
#include "settings/settings_state.hpp"

void password_tries_begin(std::string_view main_datapath, std::string_view remote_addr, throttle_clock clock,
                          refusal_fn refused) {
    password_tries& tries = settings_state().tries;
    // Starting from an empty record also drops the key made for an earlier address; keyed is false
    // again, so the next try makes a new one.
    tries = password_tries{};
    tries.refused = refused;
    // The key is made from the address when the first password is tried:
    // most requests try none.
    tries.remote = std::string(remote_addr);
    if (!main_datapath.empty())
        tries.file.emplace(std::string(main_datapath) + "/" + kThrottleFile, std::move(clock));
}

void password_tries_end() { settings_state().tries = password_tries{}; }

void password_event(password_outcome what, std::string_view kind, std::string_view, std::string_view state_file) {
    // Taken before anything else, since building the strings below may change errno.
    const int err = errno;
    const password_tries& tries = settings_state().tries;
    const std::string addr = tries.remote.empty() ? std::string("-") : tries.remote;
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
    // Looks only at entries before `it`, so the first of several equal digests is the one
    // compared.
    auto repeated = [&](const std::string_view* it) {
        for (const std::string_view* p = stored.begin(); p != it; ++p)
            if (*p == *it) return true;
        return false;
    };
    // Settled before the state file is touched: a password with nothing to be compared with must
    // not be recorded as a wrong try.
    bool any = false;
    for (const std::string_view* it = stored.begin(); it != stored.end(); ++it)
        if (password_is_digest(*it) && !repeated(it)) any = true;
    if (!any) return -1;

    password_tries& tries = settings_state().tries;
    if (!tries.keyed) {
        tries.address = throttle_key(tries.remote);
        tries.keyed = true;
    }
    try_file::verdict v = try_file::verdict::unknown;
    const std::string_view state = tries.file ? std::string_view(tries.file->path()) : std::string_view();
    if (tries.file) {
        // From here the try stands as wrong in the file. Five wrong tries within 600 seconds are
        // let through this way, and the sixth gets closed.
        v = tries.file->begin(tries.address);
        if (v == try_file::verdict::closed) {
            password_event(password_outcome::refused, kind, tries.address, state);
            if (tries.refused) tries.refused();
            return -1;
        }
        if (v == try_file::verdict::unknown) password_event(password_outcome::unrecorded, kind, tries.address, state);
    }

    // Skipped entries still advance the position: with an empty first entry and a match on the
    // second, the result is 1.
    int pos = 0;
    for (const std::string_view* it = stored.begin(); it != stored.end(); ++it, ++pos) {
        if (!password_is_digest(*it) || repeated(it) || !password_matches(typed, *it)) continue;
        // Only an open verdict left a record to clear. A failure to clear it is logged, but the
        // password still counts as right.
        if (v == try_file::verdict::open && !tries.file->right(tries.address))
            password_event(password_outcome::unrecorded, kind, tries.address, state);
        return pos;
    }
    // Nothing is added to the file here, because begin() has already counted this try, once
    // however many digests were compared.
    password_event(password_outcome::wrong, kind, tries.address, state);
    return -1;
}
