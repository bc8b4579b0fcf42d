#include "offline/offline_store.h"
#include "platform/preferences_store.h"
#include "shell/boot_screen.h"
#include "shell/login_screen.h"
#include "shell/restaurant_app_shell.h"
#include "shell/session_question_dialog.h"
#include "shell/session_store.h"
#include "shell/tarvo_pos_app.h"
#include "support/fake_account_server.h"
#include "support/wait_for.h"
#include "till/till.h"
#include "ui/error_banner.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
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
        // The emulator is ready at once: no printer listing is still running (with the app's
        // preferences in hand) when a test ends its app.
        PreferencesStore preferences(preferencesFile());
        preferences.setValue(kPrinterKey, QStringLiteral("emulator:escpos-80mm"));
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

    // Documents queued under an address (by a user), written to the file before the app runs.
    void queueDocuments(const QString& accountUrl, const QStringList& uuids,
                        const QString& userEmail = QString()) {
        PreferencesStore preferences(preferencesFile());
        OfflineStore store(preferences, Clock::system());
        for (const QString& uuid : uuids) {
            PendingOfflineItem item;
            item.type = QStringLiteral("sale");
            item.clientUuid = uuid;
            item.payload = Json{{"client_uuid", toStd(uuid)}};
            item.createdAt = Clock::system().now();
            store.appendPending(accountUrl, item, userEmail);
        }
    }

    int pendingUnder(const QString& accountUrl) {
        PreferencesStore preferences(preferencesFile());
        return OfflineStore(preferences, Clock::system()).pendingCount(accountUrl);
    }

    void storeSession() {
        PreferencesStore preferences(preferencesFile());
        SessionStore(preferences)
            .save({_server.accountUrl(), QStringLiteral("tok"), QStringLiteral("Marta Rojas"),
                   QStringLiteral("marta@example.cl")});
    }

    // The question the shell shows now, once it is on screen.
    static SessionQuestionDialog* shownQuestion(RestaurantAppShell* shell, const char* name) {
        SessionQuestionDialog* dialog = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                dialog = shell->findChild<SessionQuestionDialog*>(QString::fromLatin1(name));
                return dialog != nullptr && dialog->isVisible();
            },
            5000);
        return shown ? dialog : nullptr;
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

// "Cerrar sesion" with documents still queued says how many and asks; "Volver" keeps the
// session, "Cerrar sesion igual" ends it and the documents stay for the next login.
TEST_F(TarvoPosAppWidgetTest, LogoutWithPendingDocumentsAsksFirst) {
    storeSession();
    queueDocuments(_server.accountUrl(),
                   {QStringLiteral("p-1"), QStringLiteral("p-2"), QStringLiteral("p-3")});
    auto app = startApp();
    QPointer<RestaurantAppShell> shell = qobject_cast<RestaurantAppShell*>(app->currentPage());
    ASSERT_TRUE(shell);

    auto* logout = shell->posScreen()->findChild<QAction*>(QStringLiteral("logoutAction"));
    ASSERT_NE(logout, nullptr);
    logout->trigger();
    SessionQuestionDialog* question = shownQuestion(shell, "logoutQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(),
              QStringLiteral("Hay 3 documentos pendientes de sincronizar. Quedan guardados en "
                             "este equipo hasta que vuelvas a iniciar sesion en esta cuenta."));
    auto* back = question->findChild<QPushButton*>(QStringLiteral("logoutQuestionBack"));
    auto* confirm = question->findChild<QPushButton*>(QStringLiteral("logoutQuestionConfirm"));
    ASSERT_TRUE(back && confirm);
    EXPECT_EQ(back->text(), QStringLiteral("Volver"));
    EXPECT_EQ(confirm->text(), QStringLiteral("Cerrar sesion igual"));
    EXPECT_GE(back->height(), 44);
    EXPECT_GE(confirm->height(), 44);
    QTest::mouseClick(back, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(shell);
    EXPECT_EQ(app->currentPage(), shell.data());

    // The same from the tables screen, confirmed this time.
    auto* tablesLogout = shell->tablesScreen()->findChild<QAction*>(QStringLiteral("logoutAction"));
    ASSERT_NE(tablesLogout, nullptr);
    tablesLogout->trigger();
    question = shownQuestion(shell, "logoutQuestion");
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("logoutQuestionConfirm")),
                      Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shell);
    ASSERT_NE(qobject_cast<LoginScreen*>(app->currentPage()), nullptr);
    app.reset();
    EXPECT_EQ(pendingUnder(_server.accountUrl()), 3);
}

