// What the settings keep for one request: the bytes of the board's
// settings file read once, the counting of password tries, and the digests
// computed. Part of the request context (request/context.hpp), which alone
// defines settings_state(); every request starts with a fresh one.
#pragma once
#include <optional>
#include <string>

#include "settings/password_try.hpp"
#include "settings/throttle.hpp"

// What this request has read of its board's settings file. A request reads
// the file when it starts and again before most pages; in between only this
// program writes settings files, and every write forgets what was read.
struct settings_seen {
    bool on = false;     // between settings_request_begin() and _end()
    bool valid = false;  // `bytes` are what the selected board's file gave for the key
    std::string db;
    std::string program;
    std::string bytes;
};

// Where this request's password tries are counted (password_tries_begin).
struct password_tries {
    std::optional<try_file> file;
    std::string address;  // the key tries are counted under, made by the first try
    bool keyed = false;   // `address` is made
    refusal_fn refused = nullptr;
    std::string remote;  // as REMOTE_ADDR gave it, for the log
};

struct settings_request_state {
    settings_seen seen;
    password_tries tries;
    unsigned long digests = 0;  // password digests computed (made or compared)
};

// The request context's part of the settings.
settings_request_state& settings_state();
