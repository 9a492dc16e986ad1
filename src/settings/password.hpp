// Salted one-way password digests (bcrypt through libxcrypt).
#pragma once
#include <string>
#include <string_view>

// The digest of a typed password, as NUL-free text of 60 bytes: fits both
// the 127-byte administrator field and the 63-byte message field.
std::string password_digest(std::string_view plain);

// True when the typed password's digest under the stored salt equals the
// stored digest. An empty or malformed stored digest never matches.
bool password_matches(std::string_view plain, std::string_view stored);
