#include "platform/preferences_store.h"
#include "shell/boot_screen.h"
#include "shell/login_screen.h"
#include "shell/restaurant_app_shell.h"
#include "shell/session_store.h"
#include "shell/tarvo_pos_app.h"
#include "support/fake_account_server.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

namespace tarvo {
namespace {

using testing::awaitTask;

const QString kPrinterKey = QStringLiteral("tarvopos_restaurante_windows_printer_name");

class TarvoPosAppWidgetTest : public ::testing::Test {
protected:
    // The counter loads from the account as soon as the shell shows it; this account answers
    // with a server error, so the counter stays up and shows its banner.
    TarvoPosAppWidgetTest() {
        _server.on(
            "GET", "settings",
            testing::FakeResponse::json({{"success", false}, {"message", "En mantencion"}}, 500));
    }

    QString preferencesFile() const {
        return QDir(_dir.path()).filePath(QStringLiteral("preferences.sqlite3"));
    }

    // The root as the app entry builds it, over a real preferences file, shown and started.
    std::unique_ptr<TarvoPosApp> startApp() {
        auto app = std::make_unique<TarvoPosApp>(
            std::make_unique<PreferencesStore>(preferencesFile()), Clock::system());
        app->resize(1280, 720);
        app->show();
        app->start();
        EXPECT_NE(qobject_cast<BootScreen*>(app->currentPage()), nullptr);
        QCoreApplication::processEvents();
        return app;
    }

    static void click(QWidget* root, const char* objectName) {
        auto* button = root->findChild<QAbstractButton*>(QString::fromLatin1(objectName));
        ASSERT_NE(button, nullptr) << objectName;
        // The counter shows its header once its first load has ended.
        ASSERT_TRUE(QTest::qWaitFor([button] { return button->isVisible(); }, 10000)) << objectName;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    testing::FakeAccountServer _server;
    QTemporaryDir _dir;
};

TEST_F(TarvoPosAppWidgetTest, StoredSessionOpensTheShellAndLogoutReturnsToAnEmptyLoginForm) {
    {
        PreferencesStore preferences(preferencesFile());
        SessionStore(preferences)
            .save({_server.accountUrl(), QStringLiteral("tok"), QStringLiteral("Marta Rojas"),
                   QStringLiteral("marta@example.cl")});
        preferences.setValue(kPrinterKey, QStringLiteral("emulator:escpos-80mm"));
    }
    auto app = startApp();
    QPointer<RestaurantAppShell> shell = qobject_cast<RestaurantAppShell*>(app->currentPage());
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->session().userName, QStringLiteral("Marta Rojas"));
    EXPECT_EQ(shell->mode(), TarvoAppMode::pos);

    // Switching shows the other screen; both stay the same objects.
    QWidget* pos = shell->posScreen();
    QWidget* tables = shell->tablesScreen();
    auto* stack = shell->findChild<QStackedWidget*>(QStringLiteral("modeStack"));
    click(pos, "openTablesButton");
    EXPECT_EQ(shell->mode(), TarvoAppMode::tables);
    EXPECT_EQ(stack->currentWidget(), tables);
    ASSERT_TRUE(QTest::qWaitFor(
        [tables] {
            auto* button = tables->findChild<QPushButton*>(QStringLiteral("openPosButton"));
            return button != nullptr && button->isVisible();
        },
        10000));
    click(tables, "openPosButton");
    EXPECT_EQ(shell->mode(), TarvoAppMode::pos);
    EXPECT_EQ(stack->currentWidget(), pos);
    EXPECT_EQ(shell->posScreen(), pos);
    EXPECT_EQ(shell->tablesScreen(), tables);

    // "Cerrar sesion" from the account menu of the tables screen.
    click(pos, "openTablesButton");
    auto* logout = tables->findChild<QAction*>(QStringLiteral("logoutAction"));
    ASSERT_NE(logout, nullptr);
    EXPECT_EQ(logout->text(), QStringLiteral("Cerrar sesion"));
    logout->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(shell);
    auto* login = qobject_cast<LoginScreen*>(app->currentPage());
    ASSERT_NE(login, nullptr);
    // This session was not typed here: there is no address to offer.
    EXPECT_EQ(login->findChild<QLineEdit*>(QStringLiteral("urlInput"))->text(), QString());
    EXPECT_EQ(login->findChild<QLineEdit*>(QStringLiteral("emailInput"))->text(), QString());
    EXPECT_EQ(login->findChild<QLineEdit*>(QStringLiteral("passwordInput"))->text(), QString());

    PreferencesStore preferences(preferencesFile());
    EXPECT_EQ(awaitTask(SessionStore(preferences).load()), std::nullopt);
    EXPECT_EQ(preferences.value(kPrinterKey), QStringLiteral("emulator:escpos-80mm"));
}

TEST_F(TarvoPosAppWidgetTest, NewSessionStartsAFreshShellInTheRetailMode) {
    auto app = startApp();
    ASSERT_NE(qobject_cast<LoginScreen*>(app->currentPage()), nullptr);
    const StoredSession session{_server.accountUrl(), QStringLiteral("tok"),
                                QStringLiteral("Marta"), QStringLiteral("marta@example.cl")};

    app->state().handleAuthenticated(session);
    QPointer<RestaurantAppShell> first = qobject_cast<RestaurantAppShell*>(app->currentPage());
    ASSERT_TRUE(first);
    click(first->posScreen(), "openTablesButton");
    ASSERT_EQ(first->mode(), TarvoAppMode::tables);

    app->state().handleLogout();
    app->state().handleAuthenticated(session);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* second = qobject_cast<RestaurantAppShell*>(app->currentPage());
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first);
    EXPECT_EQ(second->mode(), TarvoAppMode::pos);
    EXPECT_TRUE(second->posScreen()->isVisible());
}

}  // namespace
}  // namespace tarvo
