// Passwords, tokens and identifiers: everything secret the service makes or checks.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace kzc::server {

// Argon2id at opslimit 2, memlimit 19 MiB (the OWASP minimum). At most a few hashes run at
// once, so a burst of logins cannot take more than a bounded amount of memory.
Result<std::string> hashPassword(std::string_view password);
// Constant work whether or not the account exists: an empty `stored` hash is replaced by the
// dummy hash that prepareDummyHash() made, and the answer is then false.
bool verifyPassword(std::string_view stored, std::string_view password);

// 32 random bytes, URL-safe Base64 without "=" (43 characters).
std::string newToken();
// The lowercase hex SHA-256 of a token: the only form in which tokens are stored.
std::string tokenDigest(std::string_view token);
// The lowercase hex SHA-256 of a record file as uploaded: how the same record sent again by
// the same account is recognised.
std::string recordDigest(std::string_view file);
// 128 random bits as 32 lowercase hex characters.
std::string newAnalysisId();
bool isAnalysisId(std::string_view text);

// Must be called once before any other function here (safe to call again).
Status initSecrets();
// Makes the dummy hash; the service does it when it starts, before it takes a sign-in.
Status prepareDummyHash();

}  // namespace kzc::server
