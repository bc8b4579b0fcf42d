#include "shell/login_screen.h"

#include "ui/busy_button.h"
#include "ui/error_banner.h"
#include "ui/icons.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QApplication>
#include <QFuture>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPromise>
#include <QResizeEvent>
#include <QScrollArea>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace tarvo {

namespace {

constexpr int kCardMaxWidth = 400;
constexpr int kCardMinWidth = 240;
constexpr int kCompactWidth = 700;
constexpr int kCompactHeight = 620;

struct CardSizes {
    int logoHeight;
    int outerMargin;
    int afterLogo;
    int afterTitle;
    int betweenFields;
};

constexpr CardSizes kRegular{164, 32, 20, 28, 16};
constexpr CardSizes kCompact{132, 16, 12, 18, 12};

// The logo through Qt's own PNG reader. Left to guess the format, QImageReader would first load
// every image-format plugin of the system to ask each of them, before the first paint.
QImage readLogo() {
    QImageReader reader(QStringLiteral(":/assets/images/tarvopos_logo.png"), "png");
    reader.setAutoDetectImageFormat(false);
    // The form a pixmap keeps, so that scaling gives what scaling the pixmap gave.
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The logo, read once per process on a worker thread: decoding it takes a few milliseconds the
// first page can spend on its fonts and widgets meanwhile.
const QFuture<QImage>& logoReading() {
    static const QFuture<QImage> reading = [] {
        auto promise = std::make_shared<QPromise<QImage>>();
        QFuture<QImage> future = promise->future();
        promise->start();
        QThreadPool::globalInstance()->start([promise] {
            promise->addResult(readLogo());
            promise->finish();
        });
        return future;
    }();
    return reading;
}

}  // namespace

void LoginScreen::preloadLogo() {
    logoReading();
}

LoginScreen::LoginScreen(LoginState::AuthenticatedCallback onAuthenticated, QWidget* parent)
    : QWidget(parent), _state(std::move(onAuthenticated)) {
    setObjectName(QStringLiteral("loginScreen"));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* viewport = new QWidget;
    viewport->setPalette(white);
    viewport->setAutoFillBackground(true);
    scroll->setWidget(viewport);

    auto* card = new QWidget(viewport);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    _card = card;

    _logo = new QLabel(card);
    _logo->setObjectName(QStringLiteral("loginLogo"));
    _logo->setAlignment(Qt::AlignCenter);

    auto* title = new QLabel(QStringLiteral("Iniciar sesion"), card);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(ui::appFont(28, QFont::Bold));
    auto* subtitle = new QLabel(QStringLiteral("Ingresa tus credenciales para continuar."), card);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setFont(ui::appFont(15));
    subtitle->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));

    _urlField =
        new ui::TextField(QStringLiteral("URL del servidor"), QStringLiteral("cloud"), card);
    _urlField->setObjectName(QStringLiteral("urlField"));
    _urlField->lineEdit()->setObjectName(QStringLiteral("urlInput"));
    _urlField->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                               Qt::ImhNoPredictiveText);
    // A hint, not a prefix: an address typed with http:// is taken as typed.
    _urlField->lineEdit()->setPlaceholderText(QStringLiteral("https://tu-servidor.cl"));

    _emailField =
        new ui::TextField(QStringLiteral("Correo electronico"), QStringLiteral("person"), card);
    _emailField->setObjectName(QStringLiteral("emailField"));
    _emailField->lineEdit()->setObjectName(QStringLiteral("emailInput"));
    _emailField->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly |
                                                 Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);

    _passwordField = new ui::TextField(QStringLiteral("Contrasena"), QStringLiteral("lock"), card);
    _passwordField->setObjectName(QStringLiteral("passwordField"));
    _passwordField->lineEdit()->setObjectName(QStringLiteral("passwordInput"));
    _passwordToggle = _passwordField->addTrailingButton(QStringLiteral("passwordVisibilityButton"));

    _errorBanner = new ui::ErrorBanner(card);

    _loginButton = new ui::BusyButton(ui::icon(QStringLiteral("login"), Qt::white),
                                      QStringLiteral("Iniciar sesion"), card);
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    // 54 high; a style sheet rule fixes it, since the theme's minimum height would override a
    // fixed size set in code.
    _loginButton->setStyleSheet(
        QStringLiteral("QPushButton { min-height: 54px; max-height: 54px; }"));
    _loginButton->setFont(ui::appFont(16, QFont::ExtraBold));

    // Every item below the logo sits in a slot whose top margin is the gap above it, so that the
    // gaps follow the compact sizes and a hidden banner takes its gap with it.
    _cardLayout = new QVBoxLayout(card);
    _cardLayout->setContentsMargins(0, 0, 0, 0);
    _cardLayout->setSpacing(0);
    _cardLayout->addWidget(_logo);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             title, subtitle, _urlField, _emailField, _passwordField, _errorBanner, _loginButton}) {
        auto* slot = new QWidget(card);
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->addWidget(widget);
        _cardLayout->addWidget(slot);
        _slots.append(slot);
    }
    _errorSlot = _slots[5];
    _errorSlot->hide();

    // The card sits in the middle and the page scrolls when the window is smaller than the card.
    _centreLayout = new QVBoxLayout(viewport);
    _centreLayout->addStretch(1);
    _centreLayout->addWidget(card, 0, Qt::AlignHCenter);
    _centreLayout->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    QLineEdit* url = _urlField->lineEdit();
    QLineEdit* email = _emailField->lineEdit();
    QLineEdit* password = _passwordField->lineEdit();
    url->setText(_state.urlText());
    connect(url, &QLineEdit::textChanged, this, [this](const QString& t) { _state.setUrlText(t); });
    connect(email, &QLineEdit::textChanged, this,
            [this](const QString& t) { _state.setEmailText(t); });
    connect(password, &QLineEdit::textChanged, this,
            [this](const QString& t) { _state.setPasswordText(t); });
    // Enter moves on to the next field; on the password it logs in.
    connect(url, &QLineEdit::returnPressed, email, [email] { email->setFocus(); });
    connect(email, &QLineEdit::returnPressed, password, [password] { password->setFocus(); });
    connect(password, &QLineEdit::returnPressed, this, &LoginScreen::submit);
    connect(_loginButton, &QPushButton::clicked, this, &LoginScreen::submit);
    connect(_passwordToggle, &QToolButton::clicked, &_state, &LoginState::togglePasswordHidden);

    connect(&_state, &LoginState::changed, this, &LoginScreen::render);
    connect(&_state, &LoginState::focusReleaseRequested, this, [this] {
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
    });

    applyCompact(false);
    render();
}

