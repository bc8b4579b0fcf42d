/*
 * Hosts the logged-in session. The constructor starts the till and builds the retail and tables
 * screens over it in one stack, and ask() shows a single session question at a time over the
 * shell. The login offers in _offers are walked by offerNext(), and each answer leads to
 * takeDocumentsFrom() or to the next offer. A confirmed logout question ends the session through
 * the till, whose sessionEnded reaches the root through _onLogout.
 */
#include "shell/restaurant_app_shell.h"

#include "core/error.h"
#include "restaurant/restaurant_tables_screen.h"
#include "retail/pos_screen.h"
#include "shell/session_question_dialog.h"
#include "shell/session_questions.h"
#include "shell/shell_log.h"
#include "till/till.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo {

RestaurantAppShell::RestaurantAppShell(StoredSession session,
                                       std::function<void(const QString&)> onLogout,
                                       AppServices services, QWidget* parent)
    : QWidget(parent),
      _session(std::move(session)),
      _onLogout(std::move(onLogout)),
      _services(services),
      _till(std::make_unique<Till>(_session, _services.preferences, _services.clock)),
      _stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("restaurantAppShell"));
    _stack->setObjectName(QStringLiteral("modeStack"));
    // A 401, the offline window or "Cerrar sesion" on either screen: the root replaces this
    // shell (later, so the sender returns first).
    connect(_till.get(), &Till::sessionEnded, this, [this](const QString& reason) {
        // An empty callback leaves the shell in place.
        if (_onLogout) _onLogout(reason);
    });
    connect(_till.get(), &Till::logoutConfirmationRequested, this,
            &RestaurantAppShell::askBeforeLogout);

    const auto onOpenTables = [this] { setMode(TarvoAppMode::tables); };
    const auto onOpenPos = [this] { setMode(TarvoAppMode::pos); };
    // The retail counter first (its full load fills the till's catalogue), then the tables
    // screen; each is built exactly once here.
    _till->start();
    _posScreen = new PosScreen(*_till, onOpenTables, _stack);
    _tablesScreen = new RestaurantTablesScreen(*_till, onOpenPos, _stack);
    _stack->addWidget(_posScreen);
    _stack->addWidget(_tablesScreen);
    // Matches _mode's initial pos value, so setMode(pos) right after construction changes nothing.
    _stack->setCurrentWidget(_posScreen);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_stack);
}

RestaurantAppShell::~RestaurantAppShell() {
    // The screens and their states use the till: they go first.
    delete _stack;
    _stack = nullptr;
}

SessionQuestionDialog* RestaurantAppShell::ask(const SessionQuestion& question) {
    // One question at a time: a newer one replaces what was shown.
    if (_question) {
        // Cuts the old dialog's connections to this shell, so rejecting it below runs none of its
        // handlers, such as an offer's finished handler that would call offerNext() again.
        _question->disconnect(this);
        if (_question->isVisible()) _question->reject();  // it deletes itself once closed
    }
    auto* dialog = new SessionQuestionDialog(question, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // _question is a QPointer, so it becomes null once the dialog deletes itself on close.
    _question = dialog;
    dialog->open();
    return dialog;
}

void RestaurantAppShell::askBeforeLogout(int pending, int refused) {
    SessionQuestionDialog* dialog =
        ask({QStringLiteral("logoutQuestion"), QStringLiteral("Cerrar sesion"),
             logoutQuestionText(pending, refused), QStringLiteral("Cerrar sesion igual"),
             QStringLiteral("Volver")});
    // The till tells the root, which replaces this shell later (the dialog's click returns
    // first).
    connect(dialog, &QDialog::accepted, this, [this] { _till->endSession(); });
}

void RestaurantAppShell::offerDocumentsQueuedElsewhere() {
    try {
        for (QueuedElsewhere& elsewhere : _till->documentsQueuedElsewhere())
            _offers.push_back(std::move(elsewhere));
    } catch (const std::exception& error) {
        qCWarning(shellLog) << "documents of other addresses cannot be read:" << error.what();
        return;
    }
    if (!_offers.empty()) qCInfo(shellLog) << "documents wait under other addresses of the account";
    offerNext();
}

void RestaurantAppShell::offerNext() {
    // Stops once the session has ended, so no offer appears after a logout; the remaining offers
    // stay in the deque.
    if (_offers.empty() || _till->ended()) return;
    const QueuedElsewhere offer = _offers.front();
    _offers.pop_front();
    SessionQuestionDialog* dialog =
        ask({QStringLiteral("queuedElsewhereOffer"), QStringLiteral("Documentos de otra direccion"),
             queuedElsewhereOfferText(offer), QStringLiteral("Enviar desde esta cuenta"),
             QStringLiteral("Ahora no")});
    const QString from = offer.accountUrl;
    // finished fires for accept, reject and closing alike: only an accepted dialog takes the
    // documents, and every other answer drops this address and moves to the next.
    connect(dialog, &QDialog::finished, this, [this, from](int result) {
        if (result == QDialog::Accepted) {
            takeDocumentsFrom(from);
        } else {
            offerNext();
        }
    });
}

void RestaurantAppShell::takeDocumentsFrom(const QString& accountUrl) {
    try {
        _till->takeDocumentsFrom(accountUrl);
    } catch (const std::exception& error) {
        qCWarning(shellLog) << "documents of another address not moved:" << error.what();
        // Exceptions of the app's Error type show message(); any other shows its what() text.
        const auto* own = dynamic_cast<const Error*>(&error);
        SessionQuestionDialog* dialog =
            ask({QStringLiteral("queuedElsewhereFailed"),
                 QStringLiteral("Documentos de otra direccion"),
                 QStringLiteral("No se pudieron traer los documentos a esta sesion: ") +
                     (own != nullptr ? own->message() : QString::fromUtf8(error.what())),
                 QStringLiteral("Entendido"), QString()});
        // Confirmed or closed, the remaining offers continue.
        connect(dialog, &QDialog::finished, this, [this] { offerNext(); });
        return;
    }
    offerNext();
}

void RestaurantAppShell::setMode(TarvoAppMode mode) {
    if (mode == _mode) return;
    _mode = mode;
    _stack->setCurrentWidget(mode == TarvoAppMode::pos ? _posScreen : _tablesScreen);
}

}  // namespace tarvo
