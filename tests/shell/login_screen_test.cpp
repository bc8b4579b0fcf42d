#include "shell/login_screen.h"
#include "platform/preferences_store.h"
#include "shell/restaurant_app_shell.h"
#include "shell/session_store.h"
#include "shell/tarvo_pos_app.h"
#include "support/fake_account_server.h"
#include "support/wait_for.h"
#include "ui/error_banner.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <chrono>

namespace tarvo {
namespace {

using testing::awaitTask;

using namespace std::chrono_literals;
using testing::FakeAccountServer;
using testing::FakeResponse;

FakeResponse loginReply(const char* token = "tok-123") {
    return FakeResponse::json(
        {{"success", true},
         {"data", {{"token", token}, {"user", {{"name", "Camila Rojas"}, {"email", nullptr}}}}}});
}

// The app's root over a real preferences file, on its login screen, with the widgets found by
// name as a test (or a user) would reach them.
class LoginScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The emulator is ready at once: no printer listing is still running (with the
            // app's preferences in hand) when a test that logged in ends its app.
            PreferencesStore preferences(preferencesFile());
            preferences.setValue(QStringLiteral("tarvopos_restaurante_windows_printer_name"),
                                 QStringLiteral("emulator:escpos-80mm"));
        }
        _app = std::make_unique<TarvoPosApp>(std::make_unique<PreferencesStore>(preferencesFile()),
                                             Clock::system());
        _app->resize(1280, 720);
        _app->show();
        _app->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return login() != nullptr; }, 5000));
    }

    QString preferencesFile() const {
        return QDir(_dir.path()).filePath(QStringLiteral("preferences.sqlite3"));
    }
    LoginScreen* login() const { return qobject_cast<LoginScreen*>(_app->currentPage()); }
    template <typename T>
    T* find(const char* name) const {
        T* widget = _app->currentPage()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* input(const char* name) const { return find<QLineEdit>(name); }

    void type(const char* name, const QString& text) {
        QLineEdit* edit = input(name);
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    void fill(const QString& url, const QString& email, const QString& password) {
        type("urlInput", url);
        type("emailInput", email);
        type("passwordInput", password);
    }

    void clickLogin() { QTest::mouseClick(find<QPushButton>("loginButton"), Qt::LeftButton); }

    // Waits until the attempt has ended; returns the banner's message (empty when hidden).
    QString finishedError() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !login() || !login()->state().busy(); }, 10000));
        if (!login()) return {};
        auto* banner = find<ui::ErrorBanner>("errorBanner");
        return banner->isVisibleTo(login()) ? banner->message() : QString();
    }

    QString fieldError(const char* field) const {
        auto* label = find<QWidget>(field)->findChild<QLabel*>(QStringLiteral("fieldError"));
        return label->isVisibleTo(login()) ? label->text() : QString();
    }

    QTemporaryDir _dir;
    FakeAccountServer _server;
    std::unique_ptr<TarvoPosApp> _app;
};

TEST_F(LoginScreenTest, FieldsAreValidatedOnlyOnSubmit) {
    _server.on("GET", "ping", FakeResponse::json({{"success", true}}));
    // No "https://" in front of what the cashier types: a hint only.
    EXPECT_EQ(input("urlInput")->text(), QString());
    EXPECT_EQ(input("urlInput")->placeholderText(), QStringLiteral("https://tu-servidor.cl"));
    EXPECT_EQ(fieldError("emailField"), QString());

    type("urlInput", QStringLiteral("   "));
    type("emailInput", QStringLiteral("  "));
    clickLogin();
    EXPECT_EQ(fieldError("urlField"), QStringLiteral("Ingresa la URL del servidor."));
    EXPECT_EQ(fieldError("emailField"), QStringLiteral("Ingresa el correo electronico."));
    EXPECT_EQ(fieldError("passwordField"), QStringLiteral("Ingresa la contrasena."));
    EXPECT_FALSE(login()->state().busy());
    EXPECT_TRUE(_server.requests().empty());

    // Typing alone does not validate; the next submit does.
    fill(_server.accountUrl(), QStringLiteral("a@b.cl"), QStringLiteral("x"));
    EXPECT_EQ(fieldError("urlField"), QStringLiteral("Ingresa la URL del servidor."));
    _server.on("POST", "auth/login", FakeResponse::json({{"message", "no"}}, 401));
    clickLogin();
    EXPECT_EQ(finishedError(), QStringLiteral("no"));
    EXPECT_EQ(fieldError("urlField"), QString());
    EXPECT_EQ(fieldError("passwordField"), QString());
}

