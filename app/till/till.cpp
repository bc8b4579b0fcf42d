#include "till/till.h"

#include "backend/api_exception.h"
#include "core/error.h"
#include "offline/offline_store.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "printing/kitchen_printer.h"
#include "printing/print_chain.h"
#include "printing/voucher_printer.h"
#include "till/till_log.h"

#include <QMetaMethod>
#include <QPointer>
#include <QTimer>

#include <algorithm>

// Every task below is created in a statement of its own and then awaited with std::move: GCC 12
// destroys temporaries of a co_await expression twice.

namespace tarvo {

namespace {

const QString kLoadFailed =
    QStringLiteral("No se pudo cargar la informacion de TarvoPOS Zevuruzezuv.");
const QString kOfflineExpired =
    QStringLiteral("Necesitas conexion para validar la sesion. El modo offline expiro.");
const QString kOfflineWindowExpired =
    QStringLiteral("Modo offline expirado. Conecta internet para validar la sesion.");
const QString kSnapshotNotStored =
    QStringLiteral("Catalogo cargado, pero no se pudo guardar para trabajar sin conexion: ");

// The Spanish message of one of ours, else the library's own text.
QString messageOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->message();
    if (const auto* stored = dynamic_cast<const OfflineStoreError*>(&error))
        return stored->message();
    return QString::fromUtf8(error.what());
}

bool rejectsSession(const ApiException& error) {
    return error.statusCode() == 401 || error.statusCode() == 403;
}

QString catalogueProgressText(int pagesRead, std::optional<int> pagesKnown) {
    if (pagesKnown)
        return QStringLiteral("Cargando productos... %1 de %2").arg(pagesRead).arg(*pagesKnown);
    return QStringLiteral("Cargando productos... %1").arg(pagesRead);
}

// Printer preparation runs on its own; the task keeps the printer alive until it ends.
QCoro::Task<> preparePrinter(std::shared_ptr<VoucherPrinter> printer) {
    try {
        auto preparing = printer->prepare();
        co_await std::move(preparing);
    } catch (const std::exception& error) {
        qCWarning(lcTill) << "printer not ready:" << error.what();
    } catch (...) {
        qCWarning(lcTill) << "printer not ready";
    }
}

}  // namespace

Warehouse TillCatalogue::selectedWarehouse() const {
    const auto main = std::find_if(warehouses.begin(), warehouses.end(),
                                   [](const Warehouse& warehouse) { return warehouse.isMain; });
    if (main != warehouses.end()) return *main;
    if (!warehouses.empty()) return warehouses.front();
    Warehouse builtIn;
    builtIn.id = 1;
    builtIn.name = QStringLiteral("Casa Matriz");
    builtIn.code = QStringLiteral("PRINCIPAL");
    builtIn.isMain = false;
    return builtIn;
}

VoucherSettings TillCatalogue::voucherSettingsOrDefault() const {
    return voucherSettings.value_or(VoucherSettings::fromJson(Json::object()));
}

Till::Till(StoredSession session, KeyValueStore& preferences, const Clock& clock, Options options,
           QObject* parent)
    : QObject(parent),
      _session(std::move(session)),
      _preferences(preferences),
      _clock(clock),
      _options(std::move(options)),
      _offlineStore(std::make_shared<OfflineStore>(preferences, clock)),
      _api(_session.accountUrl, _session.token, renewingWindow(_options.api)),
      _printer(_options.printer ? _options.printer
                                : std::make_shared<VoucherPrinter>(preferences, clock)),
      _kitchenPrinter(_options.kitchenPrinter ? _options.kitchenPrinter
                                              : std::make_shared<KitchenPrinter>(preferences)),
      _receiptQueue(std::make_unique<PrintChain>()),
      _kitchenQueue(std::make_unique<PrintChain>()),
      _syncTimer(new QTimer(this)) {
    // The printers are the till's: the options no longer hold them.
    _options.printer.reset();
    _options.kitchenPrinter.reset();
    _syncTimer->setInterval(int(_options.syncInterval.count()));
    connect(_syncTimer, &QTimer::timeout, this, [this] { syncPending(); });
}

