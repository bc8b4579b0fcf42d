// pos_screenshot <account url> <email> <password> <out.png> [width] [height] [products to add]
//
// Logs in, shows the retail counter at the given size (1280 x 720 by default) with its real
// load, adds the first products of the list to the cart and saves the window as a PNG.

#include "backend/tarvo_api.h"
#include "platform/clock.h"
#include "retail/pos_screen.h"
#include "retail/product_area.h"
#include "retail/product_list_model.h"
#include "till/till.h"
#include "ui/theme.h"

#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/preferences_store.h"

#include <cstdio>
#include <optional>

namespace {

void waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr,
                     "usage: pos_screenshot <url> <email> <password> <out.png> [w] [h] [n]\n");
        return 2;
    }
    tarvo::ui::applyTheme();
    const int width = args.size() > 5 ? args[5].toInt() : 1280;
    const int height = args.size() > 6 ? args[6].toInt() : 720;
    const int toAdd = args.size() > 7 ? args[7].toInt() : 0;

    std::optional<tarvo::StoredSession> session;
    QString failure;
    auto login = [&]() -> QCoro::Task<> {
        try {
            tarvo::TarvoApi api(args[1]);
            session = co_await api.login(args[2], args[3]);
        } catch (const tarvo::ApiException& error) {
            failure = error.message();
        }
    };
    auto task = login();
    waitUntil([&] { return session.has_value() || !failure.isEmpty(); }, 20000);
    if (!session) {
        std::fprintf(stderr, "login failed: %s\n", qPrintable(failure));
        return 1;
    }

    QTemporaryDir dir;
    tarvo::PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.sqlite3")));
    tarvo::Till till(*session, preferences, tarvo::Clock::system());
    tarvo::PosScreen screen(till, [] {});
    screen.resize(width, height);
    screen.show();
    waitUntil([&] { return !screen.state().loadingInitial(); }, 60000);
    auto* model = screen.productArea()->model();
    for (int i = 0; i < toAdd && i < model->rowCount(); ++i)
        screen.state().addProduct(model->product(i % model->rowCount()));
    // Let pictures arrive and the focus settle.
    waitUntil([] { return false; }, 1500);
    if (!screen.grab().save(args[4])) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[4]));
        return 1;
    }
    std::printf("%s\n", qPrintable(args[4]));
    return 0;
}
