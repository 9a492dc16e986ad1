// Every comparison of a typed password with stored digests goes through
// password_try(): the administrator login, the administrator write form,
// the list password, sub-board passwords, the settings save, the posting
// password checked against the administrator's, and the message delete and
// edit passwords. Wrong tries are counted per client address for the whole
// installation (settings/throttle.hpp); an address with too many is refused
// before any digest is computed.
#pragma once
#include <initializer_list>
#include <string_view>

#include "settings/throttle.hpp"

// The notice of a refused try (title "경고").
inline constexpr std::string_view kThrottledText = "비밀번호를 여러 번 틀렸습니다. 10분 뒤에 다시 하십시오.<br>\n";

// Counts this request's tries in the state file of the main board's data
// directory `main_datapath` (as the start-up load found it) under the
// address REMOTE_ADDR gave. With an empty data directory nothing is
// counted; passwords are compared all the same.
// `refused` shows the refusal of an address and ends the request (the
// request entry's notice); without one a refused try is a wrong one.
using refusal_fn = void (*)();
void password_tries_begin(std::string_view main_datapath, std::string_view remote_addr,
                          throttle_clock clock = system_seconds, refusal_fn refused = nullptr);
// Stops counting: later comparisons of this process are not counted.
void password_tries_end();

// The position in `stored` of the first digest that `typed` matches, -1
// when it matches none. Empty entries and repeats of an earlier entry are
// skipped, so each stored password costs at most one digest. An empty
// typed password (no stored password is empty), or no digest to compare
// with, is no try: -1 without a digest. The forms' own length rules are
// their callers'. A refused address gets the `refused` of
// password_tries_begin (the notice box with kThrottledText) and the
// request ends there, with nothing compared or changed. When the state file cannot be read or written, the password is
// compared all the same. `kind` names the form for the operator's log
// ("admin", "write-form", "list", "sub-board", "settings", "posting",
// "delete", "edit").
int password_try(std::string_view kind, std::string_view typed, std::initializer_list<std::string_view> stored);

// What the counting saw, told to password_event() for each try.
enum class password_outcome {
    wrong,       // a wrong password (counted)
    refused,     // an address refused without comparing
    unrecorded,  // the state file could not be read or written: not counted
};
// Called on every wrong try, every refusal and every try that could not be
// recorded (with errno as the state file's failed step left it), with the
// try's kind and the address it is counted under: writes the operator's
// log line, "wrong-password", "throttled" or "write-failed" of the state
// file. The line shows the client's address as the server gave it.
void password_event(password_outcome what, std::string_view kind, std::string_view address,
                    std::string_view state_file);
