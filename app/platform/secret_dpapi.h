#pragma once

// Windows Data Protection (DPAPI) for the current user, in plain C++ over the Win32 API so that
// it builds with any Windows toolchain. Only declared on Windows.

#ifdef _WIN32
#include <optional>
#include <string>

namespace tarvo::dpapi {

// Encrypts bytes so that only the same Windows user on the same machine can decrypt them.
std::optional<std::string> protect(const std::string& plain);

// The bytes sealed by protect; none when they were sealed for another user or are damaged.
std::optional<std::string> unprotect(const std::string& sealed);

}  // namespace tarvo::dpapi
#endif
