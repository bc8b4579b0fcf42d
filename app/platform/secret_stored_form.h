#pragma once

// The stored form of a secret, in plain C++ so that the Windows path builds and is checked with
// any Windows toolchain. On Windows the secret is encrypted for the current user with DPAPI and
// stored as "dpapi:" followed by its Base64; elsewhere it is stored as it is (the preferences
// file is readable by its owner only).

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::secretform {

// The stored form of a secret given as UTF-8; none when the system refuses to protect it.
std::optional<std::string> seal(const std::string& secret);

// The secret behind a stored form; none when it cannot be recovered (another user's or a
// damaged value).
std::optional<std::string> open(const std::string& stored);

// Standard Base64 with padding; decoding refuses anything else.
std::string toBase64(std::string_view bytes);
std::optional<std::string> fromBase64(std::string_view text);

}  // namespace tarvo::secretform
