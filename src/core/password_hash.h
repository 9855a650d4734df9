// Salted password hashes for passwords that are only ever checked, never shown again.
// Format: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". Thread-safe.
#pragma once

#include <string>

namespace core {

std::string HashPassword(const std::string& password);
// True when `password` matches `stored`. A stored text that is not a hash (an older plain
// value) is compared as text, so nobody is locked out; the caller re-hashes on next set.
bool VerifyPassword(const std::string& stored, const std::string& password);

}  // namespace core
