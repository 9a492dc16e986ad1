/*
 * Hashes a password under a fresh random salt, and checks a typed one by hashing it again under
 * the salt kept in the stored digest. Each hashing runs crypt_r in a zeroed heap block, adds one
 * to the request's digest count and clears the block before the result is returned.
 */
#include "settings/password.hpp"

#include <crypt.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "settings/settings_state.hpp"

namespace {
// bcrypt work factor: 2^8 rounds keeps a posting well under a tenth of a
// second on a small server while staying far beyond brute force of a
// stolen digest at web speed.
constexpr unsigned long kCost = 8;

// The byte differences are gathered without leaving early, so for equal lengths the time taken
// does not show where the first difference lies.
bool const_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}
}  // namespace

std::string password_digest(std::string_view plain) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", kCost, nullptr, 0, salt, sizeof salt))
        throw std::runtime_error("no random source for a password salt");
    std::string key(plain);
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    ++settings_state().digests;
    const char* h = crypt_r(key.c_str(), salt, data.get());
    if (!h || h[0] == '*') throw std::runtime_error("password hashing failed");
    // h points into the block that is cleared next, so the digest must be copied out first.
    std::string r(h);
    std::memset(data.get(), 0, sizeof(crypt_data));
    return r;
}

bool password_is_digest(std::string_view stored) { return stored.size() >= 4 && stored[0] == '$'; }

unsigned long password_digests_computed() { return settings_state().digests; }

bool password_matches(std::string_view plain, std::string_view stored) {
    if (!password_is_digest(stored)) return false;
    std::string key(plain);
    std::string setting(stored);
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    ++settings_state().digests;
    // The whole stored digest is passed as the setting: crypt_r takes the method, cost and salt
    // from its front, so digests made with another cost still match.
    const char* h = crypt_r(key.c_str(), setting.c_str(), data.get());
    bool ok = h && h[0] != '*' && const_time_equal(h, stored);
    std::memset(data.get(), 0, sizeof(crypt_data));
    return ok;
}
