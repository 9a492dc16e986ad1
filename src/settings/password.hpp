// Salted one-way password digests (bcrypt through libxcrypt).
#pragma once
#include <string>
#include <string_view>

// The digest of a typed password, as NUL-free text of 60 bytes: fits both
// the 127-byte administrator field and the 63-byte message field.
std::string password_digest(std::string_view plain);

// True when the typed password's digest under the stored salt equals the
// stored digest. An empty or malformed stored digest never matches, and
// costs no digest.
bool password_matches(std::string_view plain, std::string_view stored);

// True when `stored` looks like a digest, so that comparing with it costs
// a digest.
bool password_is_digest(std::string_view stored);

// Digests this request has computed so far (made or compared): a count
// the tests read to see what a try cost.
unsigned long password_digests_computed();
