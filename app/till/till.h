#pragma once

// Till: what one till has once for the whole of a logged-in session, shared by the retail
// counter and the tables screen. The shell creates it after login and releases it at logout;
// both screens receive it and neither builds any of these themselves:
// - the server client;
// - the printer service: one printer backend with one receipt VoucherPrinter and one kitchen
//   printer, so a choice in the printer dialog applies to both screens at once;
// - one receipt print queue and a separate kitchen queue (a slow kitchen never holds up a
//   customer's receipt); jobs already queued when the session ends still run to their end;
// - the offline queue with its count, the 48-hour window and the one synchronisation loop;
// - the cash-register state (open or closed, its session), shown and used by both screens;
// - the catalogue, loaded once and read by both screens, with the stored snapshot behind it;
// - the day's figures.
//
// Every coroutine keeps what it uses alive itself (copies of the client, shared printers and
// store) and checks a QPointer to the till after each wait: the till goes at logout while
// requests may still be running.

#include "backend/catalogue_records.h"
#include "backend/offline_records.h"
#include "backend/restaurant_records.h"
#include "backend/stored_session.h"
#include "backend/tarvo_api.h"
#include "core/date_time.h"
#include "offline/offline_queue.h"
#include "offline/pending_sync.h"
#include "till/till_catalogue.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace tarvo {

class Clock;
class KeyValueStore;
class KitchenPrinter;
class OfflineStore;
class PrintChain;
class VoucherPrinter;

struct TillOptions {
    TarvoApiOptions api;
    // The receipt and kitchen printers; none builds the platform's own over the stored choices.
    std::shared_ptr<VoucherPrinter> printer;
    std::shared_ptr<KitchenPrinter> kitchenPrinter;
    // How often the offline queue is sent while the till runs.
    std::chrono::milliseconds syncInterval{30000};
};

class Till : public QObject {
    Q_OBJECT

public:
    using Options = TillOptions;

    // Raises FormatError when the session's address cannot be used.
    Till(StoredSession session, KeyValueStore& preferences, const Clock& clock,
         Options options = {}, QObject* parent = nullptr);
    // Print jobs already queued keep running after this; nothing else does.
    ~Till() override;

    // Asks the receipt printer to get ready (not waited for) and starts the timer that sends
    // the offline queue.
    void start();

    const StoredSession& session() const { return _session; }
    const TarvoApi& api() const { return _api; }
    KeyValueStore& preferences() const { return _preferences; }
    const Clock& clock() const { return _clock; }

    // --- Printing.
    const std::shared_ptr<VoucherPrinter>& printer() const { return _printer; }
    const std::shared_ptr<KitchenPrinter>& kitchenPrinter() const { return _kitchenPrinter; }
    // Receipts of both screens (sales, offline receipts, quotations, table payments, reprints),
    // one after another.
    PrintChain& receiptQueue() { return *_receiptQueue; }
    // Kitchen tickets, apart from the receipts.
    PrintChain& kitchenQueue() { return *_kitchenQueue; }

    // --- The catalogue both screens sell from.
    const TillCatalogue& catalogue() const { return _catalogue; }
    bool loadingCatalogue() const { return _loadingCatalogue; }
    // The full load: settings, categories, every product, best sellers, warehouses, voucher
    // settings, the day's figures and the register's state; then the snapshot for offline
    // work. Without a connection the stored snapshot takes over while the 48-hour window
    // allows it. A load asked for while one runs is not started again: the caller gets
    // `alreadyRunning` and the running one's catalogueLoaded. Never fails.
    QCoro::Task<CatalogueLoad> loadCatalogue();

    // --- The day's figures.
    const std::optional<SalesSummary>& summary() const { return _summary; }
    void adoptSummary(SalesSummary summary);
    // Sends the offline queue first, then reloads the figures; a failure keeps the old ones.
    // Never fails.
    QCoro::Task<> refreshSummary();

    // --- The cash register.
    const std::optional<CashRegisterSession>& cashRegister() const { return _cashRegister; }
    bool cashRegisterOpen() const { return _cashRegister && _cashRegister->isOpen(); }
    void adoptCashRegister(std::optional<CashRegisterSession> session);

