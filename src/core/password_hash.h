// Salted password hashes for passwords that are only ever checked, never shown again.
// Format: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". Thread-safe.
#pragma once

#include <string>

namespace core {

// Iterations of new hashes; older hashes with fewer still verify.
inline constexpr unsigned kPasswordHashIterations = 600000;

// The hash of `password` with a fresh random salt. False (and `hash` untouched) when no
// random salt can be had: a hash with a predictable salt is never made.
bool HashPassword(const std::string& password, std::string* hash);
// True when `password` matches `stored`. A stored text that is not a hash (an older plain
// value) is compared as text, so nobody is locked out.
bool VerifyPassword(const std::string& stored, const std::string& password);
// True when `stored` should be replaced by a new hash after a good check: a plain value, or a
// hash with fewer iterations than new hashes get.
bool PasswordNeedsRehash(const std::string& stored);

}  // namespace core
