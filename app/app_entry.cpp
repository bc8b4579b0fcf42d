// The app's entry: reads the command line, opens the per-user preferences store and builds the
// root view that the host embeds in its window.

#include "app_entry.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secret_vault.h"
#include "shell/app_options.h"
#include "shell/tarvo_pos_app.h"

#include <QDebug>

#include <exception>
#include <memory>
#include <type_traits>

// The static_assert ties this function to the typedef the host uses to look it up, so a change to
// the signature fails the build instead of the host's call.
extern "C" TARVO_APP_EXPORT QWidget* tarvo_app_main(int argc, const char* const* argv,
                                                    QWidget* window) {
    static_assert(std::is_same_v<decltype(&tarvo_app_main), TarvoAppMainFunction>);
    try {
        QStringList arguments;
        // Each of the argc entries is read as UTF-8 into the list that AppOptions::parse takes.
        for (int i = 0; i < argc; ++i) arguments.append(QString::fromUtf8(argv[i]));
        const tarvo::AppOptions options = tarvo::AppOptions::parse(arguments);

        // The store is moved into the root view, which then owns it.
        auto preferences = std::make_unique<tarvo::PreferencesStore>(
            options.preferencesFile.isEmpty() ? tarvo::PreferencesStore::defaultFilePath()
                                              : options.preferencesFile);
        auto* root = new tarvo::TarvoPosApp(std::move(preferences), tarvo::Clock::system(), window,
                                            tarvo::desktopSecretVault());
        root->setStartupTrace(options.startupTrace);
        root->start();
        return root;
    } catch (const std::exception& error) {
        qCritical().noquote() << "app: could not start:" << error.what();
    } catch (...) {
        qCritical().noquote() << "app: could not start";
    }
    return nullptr;
}