TEST_F(LoginScreenTest, EveryFailureEndsInTheBannerWithTheTypedValuesKept) {
    const struct {
        const char* name;
        FakeResponse ping;
        FakeResponse login;
        QString url;  // empty: the fake server
        QString message;
        size_t loginRequests;
    } cases[] = {
        {"scheme only", FakeResponse::json({}), loginReply(), QStringLiteral("https://"),
         QStringLiteral("La URL del servidor no es valida."), 0},
        {"ping is no JSON",
         FakeResponse::raw(200, "<html>router</html>"),
         loginReply(),
         {},
         QStringLiteral("El servidor no respondio con JSON valido."),
         0},
        {"wrong credentials",
         FakeResponse::json({{"success", true}}),
         FakeResponse::json({{"success", false}, {"message", "Credenciales incorrectas."}}, 401),
         {},
         QStringLiteral("Credenciales incorrectas."),
         1},
        {"no token in the reply",
         FakeResponse::json({{"success", true}}),
         FakeResponse::json({{"success", true}}),
         {},
         QStringLiteral("No se pudo conectar con TarvoPOS Zevuruzezuv."),
         1},
        {"plain http to another machine", FakeResponse::json({}), loginReply(),
         QStringLiteral("http://tienda.tarvo.cl/"),
         QStringLiteral("La direccion debe usar https: http solo se permite para este equipo "
                        "(127.0.0.1 o localhost)."),
         0},
        {"a token that would forge a header",
         FakeResponse::json({{"success", true}}),
         loginReply("tok\r\nX-Evil: 1"),
         {},
         QStringLiteral("El servidor entrego una sesion no valida: el token tiene espacios o "
                        "caracteres no permitidos."),
         1},
        {"nobody listening", FakeResponse::json({}), loginReply(),
         QStringLiteral("http://127.0.0.1:%1/").arg(testing::unusedLoopbackPort()),
         QStringLiteral("Sin conexion con el servidor. Trabajando en modo offline."), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _server.clearRequests();
        _server.on("GET", "ping", c.ping);
        _server.on("POST", "auth/login", c.login);
        const QString url = c.url.isEmpty() ? _server.accountUrl() : c.url;
        fill(url, QStringLiteral("caja@cafe.cl"), QStringLiteral("clave"));
        clickLogin();

        EXPECT_EQ(finishedError(), c.message);
        ASSERT_NE(login(), nullptr);
        EXPECT_EQ(_server.requestsTo("POST", "auth/login").size(), c.loginRequests);
        EXPECT_EQ(input("urlInput")->text(), url);
        EXPECT_EQ(input("emailInput")->text(), QStringLiteral("caja@cafe.cl"));
        EXPECT_EQ(input("passwordInput")->text(), QStringLiteral("clave"));
        EXPECT_TRUE(find<QPushButton>("loginButton")->isEnabled());
        PreferencesStore stored(preferencesFile());
        EXPECT_EQ(awaitTask(SessionStore(stored).load()), std::nullopt);
    }
}

TEST_F(LoginScreenTest, EnterLogsInWithTrimmedEmailAndPasswordAsTyped) {
    _server.on("GET", "ping", FakeResponse::json({{"success", true}}).delayed(300ms));
    _server.on("POST", "auth/login", loginReply("tok-777"));
    const QString typedUrl = QStringLiteral("  %1api/v1  ").arg(_server.accountUrl());
    fill(typedUrl, QStringLiteral("  camila@cafe.cl "), QStringLiteral("   "));
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);

    // While the attempt runs the button is busy and disabled.
    auto* button = find<QPushButton>("loginButton");
    EXPECT_TRUE(login()->state().busy());
    EXPECT_EQ(button->text(), QStringLiteral("Verificando..."));
    EXPECT_FALSE(button->isEnabled());
    QTest::keyClick(input("passwordInput"), Qt::Key_Return);  // ignored while busy

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<RestaurantAppShell*>(_app->currentPage()) != nullptr; }, 10000));
    ASSERT_EQ(_server.requestsTo("GET", "ping").size(), 1u);
    const auto requests = _server.requestsTo("POST", "auth/login");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json()["email"], "camila@cafe.cl");
    EXPECT_EQ(requests[0].json()["password"], "   ");

    const StoredSession expected{_server.accountUrl(), QStringLiteral("tok-777"),
                                 QStringLiteral("Camila Rojas"), QStringLiteral("camila@cafe.cl")};
    auto* shell = qobject_cast<RestaurantAppShell*>(_app->currentPage());
    EXPECT_EQ(shell->session(), expected);
    PreferencesStore stored(preferencesFile());
    EXPECT_EQ(awaitTask(SessionStore(stored).load()), expected);

    // Logging out brings back the address and e-mail of this login, never the password.
    shell->posScreen()->findChild<QAction*>(QStringLiteral("logoutAction"))->trigger();
    ASSERT_NE(login(), nullptr);
    EXPECT_EQ(input("urlInput")->text(), _server.accountUrl());
    EXPECT_EQ(input("emailInput")->text(), QStringLiteral("camila@cafe.cl"));
    EXPECT_EQ(input("passwordInput")->text(), QString());
    EXPECT_EQ(finishedError(), QString());
    EXPECT_EQ(awaitTask(SessionStore(stored).load()), std::nullopt);
}