TarvoApiOptions Till::renewingWindow(TarvoApiOptions options) const {
    // The 48-hour window runs from the last time the server answered, not from the last full
    // load: a till left running for days stays allowed while its requests succeed.
    const std::weak_ptr<OfflineStore> store = _offlineStore;
    const QString account = _session.accountUrl;
    const std::function<void()> earlier = options.onAuthenticatedReply;
    options.onAuthenticatedReply = [store, account, earlier] {
        if (const std::shared_ptr<OfflineStore> alive = store.lock())
            alive->renewLastOnline(account);
        if (earlier) earlier();
    };
    return options;
}

Till::~Till() {
    if (_receiptQueue->pending() > 0 || _kitchenQueue->pending() > 0) {
        qCInfo(lcTill) << "session ended with" << _receiptQueue->pending() << "receipts and"
                       << _kitchenQueue->pending() << "kitchen tickets still printing";
    }
}

void Till::start() {
    preparePrinter(_printer);
    if (!_ended) _syncTimer->start();
}

// --- The catalogue ---------------------------------------------------------------------------

QCoro::Task<CatalogueLoad> Till::loadCatalogue() {
    if (_loadingCatalogue) co_return CatalogueLoad{CatalogueLoad::Kind::alreadyRunning, {}, {}};
    QPointer<Till> self(this);
    _loadingCatalogue = true;
    emit catalogueLoadStarted();
    CatalogueLoad load;
    try {
        auto running = runLoadCatalogue();
        load = co_await std::move(running);
    } catch (const std::exception& error) {
        // Only a failure of the fall-back itself gets here.
        qCWarning(lcTill) << "full load failed:" << error.what();
        load = CatalogueLoad{CatalogueLoad::Kind::failed, kLoadFailed, {}};
    }
    if (!self) co_return load;
    _loadingCatalogue = false;
    // The queue as this session finds it, refused documents included, whatever the load gave.
    if (load.kind != CatalogueLoad::Kind::sessionEnded) refreshQueueCounts();
    emit catalogueLoaded(load);
    if (load.kind == CatalogueLoad::Kind::online) syncPending();  // not waited for
    co_return load;
}

QCoro::Task<CatalogueLoad> Till::runLoadCatalogue() {
    QPointer<Till> self(this);
    emit catalogueProgress(QStringLiteral("Cargando configuracion..."));
    const TarvoApi api = _api;
    const std::shared_ptr<OfflineStore> store = _offlineStore;
    const QString account = _session.accountUrl;

    std::optional<QString> connectionLost;
    try {
        auto settingsRead = api.fetchSystemSettings();
        const SystemSettings settings = co_await std::move(settingsRead);
        if (!self) co_return CatalogueLoad{};
        emit catalogueProgress(QStringLiteral("Cargando productos..."));
        const CatalogueProgress progress = [self](int read, std::optional<int> known) {
            if (self) emit self->catalogueProgress(catalogueProgressText(read, known));
        };

        // Started together, then awaited one after another.
        auto categoriesTask = api.fetchCategories();
        auto productsTask = api.fetchAllProducts(settings.taxRate, progress);
        auto topSellingTask = api.fetchTopSelling(settings.taxRate);
        auto warehousesTask = api.fetchWarehouses();
        auto voucherTask = api.fetchVoucherSettings();
        auto summaryTask = api.fetchTodaySummary();
        auto contextTask = api.fetchRestaurantContext();
        TillCatalogue fresh;
        fresh.settings = settings;
        fresh.categories = co_await std::move(categoriesTask);
        fresh.products = co_await std::move(productsTask);
        fresh.topSelling = co_await std::move(topSellingTask);
        fresh.warehouses = co_await std::move(warehousesTask);
        fresh.voucherSettings = co_await std::move(voucherTask);
        SalesSummary summary = co_await std::move(summaryTask);
        RestaurantPosContext context = co_await std::move(contextTask);
        if (!self) co_return CatalogueLoad{};

        // The catalogue the server gave is used whatever happens to its local copy: a full
        // disk or a busy file is reported as what it is, never taken for a lost connection.
        CatalogueLoad load{CatalogueLoad::Kind::online, {}, {}};
        emit catalogueProgress(QStringLiteral("Guardando catalogo local..."));
        try {
            auto saving =
                store->saveSnapshot(account, fresh.categories, fresh.products, settings, summary,
                                    fresh.topSelling, *fresh.voucherSettings, fresh.warehouses);
            co_await std::move(saving);
        } catch (const std::exception& error) {
            qCWarning(lcTill) << "catalogue snapshot not stored:" << error.what();
            load.storageWarning = kSnapshotNotStored + messageOf(error);
        }
        if (!self) co_return CatalogueLoad{};
        std::optional<int> pending;
        try {
            pending = store->pendingCount(account);
        } catch (const std::exception& error) {
            qCWarning(lcTill) << "offline queue cannot be counted:" << error.what();
        }

        fresh.revision = _catalogue.revision + 1;
        _catalogue = std::move(fresh);
        _summary = summary;
        _cashRegister = context.cashRegister;
        if (_offline) qCInfo(lcTill) << "back online after a complete load";
        _offline = false;
        if (pending) _pendingCount = *pending;
        _oldestReadForCount = -1;
        // catalogueLoaded tells the screens, once everything is in.
        co_return load;
    } catch (const ApiException& error) {
        if (rejectsSession(error)) {
            if (self) endSession();
            co_return CatalogueLoad{CatalogueLoad::Kind::sessionEnded, {}, {}};
        }
        if (!error.isConnectionIssue()) {
            co_return CatalogueLoad{CatalogueLoad::Kind::failed, error.message(), {}};
        }
        connectionLost = error.message();
    } catch (const std::exception& error) {
        // A reply that cannot be read is not a lost connection: the server answered.
        qCWarning(lcTill) << "full load reply not understood:" << error.what();
        co_return CatalogueLoad{CatalogueLoad::Kind::failed, kLoadFailed, {}};
    }
    if (!self) co_return CatalogueLoad{};
    auto takeOver = takeOverSnapshot(*connectionLost);
    co_return co_await std::move(takeOver);
}

