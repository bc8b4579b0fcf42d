#pragma once

// The contract between the host program and the app library (data/app.so): the one C symbol the
// host looks up and calls once, after it created the Qt application and its main window.

class QWidget;

#define TARVO_APP_ENTRY_SYMBOL "tarvo_app_main"

#ifdef _WIN32
#define TARVO_APP_EXPORT __declspec(dllexport)
#else
#define TARVO_APP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// argc/argv: the program's command-line arguments after the program name, as UTF-8 texts.
// window: the host's main window; the returned root view is created as its child and the host
// embeds it. Returns null when the app cannot start (the reason is written to the debug output).
typedef QWidget* (*TarvoAppMainFunction)(int argc, const char* const* argv, QWidget* window);
}
