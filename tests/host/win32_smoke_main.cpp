// A Win32-only program over the host's Windows integration and the DPAPI layer, built with the
// MinGW cross compiler during the tests so that this code is known to compile and link without
// a Windows machine. On Windows it opens a hidden window, applies icon and theme, checks a DPAPI
// round trip and exits 0 when everything worked.

#include "platform/secret_dpapi.h"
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
    ::DestroyWindow(window);

    const std::string token = "tok-8f2c1e77a9";
    const auto sealed = tarvo::dpapi::protect(token);
    if (!sealed || sealed->find(token) != std::string::npos) return 1;
    const auto opened = tarvo::dpapi::unprotect(*sealed);
    return opened && *opened == token ? 0 : 1;
}
