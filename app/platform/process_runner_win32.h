#pragma once

// The Windows side of reading a console program's output, in plain C++ over the Win32 API so
// that it builds with any Windows toolchain. Only declared on Windows.

#ifdef _WIN32
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::win32 {

// The console's OEM code page (850 on a Spanish Windows), which a redirected Windows PowerShell
// writes its output in.
unsigned oemCodePage();

// The bytes as text in the given Windows code page; none when Windows does not know the code
// page. Bytes the code page does not define become U+FFFD.
std::optional<std::u16string> decodeCodePage(unsigned codePage, std::string_view bytes);

}  // namespace tarvo::win32
#endif
