/*
 * Windows helpers for the host, which compile to nothing on other platforms: console attachment, a
 * COM apartment tied to an object's lifetime, icons loaded from the executable's own resources,
 * and a title bar coloured from the user's theme setting in the registry. onNativeMessage keeps
 * only the messages addressed to the given window and hands them to onTopLevelMessage, which reads
 * the theme again when Windows reports a colourisation change.
 */
#ifdef _WIN32
#include "win32_integration.h"

#include "resource.h"

#include <dwmapi.h>
#include <objbase.h>

#include <io.h>
#include <cstdio>
#include <iostream>

namespace tarvo::host::win32 {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kImmersiveDarkMode = 20;

const wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void reopenOnConsole(FILE* stream, int descriptor) {
    FILE* reopened = nullptr;
    // CONOUT$ names the console's output device; reopening the C stream on it makes printf and
    // fprintf reach the new console.
    if (_wfreopen_s(&reopened, L"CONOUT$", L"w", stream) != 0) {
        // The console output could not be opened by name: share standard output's descriptor.
        _dup2(_fileno(stdout), descriptor);
    }
}

}  // namespace

void attachParentConsole() {
    // Attaching to a parent's console ends the work here; without one, a console is opened only
    // when a debugger is attached.
    if (::AttachConsole(ATTACH_PARENT_PROCESS) || !::IsDebuggerPresent()) return;
    if (!::AllocConsole()) return;
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    // The C++ streams follow the reopened C streams.
    std::ios::sync_with_stdio();
}

// SUCCEEDED also accepts S_FALSE, returned when the thread already has this apartment, and that
// also needs its matching CoUninitialize; a failed call leaves _initialized false, so nothing is
// undone.
ComApartment::ComApartment()
    : _initialized(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
    if (_initialized) ::CoUninitialize();
}

void applyProgramIcon(HWND window) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const auto load = [instance](int metricX, int metricY) {
        return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON,
                                               ::GetSystemMetrics(metricX),
                                               ::GetSystemMetrics(metricY), LR_DEFAULTCOLOR));
    };
    // Each size is loaded separately at the system metric for that icon slot, and a size that
    // fails to load leaves that slot unchanged.
    if (const HICON bigIcon = load(SM_CXICON, SM_CYICON))
        ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    if (const HICON smallIcon = load(SM_CXSMICON, SM_CYSMICON))
        ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
}

void applySystemTheme(HWND window) {
    DWORD lightTheme = 1;
    DWORD size = sizeof(lightTheme);
    if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                       nullptr, &lightTheme, &size) != ERROR_SUCCESS)
        return;
    // The value is 0 for dark and nonzero for light, so any reading other than 0 gives the light
    // title bar.
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof(dark));
}

void onTopLevelMessage(HWND window, UINT message) {
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED) applySystemTheme(window);
}

void onNativeMessage(HWND window, const void* message) {
    const auto* msg = static_cast<const MSG*>(message);
    if (msg != nullptr && msg->hwnd == window) onTopLevelMessage(window, msg->message);
}

}  // namespace tarvo::host::win32
#endif
