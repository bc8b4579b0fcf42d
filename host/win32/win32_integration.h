#pragma once

// The host's Windows-only integration, written against the Win32 API alone: console, COM,
// program icon and the light or dark title bar.

#ifdef _WIN32
#include <windows.h>

namespace tarvo::host::win32 {

// Attaches to the console of the parent process (started from a terminal). When there is none
// and a debugger is present, opens a new console and points standard output and standard error
// at it. Started from the desktop without a debugger, no console opens.
void attachParentConsole();

// COM for the UI thread as a single-threaded apartment, for as long as the object lives.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool _initialized;
};

// Sets the window's large and small icons from the program's icon resource.
void applyProgramIcon(HWND window);

// Dark title bar when the user's apps use the dark theme (registry value "AppsUseLightTheme"
// is 0), light otherwise; nothing changes when the value cannot be read.
void applySystemTheme(HWND window);

// To be called with every message of the main window: follows the theme when Windows' colours
// change. The message continues to the window's own handling.
void onTopLevelMessage(HWND window, UINT message);

// To be called with every message the application's event loop sees (a MSG*): passes the main
// window's own messages to onTopLevelMessage. Qt's native event filter is a thin adapter over it.
void onNativeMessage(HWND window, const void* message);

}  // namespace tarvo::host::win32
#endif
