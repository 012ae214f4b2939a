// Secrets: password hashes (Argon2id through libsodium's crypto_pwhash_str, which
// embeds salt and cost in the stored text) and the codes of accounts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pemvaro::server {

struct PasswordCost {
    unsigned long long ops;
    std::size_t mem; // bytes
    // libsodium's "interactive" limits: what the service uses.
    static PasswordCost interactive();
    // The least libsodium allows: for tests and fuzzing only, where the
    // hashing is not what is tested.
    static PasswordCost minimal();
};

std::string hash_password(std::string_view password, PasswordCost cost = PasswordCost::interactive());
// The cost is read from the hash itself.
bool verify_password(const std::string& hash, std::string_view password);

// An account's client code: 32 letters and digits from the system's random
// source. Knowing a code is owning its records, so it must not be guessed.
inline constexpr std::size_t kStrongCodeLength = 32;
std::string strong_code();
bool is_strong_code(std::string_view code);

} // namespace pemvaro::server
