// TarvoPOSRestaurante: creates the hidden main window, loads the app library from data/app.so
// beside the program, embeds the root view it returns, shows the window maximised once the app
// has chosen its first page (Qt draws that first frame before the window's content reaches the
// screen), and runs the event loop. Exit code 0 after a normal close; 1 with one line on
// standard error when the window or the app library cannot be created.

#include "app_entry.h"
#include "startup_messages.h"
#include "termination_signals.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <vector>

#ifdef _WIN32
#include "win32/win32_integration.h"

#include <QAbstractNativeEventFilter>
#endif

namespace {

const QString kWindowTitle = QStringLiteral("TarvoPOS Zevuruzezuv");
constexpr QPoint kWindowOrigin(10, 10);
constexpr QSize kWindowSize(1280, 720);

// The command-line arguments after the program name as UTF-8 texts; one that is not valid
// Unicode is handed over empty.
std::vector<QByteArray> utf8Arguments() {
    std::vector<QByteArray> arguments;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i)
        arguments.push_back(all[i].isValidUtf16() ? all[i].toUtf8() : QByteArray());
    return arguments;
}

bool startupTraceEnabled() {
    return qEnvironmentVariableIntValue("TARVOPOS_STARTUP_TRACE") == 1;
}

#ifdef _WIN32
// Re-applies the light or dark title bar when Windows' colours change. Only the hand-over to
// Qt is here; what a message does is in win32_integration, which the cross build compiles.
class ThemeMessageFilter : public QAbstractNativeEventFilter {
public:
    explicit ThemeMessageFilter(HWND window) : _window(window) {}
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        tarvo::host::win32::onNativeMessage(_window, message);
        return false;
    }

private:
    HWND _window;
};
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    tarvo::host::win32::attachParentConsole();
    const tarvo::host::win32::ComApartment com;
#endif
    tarvo::host::StartupMessages messages;
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TarvoPOS"));
    QApplication::setApplicationName(QStringLiteral("TarvoPOSRestaurante"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.1+8"));
    QApplication::setApplicationDisplayName(kWindowTitle);

    const QString libraryPath =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/app.so"));
    QLibrary library(libraryPath);
    if (!library.load()) {
        tarvo::host::StartupMessages::fail(
            QStringLiteral("no se pudo cargar %1: %2")
                .arg(QDir::toNativeSeparators(libraryPath), library.errorString()));
        return 1;
    }
    const auto entry =
        reinterpret_cast<TarvoAppMainFunction>(library.resolve(TARVO_APP_ENTRY_SYMBOL));
    if (entry == nullptr) {
        tarvo::host::StartupMessages::fail(
            QStringLiteral("%1 no tiene el punto de entrada %2")
                .arg(QDir::toNativeSeparators(libraryPath), QLatin1String(TARVO_APP_ENTRY_SYMBOL)));
        return 1;
    }

    // Hidden until the first frame is drawn; origin and size are logical pixels, which Qt scales
    // by the monitor's DPI.
    QMainWindow window;
    window.setWindowTitle(kWindowTitle);
    window.move(kWindowOrigin);
    window.resize(kWindowSize);

    const std::vector<QByteArray> arguments = utf8Arguments();
    std::vector<const char*> argumentPointers;
    for (const QByteArray& argument : arguments) argumentPointers.push_back(argument.constData());
    QWidget* root = entry(int(argumentPointers.size()), argumentPointers.data(), &window);
    if (root == nullptr) {
        tarvo::host::StartupMessages::fail(QStringLiteral("la aplicacion no pudo iniciar"));
        return 1;
    }
    window.setCentralWidget(root);
    messages.release();

#ifdef _WIN32
    const auto nativeWindow = reinterpret_cast<HWND>(window.winId());
    tarvo::host::win32::applyProgramIcon(nativeWindow);
    tarvo::host::win32::applySystemTheme(nativeWindow);
    ThemeMessageFilter themeFilter(nativeWindow);
    application.installNativeEventFilter(&themeFilter);
#endif
    tarvo::host::closeOnTerminationSignals(&window);

    // Once the event loop runs (and the app has read its session and chosen its first page),
    // show the window maximised. Its first frame is drawn into the backing store, at the size
    // it is shown at, before it is flushed to the screen; a frame drawn off screen beforehand,
    // at the hidden window's size, would only double the work before the first paint.
    QTimer::singleShot(0, &window, [&window] {
        window.showMaximized();
        if (startupTraceEnabled()) {
            QTimer::singleShot(0, &window, [&window] {
                std::printf("tarvopos: window shown maximized=%d title=%s\n",
                            window.isMaximized() ? 1 : 0, qPrintable(window.windowTitle()));
                std::fflush(stdout);
            });
        }
    });

    const int code = application.exec();
    return code == 0 ? 0 : 1;
}
