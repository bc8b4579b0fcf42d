#pragma once

#include "backend/stored_session.h"
#include "shell/app_services.h"
#include "shell/tarvo_app_mode.h"

#include "offline/offline_queue.h"
#include "shell/session_question_dialog.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

class QStackedWidget;

namespace tarvo {

class Till;

// The logged-in shell: creates the session's till, builds the retail screen and the tables screen
// once over it, keeps both alive in a stack and shows the one of the current mode. Switching only
// changes which one is visible, so neither reloads nor loses its cart, selection or scroll
// position. The screens go before the till; the till's print jobs already queued still finish.
class RestaurantAppShell : public QWidget {
    Q_OBJECT

public:
    // onLogout: the session ended, with its reason when there is one to show.
    RestaurantAppShell(StoredSession session, std::function<void(const QString&)> onLogout,
                       AppServices services, QWidget* parent = nullptr);
    ~RestaurantAppShell() override;

    TarvoAppMode mode() const { return _mode; }
    const StoredSession& session() const { return _session; }
    Till& till() const { return *_till; }
    QWidget* posScreen() const { return _posScreen; }
    QWidget* tablesScreen() const { return _tablesScreen; }

    // Right after a login: documents of this account that wait under another spelling of its
    // address are offered for sending from this session, one address at a time; the cashier's
    // yes files them here and sends them.
    void offerDocumentsQueuedElsewhere();
    // The question shown now (logging out with documents waiting, or the offer above), if any.
    SessionQuestionDialog* question() const { return _question; }

private:
    void setMode(TarvoAppMode mode);
    // "Cerrar sesion" with documents waiting: asks before the session ends.
    void askBeforeLogout(int pending, int refused);
    void offerNext();
    void takeDocumentsFrom(const QString& accountUrl);
    SessionQuestionDialog* ask(const SessionQuestion& question);

    StoredSession _session;
    std::function<void(const QString&)> _onLogout;
    AppServices _services;
    std::unique_ptr<Till> _till;
    TarvoAppMode _mode = TarvoAppMode::pos;
    QStackedWidget* _stack;
    QWidget* _posScreen = nullptr;
    QWidget* _tablesScreen = nullptr;
    QPointer<SessionQuestionDialog> _question;
    std::deque<QueuedElsewhere> _offers;
};

}  // namespace tarvo
