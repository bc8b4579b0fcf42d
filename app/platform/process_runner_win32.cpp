/*
 * Converts console output bytes in a Windows code page into UTF-16 text, and gives the console's
 * OEM code page, which such output uses.
 */
#ifdef _WIN32
#include "platform/process_runner_win32.h"

#include <windows.h>

#include <limits>

namespace tarvo::win32 {

unsigned oemCodePage() {
    return ::GetOEMCP();
}

std::optional<std::u16string> decodeCodePage(unsigned codePage, std::string_view bytes) {
    // Answered here because a conversion of zero bytes counts as a failure.
    if (bytes.empty()) return std::u16string();
    // The API takes the byte count as an int.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    const int size = static_cast<int>(bytes.size());
    // The first pass has no buffer and only measures the UTF-16 length; zero means an unknown code
    // page or a failed call.
    const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    // wchar_t is UTF-16 on Windows, the same units as char16_t.
    if (::MultiByteToWideChar(codePage, 0, bytes.data(), size,
                              reinterpret_cast<wchar_t*>(text.data()), length) != length)
        return std::nullopt;
    return text;
}

}  // namespace tarvo::win32
#endif