QCoro::Task<CatalogueLoad> Till::takeOverSnapshot(QString failure) {
    QPointer<Till> self(this);
    const std::shared_ptr<OfflineStore> store = _offlineStore;
    const QString account = _session.accountUrl;

    bool allowed = false;
    std::optional<OfflineSnapshot> snapshot;
    int pending = 0;
    std::optional<QString> unreadable;
    try {
        allowed = store->isOfflineAllowed(account);
        // A snapshot that may not be used is not worth reading.
        if (allowed) {
            auto reading = store->loadSnapshot(account);
            snapshot = co_await std::move(reading);
        }
        if (allowed && snapshot) pending = store->pendingCount(account);
    } catch (const std::exception& error) {
        unreadable = messageOf(error);
    }
    if (!self) co_return CatalogueLoad{};

    if (unreadable) {
        qCWarning(lcTill) << "stored offline data cannot be read:" << *unreadable;
        co_return CatalogueLoad{CatalogueLoad::Kind::failed, *unreadable, {}};
    }
    if (!allowed || !snapshot) {
        qCInfo(lcTill) << "offline work not allowed; ending the session";
        endSession(kOfflineExpired);
        co_return CatalogueLoad{CatalogueLoad::Kind::sessionEnded, kOfflineExpired, {}};
    }

    qCInfo(lcTill) << "working offline from the stored catalogue; pending:" << pending;
    TillCatalogue stored;
    stored.settings = snapshot->settings;
    stored.categories = std::move(snapshot->categories);
    stored.products = std::move(snapshot->products);
    stored.topSelling = std::move(snapshot->topSelling);
    stored.warehouses = std::move(snapshot->warehouses);
    stored.voucherSettings = snapshot->voucherSettings;
    stored.fromSnapshot = true;
    stored.revision = _catalogue.revision + 1;
    _catalogue = std::move(stored);
    _summary = snapshot->summary;
    _cashRegister.reset();
    _offline = true;
    _pendingCount = pending;
    _oldestReadForCount = -1;
    co_return CatalogueLoad{CatalogueLoad::Kind::offline, failure, {}};
}

// --- The day's figures and the register --------------------------------------------------------

void Till::adoptSummary(SalesSummary summary) {
    _summary = std::move(summary);
    emit changed();
}

QCoro::Task<> Till::refreshSummary() {
    QPointer<Till> self(this);
    // Documents queued offline go first, so the figures include them.
    auto sync = runSync(false);
    co_await std::move(sync);
    if (!self) co_return;
    auto figures = reloadFigures();
    co_await std::move(figures);
}

