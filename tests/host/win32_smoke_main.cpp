// A Win32-only program over the host's Windows integration and the app's Qt-free Windows code
// (token stored form with DPAPI, console code page), built with the MinGW cross compiler during
// the tests so that this code is known to compile and link without a Windows machine. On Windows
// it opens a hidden window, applies icon and theme, checks a stored-form round trip and the
// decoding of code page 850 output, and exits 0 when everything worked.

#include "platform/code_pages.h"
#include "platform/process_runner_win32.h"
#include "platform/secret_dpapi.h"
#include "platform/secret_stored_form.h"
#include "win32/win32_integration.h"

#include <windows.h>

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    tarvo::host::win32::onTopLevelMessage(window, message);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    tarvo::host::win32::attachParentConsole();
    const tarvo::host::win32::ComApartment com;

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"TarvoPosWin32Smoke";
    if (!::RegisterClassW(&windowClass)) return 1;
    const HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"TarvoPOS Zevuruzezuv",
                                          WS_OVERLAPPEDWINDOW, 10, 10, 1280, 720, nullptr, nullptr,
                                          instance, nullptr);
    if (window == nullptr) return 1;
    tarvo::host::win32::applyProgramIcon(window);
    tarvo::host::win32::applySystemTheme(window);
    ::SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    MSG message{};
    message.hwnd = window;
    message.message = WM_DWMCOLORIZATIONCOLORCHANGED;
    tarvo::host::win32::onNativeMessage(window, &message);
    ::DestroyWindow(window);

    const std::string token = "tok-8f2c1e77a9";
    const auto sealed = tarvo::secretform::seal(token);
    if (!sealed || sealed->rfind("dpapi:", 0) != 0 || sealed->find(token) != std::string::npos)
        return 1;
    const auto opened = tarvo::secretform::open(*sealed);
    if (!opened || *opened != token) return 1;

    const std::string oem = "Cocina \xa5u\xa4oa";
    const auto decoded = tarvo::win32::decodeCodePage(850, oem);
    if (!decoded || *decoded != tarvo::codepage::decode(tarvo::codepage::Table::cp850, oem))
        return 1;
    return tarvo::win32::oemCodePage() != 0 ? 0 : 1;
}