TEST_F(LoginScreenTest, HttpsToAServerThatSpeaksPlainHttpSaysSo) {
    // A plain http server on this machine, answering anything with a 400 as such servers do.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        QTcpSocket* socket = plain.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write(
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                "Connection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
    });
    fill(QStringLiteral("https://127.0.0.1:%1/").arg(plain.serverPort()),
         QStringLiteral("caja@cafe.cl"), QStringLiteral("clave"));
    clickLogin();
    EXPECT_EQ(finishedError(),
              QStringLiteral("El servidor no respondio con una conexion segura (https) en esa "
                             "direccion. Si es un servidor de prueba en este equipo, escribe la "
                             "direccion con http://."));
}

TEST_F(LoginScreenTest, AnHttpAddressTypedAfterHttpsIsTakenAsTypedAndNoPasswordIsKept) {
    const struct {
        const char* typed;
        const char* sent;
    } addresses[] = {
        {"https://http://127.0.0.1:8787/", "http://127.0.0.1:8787/"},
        {"  HTTPS://https://tienda.cl", "https://tienda.cl"},
        {"https://https://http://127.0.0.1/", "http://127.0.0.1/"},
        {"https://tienda.cl/http://x", "https://tienda.cl/http://x"},
        {"tienda.cl", "tienda.cl"},
    };
    for (const auto& a : addresses) {
        EXPECT_EQ(LoginState::typedAddress(QString::fromLatin1(a.typed)),
                  QString::fromLatin1(a.sent))
            << a.typed;
    }

    _server.on("GET", "ping", FakeResponse::json({{"success", true}}));
    _server.on("POST", "auth/login", loginReply("tok-9"));
    fill(QStringLiteral("https://") + _server.accountUrl(), QStringLiteral("caja@cafe.cl"),
         QStringLiteral("s3cr3t-clave"));
    clickLogin();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<RestaurantAppShell*>(_app->currentPage()) != nullptr; }, 10000));
    // Plain http reached the server: the "https://" in front did not count.
    EXPECT_EQ(_server.requestsTo("GET", "ping").size(), 1u);
    auto* shell = qobject_cast<RestaurantAppShell*>(_app->currentPage());
    shell->posScreen()->findChild<QAction*>(QStringLiteral("logoutAction"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return login() != nullptr; }, 5000));
    EXPECT_EQ(input("urlInput")->text(), _server.accountUrl());
    EXPECT_EQ(input("passwordInput")->text(), QString());
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile file(preferencesFile() + suffix);
        if (!file.open(QIODevice::ReadOnly)) continue;
        EXPECT_FALSE(file.readAll().contains("s3cr3t-clave")) << suffix.toStdString();
    }
}

TEST_F(LoginScreenTest, PasswordToggleShowsAndHidesTheText) {
    auto* toggle = find<QToolButton>("passwordVisibilityButton");
    QLineEdit* password = input("passwordInput");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Mostrar"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Ocultar"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Mostrar"));
}

TEST_F(LoginScreenTest, SmallWindowsUseTheCompactCard) {
    const struct {
        QSize size;
        bool compact;
        int logoHeight;
    } cases[] = {
        {{1280, 720}, false, 164}, {{699, 720}, true, 132}, {{1280, 619}, true, 132},
        {{700, 620}, false, 164},  {{360, 480}, true, 132},
    };
    for (const auto& c : cases) {
        _app->resize(c.size);
        QCoreApplication::processEvents();
        EXPECT_EQ(login()->isCompact(), c.compact) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(find<QLabel>("loginLogo")->height(), c.logoHeight);
        EXPECT_LE(find<QWidget>("loginCard")->width(), 400);
    }
}

}  // namespace
}  // namespace tarvo