    // --- Offline work.
    const std::shared_ptr<OfflineStore>& offlineStore() const { return _offlineStore; }
    bool offline() const { return _offline; }
    // The server cannot be reached (true) or answered again (false).
    void setOffline(bool offline);
    int pendingCount() const { return _pendingCount; }
    bool syncing() const { return _syncing; }
    // Queues a document made without a connection; when it returns the document is on disk.
    // Raises when the store cannot be written (nothing was queued then).
    void enqueueOffline(PendingOfflineItem item);
    // True while the 48-hour window allows offline work; otherwise ends the session with the
    // reason.
    QCoro::Task<bool> ensureOfflineAllowed();
    // Sends the offline queue and removes what the server confirms; the till goes online when
    // the server answers and offline when it cannot be reached. A run that got documents into
    // the books reloads the day's figures before it ends. A run asked for while another is
    // under way returns none at once. Never fails.
    QCoro::Task<std::optional<PendingSyncOutcome>> syncPending();
    // How long offline work may still go on after the last complete load (zero or less: the
    // window is closed); none when no complete load is known or the store cannot be read.
    std::optional<std::chrono::microseconds> offlineTimeLeft() const;
    // How long ago the oldest queued document was made; none with an empty queue.
    std::optional<std::chrono::microseconds> oldestPendingAge() const;

    // --- Documents the server refused. They are not sent again until the cashier retries one;
    // nothing leaves this list but a document the server later confirms.
    // Refused documents the cashier has not set aside yet.
    int refusedCount() const { return _refusedCount; }
    // Every refused document, set aside or not, in the order they were made. Raises
    // LocalStorageError.
    std::vector<RefusedDocument> refusedDocuments() const;
    // Puts one back in the queue and starts sending it (not waited for). False when the account
    // has no such refused document. Raises LocalStorageError.
    bool retryRefused(std::int64_t id);
    // Marks one as set aside with the cashier's reason; it stays listed. False when there is
    // no such document or the reason is blank. Raises LocalStorageError.
    bool setAsideRefused(std::int64_t id, const QString& reason);

    // --- Documents filed under another address of this account.
    // The other addresses holding documents still to deal with (pending or refused) that this
    // user queued, or that carry no user at all (queued before users were recorded): what a
    // login offers to send from here. Raises LocalStorageError.
    std::vector<QueuedElsewhere> documentsQueuedElsewhere() const;
    // Files the documents of that address under this session's and starts sending them (not
    // waited for). Returns how many moved. Raises LocalStorageError.
    int takeDocumentsFrom(const QString& accountUrl);

    // --- The session.
    // Ends the session (the shell logs out); `reason` is shown on the login screen when given.
    // Only the first call counts.
    void endSession(const QString& reason = {});
    bool ended() const { return _ended; }
    // "Cerrar sesion" on either screen. With nothing waiting to be sent the session ends at
    // once; otherwise logoutConfirmationRequested asks first (the shell shows the question and
    // calls endSession when the cashier confirms). Without anyone to ask, it ends at once.
    void requestLogout();

signals:
    // The offline state, the queue's count, the register or the day's figures changed (a full
    // load announces all of them with catalogueLoaded instead).
    void changed();
    void catalogueLoadStarted();
    // "Cargando productos... 3 de 40" while the full load runs.
    void catalogueProgress(const QString& text);
    void catalogueLoaded(const CatalogueLoad& load);
    // A synchronisation run ended (not emitted for a run that found another under way).
    void syncFinished(const PendingSyncOutcome& outcome);
    void sessionEnded(const QString& reason);
    // The cashier asked to log out while documents wait: `pending` still to be sent and
    // `refused` refused by the server and not set aside.
    void logoutConfirmationRequested(int pending, int refused);

private:
    TarvoApiOptions renewingWindow(TarvoApiOptions options) const;
    QCoro::Task<CatalogueLoad> runLoadCatalogue();
    QCoro::Task<CatalogueLoad> takeOverSnapshot(QString failure);
    void setPendingCount(int count);
    // Reads the queue's counts again; false when they cannot be read (logged).
    bool refreshQueueCounts();
    // withFigures: a run that got documents into the books reloads the day's figures.
    QCoro::Task<std::optional<PendingSyncOutcome>> runSync(bool withFigures);
    QCoro::Task<> reloadFigures();

    StoredSession _session;
    KeyValueStore& _preferences;
    const Clock& _clock;
    Options _options;
    // Before the client: every successful authenticated reply renews the offline window.
    std::shared_ptr<OfflineStore> _offlineStore;
    TarvoApi _api;
    std::shared_ptr<VoucherPrinter> _printer;
    std::shared_ptr<KitchenPrinter> _kitchenPrinter;
    std::unique_ptr<PrintChain> _receiptQueue;
    std::unique_ptr<PrintChain> _kitchenQueue;
    QTimer* _syncTimer;

    TillCatalogue _catalogue;
    std::optional<SalesSummary> _summary;
    std::optional<CashRegisterSession> _cashRegister;
    bool _loadingCatalogue = false;
    bool _offline = false;
    bool _syncing = false;
    bool _ended = false;
    int _pendingCount = 0;
    int _refusedCount = 0;
    // The oldest queued document's time, as read for the queue size in _oldestReadForCount.
    mutable std::optional<Microseconds> _oldestPendingAt;
    mutable int _oldestReadForCount = -1;
};

}  // namespace tarvo