// At login, what this user queued under another spelling of the address is offered; "Enviar
// desde esta cuenta" files it under this session's, "Ahora no" leaves it where it is.
TEST_F(TarvoPosAppWidgetTest, LoginOffersDocumentsQueuedUnderAnotherAddress) {
    const QString sameServer =
        QString(_server.accountUrl())
            .replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    const QString older = QStringLiteral("https://antes.tarvopos.cl/");
    queueDocuments(sameServer, {QStringLiteral("e-1"), QStringLiteral("e-2")},
                   QStringLiteral("marta@example.cl"));
    queueDocuments(older, {QStringLiteral("a-1")});
    auto app = startApp();
    ASSERT_NE(qobject_cast<LoginScreen*>(app->currentPage()), nullptr);

    app->state().handleAuthenticated({_server.accountUrl(), QStringLiteral("tok"),
                                      QStringLiteral("Marta"), QStringLiteral("marta@example.cl")});
    QPointer<RestaurantAppShell> shell = qobject_cast<RestaurantAppShell*>(app->currentPage());
    ASSERT_TRUE(shell);
    // Two addresses, one question each; which comes first does not matter.
    for (int asked = 0; asked < 2; ++asked) {
        SessionQuestionDialog* offer = shownQuestion(shell, "queuedElsewhereOffer");
        ASSERT_NE(offer, nullptr) << asked;
        const bool isSameServer = offer->text().contains(normalizedAccountUrl(sameServer));
        EXPECT_TRUE(isSameServer || offer->text().contains(older)) << offer->text().toStdString();
        EXPECT_TRUE(offer->text().startsWith(
            isSameServer ? QStringLiteral("En este equipo hay 2 documentos")
                         : QStringLiteral("En este equipo hay 1 documento")))
            << offer->text().toStdString();
        QTest::mouseClick(offer->findChild<QPushButton*>(
                              isSameServer ? QStringLiteral("queuedElsewhereOfferConfirm")
                                           : QStringLiteral("queuedElsewhereOfferBack")),
                          Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(shell->till().pendingCount(), 2);
    EXPECT_EQ(pendingUnder(_server.accountUrl()), 2);
    EXPECT_EQ(pendingUnder(sameServer), 0);
    EXPECT_EQ(pendingUnder(older), 1);

    // A session read back at start is no login: nothing is offered. (The sync the move started
    // ends first: it works on the preferences the app owns.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->till().syncing(); }, 5000));
    app.reset();
    auto again = startApp();
    auto* restarted = qobject_cast<RestaurantAppShell*>(again->currentPage());
    ASSERT_NE(restarted, nullptr);
    QTest::qWait(50);
    EXPECT_EQ(restarted->question(), nullptr);
}

// No connection at start and no usable stored catalogue: the session ends and the login screen
// says why.
TEST_F(TarvoPosAppWidgetTest, OfflineWindowLogoutShowsItsReasonOnTheLoginScreen) {
    storeSession();
    _server.stop();
    auto app = startApp();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<LoginScreen*>(app->currentPage()) != nullptr; }, 10000));
    auto* login = qobject_cast<LoginScreen*>(app->currentPage());
    auto* banner = login->findChild<ui::ErrorBanner*>(QStringLiteral("errorBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message(),
              QStringLiteral("Necesitas conexion para validar la sesion. El modo offline expiro."));
}

}  // namespace
}  // namespace tarvo
