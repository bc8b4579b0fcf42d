#pragma once

#include <QString>

#include <optional>

namespace tarvo {

// How a secret (the bearer token) is kept in the preferences store. On Windows it is encrypted
// for the current user with DPAPI and stored as "dpapi:" followed by Base64. Elsewhere it is
// stored as it is: the preferences file is readable by its owner only.

// The stored form of a secret. Raises PreferencesError when the system refuses to protect it, so
// that a secret is never written in the clear by accident.
QString protectSecret(const QString& secret);

// The secret behind a stored form; none when it cannot be recovered (another user's or a damaged
// value), which callers treat like a missing value.
std::optional<QString> unprotectSecret(const QString& stored);

}  // namespace tarvo
