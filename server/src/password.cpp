/*
 * Wraps libsodium for password hashing and verification and for making random account codes. Each
 * entry point calls ensure_sodium first, so the library is initialised before any use.
 */
#include "password.h"

#include <sodium.h>

#include <stdexcept>

namespace pemvaro::server {

namespace {

void ensure_sodium()
{
    // A function-local static runs sodium_init once, even with several threads. A failure is
    // remembered, and every later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot be initialised");
}

} // namespace

PasswordCost PasswordCost::interactive()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost PasswordCost::minimal()
{
    return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

std::string hash_password(std::string_view password, PasswordCost cost)
{
    ensure_sodium();
    char out[crypto_pwhash_STRBYTES];
    // The buffer of crypto_pwhash_STRBYTES holds the NUL-terminated hash string, which the
    // std::string constructor then copies.
    if (crypto_pwhash_str_alg(
            out, password.data(), password.size(), cost.ops, cost.mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return std::string(out);
}

bool verify_password(const std::string& hash, std::string_view password)
{
    ensure_sodium();
    // Any non-zero result, whether a wrong password or a malformed hash, counts as a mismatch.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string strong_code()
{
    ensure_sodium();
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out(kStrongCodeLength, '0');
    // sizeof kAlphabet - 1 leaves out the terminating NUL, giving 62 symbols. randombytes_uniform
    // picks each symbol evenly from them.
    for (auto& c : out) c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return out;
}

bool is_strong_code(std::string_view code)
{
    // Only the length is compared here; the characters are not checked.
    return code.size() == kStrongCodeLength;
}

} // namespace pemvaro::server
