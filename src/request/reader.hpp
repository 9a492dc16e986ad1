// Reader of url-encoded requests (GET query strings and POSTed forms) into
// the parameter table: names in `in_rtn`, values in `gab_rtn`, request order.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

extern std::vector<std::string> in_rtn;
extern std::vector<std::string> gab_rtn;

// Largest request text read whole; a larger one is refused, never cut.
inline constexpr size_t kMaxRequestText = 2u << 20;
// Most pairs a request may carry.
inline constexpr size_t kMaxPairs = 1024;

enum getinput_status { getinput_too_large = -1, getinput_too_many_pairs = -2 };

// Reads the request and fills the table; returns the number of pairs, or a
// negative getinput_status when the request is refused.
int getinput();

// The raw request text: QUERY_STRING for GET, else CONTENT_LENGTH bytes of
// the request body. False when it is larger than kMaxRequestText.
bool ReadInput(std::string& input);
// One piece between "&": name and value, "=" toggling between them.
void SplitKeyData(std::string_view piece, std::string& name, std::string& value);
// Splits one piece into its name and decoded value.
void ParseInput(std::string_view piece, std::string& name, std::string& value);
void ChangePlus(std::string& value);
// %XX to one byte; a "%" without two hex digits stays. Cut at a NUL byte.
void ChangeHex(std::string& value);
// Fills the table from a request text (what getinput does after reading).
int parse_request_text(std::string_view text);
