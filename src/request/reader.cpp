/*
 * Reads a url-encoded request and splits it into the parameter table of current_request().
 * getinput takes the text from the query string or the body and passes it to parse_request_text,
 * which cuts it at each & and has ParseInput split and decode the pieces. The table is cleared
 * before the size and pair limits are checked, so a refused request leaves it empty.
 */
#include "request/reader.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/streams.hpp"
#include "base/text.hpp"
#include "request/context.hpp"

namespace {

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The raw request text: QUERY_STRING for GET, else CONTENT_LENGTH bytes of
// the request body. False when it is larger than kMaxRequestText.
bool ReadInput(std::string& input) {
    input.clear();
    if (env_text("REQUEST_METHOD") == "GET") {
        input = env_text("QUERY_STRING");
        return input.size() <= kMaxRequestText;
    }
    int len = to_int(env_text("CONTENT_LENGTH"));
    if (len <= 0) return true;
    if (static_cast<size_t>(len) > kMaxRequestText) return false;
    input.resize(static_cast<size_t>(len));
    // Shrinks the text to the count body_read returns, so a short body leaves no padding of zero
    // bytes behind.
    input.resize(body_read(input.data(), input.size()));
    // A NUL byte ends the request text, as it would a C string.
    size_t nul = input.find('\0');
    if (nul != std::string::npos) input.resize(nul);
    return true;
}

void SplitKeyData(std::string_view piece, std::string& name, std::string& value) {
    name.clear();
    value.clear();
    bool in_value = false;
    for (char c : piece) {
        if (c == '=') {
            in_value = !in_value;
        } else if (in_value) {
            value += c;
        } else {
            name += c;
        }
    }
}

void ChangePlus(std::string& value) {
    for (char& c : value)
        if (c == '+') c = ' ';
}

// %41 becomes A. A % without two hex digits after it stays as it is, and %00 ends the value,
// dropping the rest.
void ChangeHex(std::string& value) {
    std::string r;
    r.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size() && hexval(value[i + 1]) >= 0 && hexval(value[i + 2]) >= 0) {
            char b = static_cast<char>(hexval(value[i + 1]) * 16 + hexval(value[i + 2]));
            if (b == '\0') break;
            r += b;
            i += 2;
        } else {
            r += value[i];
        }
    }
    value.swap(r);
}

void ParseInput(std::string_view piece, std::string& name, std::string& value) {
    SplitKeyData(piece, name, value);
    // Plus signs go first: the other way round, a %2B decoded to + would then turn into a blank.
    // Splitting precedes both, so a %3D in the value becomes = without acting as a separator.
    ChangePlus(value);
    ChangeHex(value);
}

}  // namespace

int parse_request_text(std::string_view text) {
    param_table& params = current_request().params;
    params = param_table{};
    // One more than the number of & signs: a&b&c has two and so three pieces. Empty pieces count
    // too, so an empty text gives one pair of empty strings.
    size_t pieces = 1;
    for (char c : text)
        if (c == '&') ++pieces;
    if (pieces > kMaxPairs) return getinput_too_many_pairs;
    params.names.reserve(pieces);
    params.values.reserve(pieces);
    size_t start = 0;
    while (true) {
        size_t amp = text.find('&', start);
        std::string_view piece = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        std::string name, value;
        ParseInput(piece, name, value);
        params.names.push_back(std::move(name));
        params.values.push_back(std::move(value));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return static_cast<int>(params.names.size());
}

int getinput() {
    std::string input;
    current_request().params = param_table{};
    if (!ReadInput(input)) return getinput_too_large;
    return parse_request_text(input);
}
