// Reader of url-encoded requests (GET query strings and POSTed forms) into
// the request context's parameter table (`params`: names and values in
// request order).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Largest request text read whole; a larger one is refused, never cut.
inline constexpr size_t kMaxRequestText = 2u << 20;
// Most pairs a request may carry.
inline constexpr size_t kMaxPairs = 1024;

enum getinput_status { getinput_too_large = -1, getinput_too_many_pairs = -2 };

// Reads the request and fills the table; returns the number of pairs, or a
// negative getinput_status when the request is refused.
int getinput();

// Fills the table from a request text (what getinput does after reading).
int parse_request_text(std::string_view text);
