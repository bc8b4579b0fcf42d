/*
 * Turns a secret into the text kept in preferences, and back again. On Windows, seal protects the
 * bytes with DPAPI and writes "dpapi:" followed by the Base64 of the sealed bytes. open checks
 * that prefix, decodes the Base64 and unprotects the result. Elsewhere both return their input
 * unchanged.
 */
#include "platform/secret_stored_form.h"

#ifdef _WIN32
#include "platform/secret_dpapi.h"
#endif

#include <array>

namespace tarvo::secretform {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The position in kAlphabet is the character's 6-bit value; any other character, '=' included,
// gives -1.
int sextet(char c) {
    const std::size_t at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

#ifdef _WIN32
constexpr std::string_view kDpapiPrefix = "dpapi:";
#endif

}  // namespace

std::string toBase64(std::string_view bytes) {
    std::string text;
    // Each started group of three bytes yields four characters, so 4 bytes reserve (4+2)/3*4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (left > 2) value |= static_cast<unsigned char>(bytes[i + 2]);
        text.push_back(kAlphabet[(value >> 18) & 0x3F]);
        text.push_back(kAlphabet[(value >> 12) & 0x3F]);
        // In a short final group, one byte left gives two characters plus "==", and two bytes give
        // three characters plus "=".
        text.push_back(left > 1 ? kAlphabet[(value >> 6) & 0x3F] : '=');
        text.push_back(left > 2 ? kAlphabet[value & 0x3F] : '=');
    }
    return text;
}

std::optional<std::string> fromBase64(std::string_view text) {
    // Only whole four-character groups are accepted; empty text decodes to no bytes.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> values{};
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding only at the very end, and only in the last two places.
            if (c == '=' && last && j >= 2) {
                ++padding;
                values[j] = 0;
                continue;
            }
            // A real character after an '=' in the same group, as in "ab=c", is refused.
            if (padding > 0) return std::nullopt;
            values[j] = sextet(c);
            if (values[j] < 0) return std::nullopt;
        }
        const unsigned value =
            static_cast<unsigned>(values[0]) << 18 | static_cast<unsigned>(values[1]) << 12 |
            static_cast<unsigned>(values[2]) << 6 | static_cast<unsigned>(values[3]);
        bytes.push_back(static_cast<char>((value >> 16) & 0xFF));
        // Each '=' drops one output byte: "ab==" yields one byte and "abc=" yields two.
        if (padding < 2) bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
        if (padding < 1) bytes.push_back(static_cast<char>(value & 0xFF));
    }
    return bytes;
}

#ifdef _WIN32

std::optional<std::string> seal(const std::string& secret) {
    // An empty secret stays empty, so an empty stored value opens to empty without DPAPI.
    if (secret.empty()) return secret;
    const std::optional<std::string> sealed = dpapi::protect(secret);
    if (!sealed) return std::nullopt;
    return std::string(kDpapiPrefix) + toBase64(*sealed);
}

std::optional<std::string> open(const std::string& stored) {
    if (stored.empty()) return stored;
    // A value without the prefix, such as one kept as plain text, is not recovered.
    if (stored.compare(0, kDpapiPrefix.size(), kDpapiPrefix) != 0) return std::nullopt;
    const std::optional<std::string> sealed =
        fromBase64(std::string_view(stored).substr(kDpapiPrefix.size()));
    if (!sealed) return std::nullopt;
    return dpapi::unprotect(*sealed);
}

#else

std::optional<std::string> seal(const std::string& secret) {
    return secret;
}

std::optional<std::string> open(const std::string& stored) {
    return stored;
}

#endif

}  // namespace tarvo::secretform
