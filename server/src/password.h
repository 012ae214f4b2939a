// Password hashes: Argon2id through libsodium's crypto_pwhash_str, which
// embeds salt and cost in the stored text.
#pragma once

#include <string>
#include <string_view>

namespace pemvaro::server {

std::string hash_password(std::string_view password);
bool verify_password(const std::string& hash, std::string_view password);

// Spends the same effort as a real check, so an unknown name answers no
// faster than a wrong password.
void verify_against_dummy(std::string_view password);

} // namespace pemvaro::server