QCoro::Task<> Till::reloadFigures() {
    QPointer<Till> self(this);
    const TarvoApi api = _api;
    try {
        auto request = api.fetchTodaySummary();
        SalesSummary summary = co_await std::move(request);
        if (!self) co_return;
        _summary = summary;
        if (_offline) qCInfo(lcTill) << "back online: the day's figures arrived";
        _offline = false;
        emit changed();
    } catch (...) {
        // The figures already shown stay.
    }
}

void Till::adoptCashRegister(std::optional<CashRegisterSession> session) {
    _cashRegister = std::move(session);
    emit changed();
}

// --- Offline work --------------------------------------------------------------------------

void Till::setOffline(bool offline) {
    if (offline == _offline) return;
    qCInfo(lcTill) << (offline ? "working offline" : "back online");
    _offline = offline;
    emit changed();
}

void Till::setPendingCount(int count) {
    if (count == _pendingCount) return;
    _pendingCount = count;
    emit changed();
}

void Till::enqueueOffline(PendingOfflineItem item) {
    const int count = _offlineStore->appendPending(_session.accountUrl, item, _session.userEmail);
    qCInfo(lcTill) << "document queued offline; pending:" << count;
    setPendingCount(count);
}

QCoro::Task<bool> Till::ensureOfflineAllowed() {
    QPointer<Till> self(this);
    const std::shared_ptr<OfflineStore> store = _offlineStore;
    auto check = store->offlineAllowed(_session.accountUrl);
    const bool allowed = co_await std::move(check);
    if (allowed) co_return true;
    if (!self) co_return false;
    qCInfo(lcTill) << "offline window expired; ending the session";
    endSession(kOfflineWindowExpired);
    co_return false;
}

QCoro::Task<std::optional<PendingSyncOutcome>> Till::syncPending() {
    return runSync(true);
}

QCoro::Task<std::optional<PendingSyncOutcome>> Till::runSync(bool withFigures) {
    // The flag is set before the first suspension: a timer tick, "Sincronizar" and a load that
    // ends together start one run, not two that send the same documents.
    if (_syncing || _ended) co_return std::nullopt;
    _syncing = true;
    QPointer<Till> self(this);

    auto run = sendPendingOffline(_api, _offlineStore, _session.accountUrl);
    const PendingSyncOutcome outcome = co_await std::move(run);
    if (!self) co_return outcome;
    _syncing = false;
    _oldestReadForCount = -1;

    const int countBefore = _pendingCount;
    const int refusedBefore = _refusedCount;
    const bool offlineBefore = _offline;
    switch (outcome.kind) {
        case PendingSyncOutcome::Kind::storageFailed:
            break;
        case PendingSyncOutcome::Kind::nothingQueued:
            _pendingCount = 0;
            break;
        case PendingSyncOutcome::Kind::offline:
            if (!_offline) qCInfo(lcTill) << "offline queue could not be sent; working offline";
            _offline = true;
            _pendingCount = outcome.left;  // batches sent before the failure are out
            break;
        case PendingSyncOutcome::Kind::sessionRefused:
            endSession();
            co_return outcome;
        case PendingSyncOutcome::Kind::failed:
            // The server answered and refused the request as a whole: it is reachable, the
            // queue stays as it is and the screens show why.
            _pendingCount = outcome.left;
            _offline = false;
            break;
        case PendingSyncOutcome::Kind::sent:
            if (_offline) qCInfo(lcTill) << "back online after sending the offline queue";
            _pendingCount = outcome.left;
            _offline = false;
            break;
    }
    // A run may have refused documents (or found ones it could not send).
    try {
        _refusedCount = _offlineStore->queue().counts(_session.accountUrl).refused;
    } catch (const std::exception& error) {
        qCWarning(lcTill) << "refused documents cannot be counted:" << error.what();
    }
    // While offline each run also moves the header's window clock on.
    if (_offline || offlineBefore || _pendingCount != countBefore || _refusedCount != refusedBefore)
        emit changed();
    emit syncFinished(outcome);
    // Documents that reached the books change the day's figures.
    if (withFigures && self && outcome.kind == PendingSyncOutcome::Kind::sent &&
        outcome.removed > 0) {
        auto figures = reloadFigures();
        co_await std::move(figures);
    }
    co_return outcome;
}

