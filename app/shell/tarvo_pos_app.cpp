#include "shell/tarvo_pos_app.h"

#include "shell/boot_screen.h"
#include "shell/login_screen.h"
#include "shell/restaurant_app_shell.h"
#include "shell/shell_log.h"
#include "shell/startup_trace.h"
#include "ui/theme.h"

#include <QScreen>
#include <QStackedLayout>
#include <QTimer>

#include <mutex>
#include <vector>

namespace tarvo {

namespace {

// Keeps a preferences store open until the process ends.
void keepUntilExit(std::unique_ptr<KeyValueStore> store) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<KeyValueStore>> kept;
    const std::lock_guard lock(mutex);
    kept.push_back(std::move(store));
}

}  // namespace

TarvoPosApp::TarvoPosApp(std::unique_ptr<KeyValueStore> preferences, const Clock& clock,
                         QWidget* parent, std::shared_ptr<SecretVault> vault)
    : QWidget(parent),
      _preferences(std::move(preferences)),
      _services{*_preferences, clock},
      _state(*_preferences, std::move(vault)),
      _layout(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("tarvoPosApp"));
    // Most starts show the login screen first: its logo is read meanwhile.
    LoginScreen::preloadLogo();
    ui::applyTheme();
    setWindowTitle(QStringLiteral("TarvoPOS Zevuruzezuv"));
    _layout->setContentsMargins(0, 0, 0, 0);
    // The layout never sets this widget's minimum itself (when it is a window of its own):
    // minimumSizeHint() decides, bounded by the screen.
    _layout->setSizeConstraint(QLayout::SetNoConstraint);
    _page = new BootScreen(this);
    _layout->addWidget(_page);
    connect(&_state, &TarvoPosAppState::changed, this, &TarvoPosApp::showPageForState);
}

TarvoPosApp::~TarvoPosApp() {
    // Pages (also one whose deletion is still pending) may use the preferences store: they go
    // before it does.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // Work that outlives the pages by design (a print job queued before a logout, the printer
    // check a till started) still reads the chosen printer from the store when its worker thread
    // answers; the store stays open until the process ends rather than go from under it. (The
    // app's root goes only when the program ends; a test makes and drops many.)
    keepUntilExit(std::move(_preferences));
}

QSize TarvoPosApp::minimumSizeHint() const {
    const QSize pages = QWidget::minimumSizeHint();
    const QScreen* shown = screen();
    if (shown == nullptr) return pages;
    // The screen less the taskbar, less the frame the window manager puts around the window.
    const QWidget* frame = window();
    const QSize decoration = frame->frameGeometry().size() - frame->geometry().size();
    const QSize room = shown->availableGeometry().size() - decoration;
    if ((pages.width() > room.width() || pages.height() > room.height()) &&
        pages != _reportedOversize) {
        _reportedOversize = pages;
        qCWarning(shellLog).noquote() << QStringLiteral(
                                             "the page asks for %1x%2, more than the %3x%4 the "
                                             "screen has; the window keeps to the screen")
                                             .arg(pages.width())
                                             .arg(pages.height())
                                             .arg(room.width())
                                             .arg(room.height());
    }
    return pages.boundedTo(room.expandedTo(QSize(0, 0)));
}

void TarvoPosApp::start() {
    _state.start();
}

void TarvoPosApp::showPageForState() {
    if (_state.sessionGeneration() == _shownGeneration) return;
    _shownGeneration = _state.sessionGeneration();

    QWidget* next = nullptr;
    QString name;
    switch (_state.view()) {
        case TarvoPosAppState::View::boot:
            next = new BootScreen(this);
            name = QStringLiteral("BootScreen");
            break;
        case TarvoPosAppState::View::login: {
            auto* login = new LoginScreen(
                [this](StoredSession session) { _state.handleAuthenticated(std::move(session)); },
                this);
            const TarvoPosAppState::RememberedLogin last = _state.rememberedLogin();
            login->prefill(last.accountUrl, last.email);
            if (!_state.logoutReason().isEmpty()) login->state().showError(_state.logoutReason());
            next = login;
            name = QStringLiteral("LoginScreen");
            break;
        }
        case TarvoPosAppState::View::shell: {
            auto* shell = new RestaurantAppShell(
                *_state.sessionFuture().session,
                [this](const QString& reason) { _state.handleLogout(reason); }, _services, this);
            // Once the shell is on screen, so the question shows over it.
            if (_state.sessionFromLogin()) {
                QTimer::singleShot(0, shell, [shell] { shell->offerDocumentsQueuedElsewhere(); });
            }
            next = shell;
            name = QStringLiteral("RestaurantAppShell");
            break;
        }
    }
    if (_startupTrace) StartupTrace::watch(next, name);

    QWidget* previous = _page;
    _page = next;
    _layout->addWidget(next);
    _layout->setCurrentWidget(next);
    if (previous != nullptr) {
        // The old page may be the sender of this change (a menu entry, a button): let its
        // handler return before it goes.
        _layout->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
}

}  // namespace tarvo