void LoginScreen::prefill(const QString& accountUrl, const QString& email) {
    _urlField->lineEdit()->setText(accountUrl);
    _emailField->lineEdit()->setText(email);
    _state.setUrlText(accountUrl);
    _state.setEmailText(email);
    if (!accountUrl.isEmpty() && !email.isEmpty()) _passwordField->lineEdit()->setFocus();
}

void LoginScreen::submit() {
    // The task reports every outcome through the state; nothing to wait for here.
    _state.submit();
}

void LoginScreen::render() {
    _urlField->setErrorText(_state.urlError());
    _emailField->setErrorText(_state.emailError());
    _passwordField->setErrorText(_state.passwordError());

    const bool hidden = _state.passwordHidden();
    _passwordField->lineEdit()->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    _passwordToggle->setIcon(
        ui::icon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                 ui::color(ui::colors::onSurfaceMuted)));
    _passwordToggle->setToolTip(hidden ? QStringLiteral("Mostrar") : QStringLiteral("Ocultar"));
    _passwordToggle->setAccessibleName(_passwordToggle->toolTip());

    const std::optional<QString>& error = _state.error();
    if (error) _errorBanner->setMessage(*error);
    _errorSlot->setVisible(error.has_value());

    _loginButton->setBusy(_state.busy(), QStringLiteral("Verificando..."));
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    applyCompact(size.width() < kCompactWidth || size.height() < kCompactHeight);
    // The card takes the page's width up to its maximum and stays centred beyond it.
    const CardSizes& sizes = _compact ? kCompact : kRegular;
    _card->setFixedWidth(
        qBound(kCardMinWidth, size.width() - 2 * sizes.outerMargin, kCardMaxWidth));
}

void LoginScreen::applyCompact(bool compact) {
    if (_sized && compact == _compact) return;
    _sized = true;
    _compact = compact;
    const CardSizes& sizes = compact ? kCompact : kRegular;

    if (_logoPicture.isNull()) _logoPicture = logoReading().result();
    const qreal ratio = devicePixelRatioF();
    QPixmap scaled = QPixmap::fromImage(
        _logoPicture.scaledToHeight(qRound(sizes.logoHeight * ratio), Qt::SmoothTransformation));
    scaled.setDevicePixelRatio(ratio);
    _logo->setPixmap(scaled);
    _logo->setFixedHeight(sizes.logoHeight);

    _centreLayout->setContentsMargins(sizes.outerMargin, sizes.outerMargin, sizes.outerMargin,
                                      sizes.outerMargin);
    // Gaps above: the title, the subtitle, the three fields, the banner and the button.
    const int gaps[] = {sizes.afterLogo,     6,
                        sizes.afterTitle,    sizes.betweenFields,
                        sizes.betweenFields, sizes.betweenFields,
                        sizes.betweenFields};
    for (qsizetype i = 0; i < _slots.size(); ++i)
        _slots[i]->layout()->setContentsMargins(0, gaps[i], 0, 0);
}

}  // namespace tarvo