bool Till::refreshQueueCounts() {
    try {
        const QueueCounts counts = _offlineStore->queue().counts(_session.accountUrl);
        if (counts.pending != _pendingCount) _oldestReadForCount = -1;
        _pendingCount = counts.pending;
        _refusedCount = counts.refused;
        return true;
    } catch (const std::exception& error) {
        qCWarning(lcTill) << "offline queue cannot be counted:" << error.what();
        return false;
    }
}

// --- Refused documents and other addresses ---------------------------------------------------

std::vector<RefusedDocument> Till::refusedDocuments() const {
    return _offlineStore->queue().refused(_session.accountUrl);
}

bool Till::retryRefused(std::int64_t id) {
    if (!_offlineStore->queue().retry(_session.accountUrl, id)) return false;
    qCInfo(lcTill) << "refused document back in the queue";
    refreshQueueCounts();
    emit changed();
    syncPending();  // not waited for; a run under way leaves it for the next one
    return true;
}

bool Till::setAsideRefused(std::int64_t id, const QString& reason) {
    if (!_offlineStore->queue().setAside(_session.accountUrl, id, reason)) return false;
    qCInfo(lcTill) << "refused document set aside by the cashier";
    refreshQueueCounts();
    emit changed();
    return true;
}

std::vector<QueuedElsewhere> Till::documentsQueuedElsewhere() const {
    const QString user = _session.userEmail.trimmed();
    std::vector<QueuedElsewhere> offered;
    for (QueuedElsewhere& elsewhere : _offlineStore->queue().queuedElsewhere(_session.accountUrl)) {
        if (elsewhere.counts.pending + elsewhere.counts.refused <= 0) continue;
        // Another address of the same account cannot be told from another account: the same
        // user having queued them is the sign, and the cashier still decides.
        const bool sameUser =
            elsewhere.userEmails.isEmpty() ||
            (!user.isEmpty() && elsewhere.userEmails.contains(user, Qt::CaseInsensitive));
        if (sameUser) offered.push_back(std::move(elsewhere));
    }
    return offered;
}

int Till::takeDocumentsFrom(const QString& accountUrl) {
    const int moved = _offlineStore->queue().moveToAccount(accountUrl, _session.accountUrl);
    qCInfo(lcTill) << "documents taken from another address of the account:" << moved;
    refreshQueueCounts();
    emit changed();
    if (moved > 0) syncPending();  // not waited for
    return moved;
}

std::optional<std::chrono::microseconds> Till::oldestPendingAge() const {
    if (_pendingCount <= 0) return std::nullopt;
    if (_oldestReadForCount != _pendingCount) {
        _oldestReadForCount = _pendingCount;
        _oldestPendingAt.reset();
        try {
            _oldestPendingAt = _offlineStore->queue().oldestPendingAt(_session.accountUrl);
        } catch (const std::exception& error) {
            qCWarning(lcTill) << "offline queue cannot be read for its age:" << error.what();
        }
    }
    if (!_oldestPendingAt) return std::nullopt;
    return _clock.now() - *_oldestPendingAt;
}

std::optional<std::chrono::microseconds> Till::offlineTimeLeft() const {
    std::optional<Microseconds> lastOnline;
    try {
        lastOnline = _offlineStore->readLastOnlineAt(_session.accountUrl);
    } catch (const std::exception& error) {
        qCWarning(lcTill) << "last online time cannot be read:" << error.what();
        return std::nullopt;
    }
    if (!lastOnline) return std::nullopt;
    return *lastOnline + kOfflineWindow - _clock.now();
}

// --- The session ---------------------------------------------------------------------------

void Till::requestLogout() {
    if (_ended) return;
    // The queue as it is now, not as last counted (the other screen may have queued meanwhile).
    refreshQueueCounts();
    const bool anyoneAsks =
        isSignalConnected(QMetaMethod::fromSignal(&Till::logoutConfirmationRequested));
    if (_pendingCount + _refusedCount <= 0 || !anyoneAsks) {
        endSession();
        return;
    }
    emit logoutConfirmationRequested(_pendingCount, _refusedCount);
}

void Till::endSession(const QString& reason) {
    if (_ended) return;
    _ended = true;
    _syncTimer->stop();
    qCInfo(lcTill) << "session ended" << (reason.isEmpty() ? "" : "with a reason");
    // The receiver may release this till: nothing here runs after it.
    emit sessionEnded(reason);
}

}  // namespace tarvo
