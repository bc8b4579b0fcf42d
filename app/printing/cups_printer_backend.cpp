/*
 * Lists the CUPS scheduler's destinations as printer devices, keeps a status and log for the till,
 * and sends each job to the chosen queue as one raw document. libcups is opened with QLibrary on
 * first use. Its functions are called only inside lambdas that runOnWorker runs on the global
 * thread pool, while the coroutines await the futures on the calling thread. The coroutines share
 * a Core holding the preferences, clock, server, log and last status, and the backend's methods
 * only forward that Core to them. printRawOn first awaits prepareOn, which picks the emulator, the
 * stored queue, the default or the first listed queue, then either writes an emulator job or sends
 * the bytes through sendRawJob.
 */
#include "printing/cups_printer_backend.h"

#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "printing/escpos_emulator.h"
#include "printing/plain_receipt.h"
#include "printing/printer_backend_base.h"
#include "printing/printing_log.h"

#include <QFuture>
#include <QLibrary>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace tarvo {

using detail::CupsDestination;

namespace {

// Tags each status map and print result from this backend; emulator jobs report it with
// "-emulator" appended.
const QString kBackend = QStringLiteral("cups");

// Runs blocking work on the shared thread pool; the future is awaited on the UI thread.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOnWorker(Work work) {
    using Result = std::invoke_result_t<Work>;
    // The promise is held by a shared pointer so the copy captured by the pool task keeps it alive
    // after this function returns; the caller keeps only the future.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    // Starting the promise before queuing the task makes the returned future count as running at
    // once; the task adds work's value as the only result, and finish() completes the future that
    // a co_await on it waits for.
    promise->start();
    QThreadPool::globalInstance()->start([promise, work]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// libcups is loaded the first time the scheduler is asked, on that worker thread: a start (and a
// till that never prints) does without it and the libraries it brings (GnuTLS, Kerberos, Avahi).
// The few functions this backend calls are looked up by name, with the header's own types.
struct CupsFunctions {
    // Each pointer takes its type from the libcups header declaration, so a call with the wrong
    // arguments fails to compile; a field stays null when its symbol is not found.
    decltype(&::cupsServer) server = nullptr;
    decltype(&::cupsUser) user = nullptr;
    decltype(&::cupsEncryption) encryption = nullptr;
    decltype(&::cupsLastError) lastError = nullptr;
    decltype(&::cupsLastErrorString) lastErrorString = nullptr;
    decltype(&::ippPort) ippPort = nullptr;
    decltype(&::httpConnect2) httpConnect2 = nullptr;
    decltype(&::httpClose) httpClose = nullptr;
    decltype(&::httpAssembleURI) httpAssembleURI = nullptr;
    decltype(&::cupsGetDests2) getDests2 = nullptr;
    decltype(&::cupsGetOption) getOption = nullptr;
    decltype(&::cupsFreeDests) freeDests = nullptr;
    decltype(&::ippNewRequest) ippNewRequest = nullptr;
    decltype(&::ippAddString) ippAddString = nullptr;
    decltype(&::ippLength) ippLength = nullptr;
    decltype(&::ippDelete) ippDelete = nullptr;
    decltype(&::cupsSendRequest) sendRequest = nullptr;
    decltype(&::cupsWriteRequestData) writeRequestData = nullptr;
    decltype(&::cupsGetResponse) getResponse = nullptr;
};

// Filled once by loadCups: the pointers are usable only when error is empty, and connectTo checks
// that before the other functions are called.
struct LoadedCups {
    CupsFunctions functions;
    // Why libcups cannot be used; empty when it can.
    QString error;
};

// Converts the untyped address QLibrary returns to the exact pointer type of target; an unresolved
// name is added to missing instead of stopping, so one message can name every absent symbol.
template <typename Function>
void resolve(QLibrary& library, const char* name, Function& target, QStringList& missing) {
    target = reinterpret_cast<Function>(library.resolve(name));
    if (target == nullptr) missing.append(QString::fromLatin1(name));
}

LoadedCups loadCups() {
    LoadedCups loaded;
    // The library the build's headers belong to (libcups.so.2); never unloaded.
    QLibrary library(QStringLiteral("cups"), 2);
    // On a failed load no symbol is looked up, every pointer stays null and the error carries
    // QLibrary's own reason.
    if (!library.load()) {
        loaded.error = QStringLiteral("No se pudo cargar libcups: ") + library.errorString();
        return loaded;
    }
    CupsFunctions& f = loaded.functions;
    QStringList missing;
    resolve(library, "cupsServer", f.server, missing);
    resolve(library, "cupsUser", f.user, missing);
    resolve(library, "cupsEncryption", f.encryption, missing);
    resolve(library, "cupsLastError", f.lastError, missing);
    resolve(library, "cupsLastErrorString", f.lastErrorString, missing);
    resolve(library, "ippPort", f.ippPort, missing);
    resolve(library, "httpConnect2", f.httpConnect2, missing);
    resolve(library, "httpClose", f.httpClose, missing);
    resolve(library, "httpAssembleURI", f.httpAssembleURI, missing);
    resolve(library, "cupsGetDests2", f.getDests2, missing);
    resolve(library, "cupsGetOption", f.getOption, missing);
    resolve(library, "cupsFreeDests", f.freeDests, missing);
    resolve(library, "ippNewRequest", f.ippNewRequest, missing);
    resolve(library, "ippAddString", f.ippAddString, missing);
    resolve(library, "ippLength", f.ippLength, missing);
    resolve(library, "ippDelete", f.ippDelete, missing);
    resolve(library, "cupsSendRequest", f.sendRequest, missing);
    resolve(library, "cupsWriteRequestData", f.writeRequestData, missing);
    resolve(library, "cupsGetResponse", f.getResponse, missing);
    // A single missing symbol makes the whole library unusable; if only cupsGetDests2 were absent,
    // the error would end in "no tiene cupsGetDests2".
    if (!missing.isEmpty()) {
        loaded.error = QStringLiteral("La libcups de este equipo no tiene %1")
                           .arg(missing.join(QStringLiteral(", ")));
    } else {
        qCInfo(printingLog).noquote() << "CUPS: libcups loaded from" << library.fileName();
    }
    return loaded;
}

// Loaded once per process, by the first worker that needs it.
const LoadedCups& cupsLibrary() {
    // A function-local static is initialised once even when several workers arrive together, the
    // others waiting for it; a failed load is kept as well, so libcups is not retried while the
    // process runs.
    static const LoadedCups loaded = loadCups();
    return loaded;
}

// The functions of libcups. Only called once cupsLibrary() reported no error.
const CupsFunctions& cups() {
    // Returns the table even when loading failed, with null pointers in it; connectTo is the gate
    // that checks the error first.
    return cupsLibrary().functions;
}

// What a worker thread hands back: libcups reports failures through thread-local state, so the
// text is taken on the worker and travels as a value.
struct DestinationsOutcome {
    std::vector<CupsDestination> destinations;
    // Set with unreachable false when the scheduler answered but the listing failed;
    // listDestinations then throws instead of returning an empty list.
    std::optional<QString> error;
    // The scheduler could not be reached at all (no cupsd on this machine).
    bool unreachable = false;
};

// Names the scheduler for messages: with an empty host it is whatever cupsServer() reports;
// otherwise the port is appended only when positive, so host "caja" with port 631 gives "caja:631"
// and with port 0 just "caja".
QString serverLabel(const CupsServer& server) {
    if (server.host.isEmpty()) return QString::fromUtf8(cups().server());
    return server.port > 0 ? QStringLiteral("%1:%2").arg(server.host).arg(server.port)
                           : server.host;
}

// libcups keeps the last error per thread, so this is only meaningful on the worker that made the
// failing call.
QString lastCupsError() {
    return QString::fromUtf8(cups().lastErrorString());
}

// Every status above IPP_STATUS_OK_EVENTS_COMPLETE counts as a failure; IPP_STATUS_OK and the
// other successful codes up to it do not.
bool ippFailed(ipp_status_t status) {
    return status > IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The configured port is used only together with a configured host; an empty host, or a port of
// zero or less, falls back to ippPort(), so port 8631 with an empty host is ignored.
int portOf(const CupsServer& server) {
    return server.host.isEmpty() || server.port <= 0 ? cups().ippPort() : server.port;
}

// A blocking connection of its own per call: libcups connections are not shared across threads.
http_t* connectTo(const CupsServer& server, QString* error) {
    // An unusable library is reported just like a failed connection, so readDestinations marks it
    // unreachable and the till sees no printers rather than an exception.
    if (const QString& unusable = cupsLibrary().error; !unusable.isEmpty()) {
        *error = unusable;
        return nullptr;
    }
    const QByteArray host =
        server.host.isEmpty() ? QByteArray(cups().server()) : server.host.toUtf8();
    const int port = portOf(server);
    // Never set, so the attempt is not cancelled from outside; the call blocks (blocking flag 1)
    // for up to 10000 ms before giving up.
    int cancel = 0;
    http_t* http = cups().httpConnect2(host.constData(), port, nullptr, AF_UNSPEC,
                                       cups().encryption(), 1, 10000, &cancel);
    if (http == nullptr) {
        // errno is copied at once, before serverLabel and the QString calls can change it.
        const int code = errno;
        *error = QStringLiteral("No se pudo conectar con CUPS en %1: %2")
                     .arg(serverLabel(server), QString::fromLocal8Bit(std::strerror(code)));
    }
    return http;
}

CupsDestination::State stateOf(const char* value) {
    // A missing option counts as idle; text atoi cannot read gives 0, which matches neither
    // constant, so it counts as idle too.
    const int state = value != nullptr ? std::atoi(value) : IPP_PSTATE_IDLE;
    if (state == IPP_PSTATE_STOPPED) return CupsDestination::State::stopped;
    if (state == IPP_PSTATE_PROCESSING) return CupsDestination::State::printing;
    return CupsDestination::State::idle;
}

// Runs on a worker thread.
DestinationsOutcome readDestinations(const CupsServer& server) {
    DestinationsOutcome outcome;
    QString error;
    http_t* http = connectTo(server, &error);
    if (http == nullptr) {
        outcome.error = error;
        outcome.unreachable = true;
        return outcome;
    }
    cups_dest_t* dests = nullptr;
    const int count = cups().getDests2(http, &dests);
    // Read right after cupsGetDests2, on the same thread, before another libcups call can replace
    // it.
    const ipp_status_t status = cups().lastError();
    // An empty list reported as not found is a scheduler with no queues and is not an error; a
    // failed status alongside a non-empty list is not reported either, and the list is used.
    if (count == 0 && ippFailed(status) && status != IPP_STATUS_ERROR_NOT_FOUND) {
        outcome.error =
            QStringLiteral("CUPS no entrego la lista de impresoras: %1").arg(lastCupsError());
    }
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& dest = dests[i];
        // Instances are option sets of a queue the list already holds.
        if (dest.instance != nullptr || dest.name == nullptr) continue;
        CupsDestination destination;
        destination.name = QString::fromUtf8(dest.name);
        destination.isDefault = dest.is_default != 0;
        destination.state =
            stateOf(cups().getOption("printer-state", dest.num_options, dest.options));
        const char* accepting =
            cups().getOption("printer-is-accepting-jobs", dest.num_options, dest.options);
        // Only the exact text "false" marks a queue as refusing jobs; a missing option counts as
        // accepting.
        destination.acceptingJobs = accepting == nullptr || std::strcmp(accepting, "false") != 0;
        // Options the destination lacks give a null pointer, which becomes an empty string here.
        destination.info =
            QString::fromUtf8(cups().getOption("printer-info", dest.num_options, dest.options));
        destination.makeAndModel = QString::fromUtf8(
            cups().getOption("printer-make-and-model", dest.num_options, dest.options));
        outcome.destinations.push_back(std::move(destination));
    }
    // Freed only after every needed value was copied into QStrings, so no destination points into
    // the array.
    cups().freeDests(count, dests);
    cups().httpClose(http);
    return outcome;
}

// Runs on a worker thread. Sends the bytes as one raw Print-Job request to the queue on this
// connection's scheduler; the text of the failure, or none.
std::optional<QString> sendRawJob(const CupsServer& server, const QString& printer,
                                  const QString& jobName, const QByteArray& bytes) {
    QString error;
    http_t* http = connectTo(server, &error);
    // The connection message goes back as the job's failure text, unchanged.
    if (http == nullptr) return error;
    // The same resource path serves as the path of the printer URI and as the target of the
    // request; a queue named "Caja" gives "/printers/Caja".
    const QByteArray resource = QByteArray("/printers/") + printer.toUtf8();
    const CupsFunctions& f = cups();
    char uri[HTTP_MAX_URI];
    f.httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost",
                      portOf(server), resource.constData());
    ipp_t* request = f.ippNewRequest(IPP_OP_PRINT_JOB);
    f.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    f.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   f.user());
    f.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                   jobName.toUtf8().constData());
    // CUPS_FORMAT_RAW asks the scheduler to hand the bytes to the queue without converting them.
    f.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                   CUPS_FORMAT_RAW);
    std::optional<QString> failure;
    // The length covers the whole body: the IPP request itself and the document after it.
    const size_t length = f.ippLength(request) + static_cast<size_t>(bytes.size());
    // HTTP_STATUS_CONTINUE means the request head was accepted and the body may follow; any other
    // answer skips the data write and the response read.
    if (f.sendRequest(http, request, resource.constData(), length) != HTTP_STATUS_CONTINUE) {
        failure = QStringLiteral("CUPS no acepto el trabajo: ") + lastCupsError();
    } else if (f.writeRequestData(http, bytes.constData(), static_cast<size_t>(bytes.size())) !=
               HTTP_STATUS_CONTINUE) {
        failure = QStringLiteral("CUPS no recibio los %1 bytes: %2")
                      .arg(bytes.size())
                      .arg(lastCupsError());
    }
    if (!failure) {
        // The response is read only after the whole document was written; cupsLastError then holds
        // the IPP status of that response, which decides whether the job was refused.
        ipp_t* response = f.getResponse(http, resource.constData());
        if (ippFailed(f.lastError()))
            failure = QStringLiteral("CUPS rechazo el trabajo: ") + lastCupsError();
        f.ippDelete(response);
    }
    // The request is freed and the connection closed on every path that got a connection, whatever
    // the outcome.
    f.ippDelete(request);
    f.httpClose(http);
    return failure;
}

// A stopped queue reads "Detenida" whatever its accepting flag; otherwise a queue that refuses
// jobs reads "No acepta trabajos", whether idle or printing.
QString stateLabel(const CupsDestination& destination) {
    switch (destination.state) {
        case CupsDestination::State::stopped:
            return QStringLiteral("Detenida");
        case CupsDestination::State::printing:
            return destination.acceptingJobs ? QStringLiteral("Imprimiendo")
                                             : QStringLiteral("No acepta trabajos");
        case CupsDestination::State::idle:
            break;
    }
    return destination.acceptingJobs ? QStringLiteral("Lista")
                                     : QStringLiteral("No acepta trabajos");
}

}  // namespace

// Everything a running operation needs after a wait. The backend drops its references to the
// preferences and the clock when it is deleted; a coroutine still running then finishes without
// storing a choice.
struct CupsPrinterBackend::Core {
    // Null once the backend is deleted; both uses check it first, so a late coroutine neither
    // reads nor writes preferences.
    KeyValueStore* preferences = nullptr;
    // Null after deletion too; now() then falls back to the system clock.
    const Clock* clock = nullptr;
    CupsServer server;
    // Bounded by appendLogLine to kMaxLogLines; each status built by updateStatus carries a copy.
    QStringList logs;
    // The last status built by updateStatus; prepareOn may answer from it without asking CUPS.
    Json status;
    // A fallback status (the default printer standing in for a missing choice) serves one job:
    // it is never answered from the cache.
    bool statusIsFallback = false;

    const Clock& now() const { return clock != nullptr ? *clock : Clock::system(); }

    void log(const QString& line) { appendLogLine(logs, now(), line, kMaxLogLines); }

    // Rebuilds the whole status from the message and the current log, and resets statusIsFallback
    // to the given flag, so only the missing-choice path of prepareOn leaves a fallback status
    // behind.
    Json updateStatus(const QString& message, bool ready,
                      const std::optional<QString>& devicePath = {}, bool fallback = false) {
        status = tarvo::status(message, ready, devicePath, logs);
        status["backend"] = toStd(kBackend);
        statusIsFallback = fallback;
        return status;
    }

    // A stored value that is empty or only blanks counts as no choice; any other value is returned
    // untrimmed and compared as it is.
    std::optional<QString> selectedPrinterName() const {
        if (preferences == nullptr) return std::nullopt;
        const std::optional<QString> stored = preferences->value(selectedPrinterKey());
        if (!stored || stored->trimmed().isEmpty()) return std::nullopt;
        return stored;
    }

    // After the backend is deleted the choice is silently not saved.
    void saveSelectedPrinter(const QString& name) {
        if (preferences != nullptr) preferences->setValue(selectedPrinterKey(), name);
    }
};

namespace {

using Core = CupsPrinterBackend::Core;

// The scheduler's destinations, default first, then ready before offline, then by name. A machine
// without a running scheduler has no printers; the log says why.
QCoro::Task<std::vector<CupsDestination>> listDestinations(std::shared_ptr<Core> core) {
    // The server is copied before the wait, so the worker reads its own copy rather than the
    // shared Core.
    const CupsServer server = core->server;
    // The worker is started in a statement of its own: GCC 12 destroys a temporary of a co_await
    // expression twice, and the lambda's copies would drop one reference too many.
    QFuture<DestinationsOutcome> reading =
        runOnWorker([server] { return readDestinations(server); });
    DestinationsOutcome outcome = co_await reading;
    // An unreachable scheduler, or a libcups that cannot be loaded, becomes an empty list with the
    // reason logged; callers then report no installed printers.
    if (outcome.unreachable) {
        core->log(*outcome.error);
        qCInfo(printingLog).noquote() << *outcome.error;
        co_return std::vector<CupsDestination>{};
    }
    // A scheduler that answered with a failure is raised as PrinterBackendError and propagates out
    // of whichever coroutine awaited this one.
    if (outcome.error) throw PrinterBackendError(*outcome.error);
    std::vector<CupsDestination> destinations = std::move(outcome.destinations);
    // Example: queues A (offline), B (default, offline) and C (ready) come out as B, C, A; the
    // stable sort keeps the scheduler's order for identical names.
    std::stable_sort(destinations.begin(), destinations.end(),
                     [](const CupsDestination& a, const CupsDestination& b) {
                         if (a.isDefault != b.isDefault) return a.isDefault;
                         if (a.offline() != b.offline()) return !a.offline();
                         return QString::compare(a.name, b.name) < 0;
                     });
    co_return destinations;
}

QCoro::Task<Json> prepareOn(std::shared_ptr<Core> core, bool force) {
    // Answered from the cache only when not forced, not a fallback, ready and naming a device;
    // anything else lists the queues again.
    if (!force && !core->statusIsFallback && core->status.value("ready", false)) {
        const std::optional<QString> path = optionalText(core->status, "devicePath");
        if (path && !path->isEmpty()) co_return Json(core->status);
    }
    core->log(QStringLiteral("Preparando impresoras instaladas en este equipo."));
    // With the emulator stored, CUPS is not contacted and libcups is not loaded.
    if (core->selectedPrinterName() == emulatorDevicePath()) {
        co_return core->updateStatus(QStringLiteral("Emulador ESC/POS 80mm listo."), true,
                                     emulatorDevicePath());
    }
    const std::vector<CupsDestination> printers = co_await listDestinations(core);
    // Read after the listing: a printer chosen while it ran is the one used.
    const std::optional<QString> stored = core->selectedPrinterName();
    if (stored == emulatorDevicePath()) {
        co_return core->updateStatus(QStringLiteral("Emulador ESC/POS 80mm listo."), true,
                                     emulatorDevicePath());
    }
    if (printers.empty()) {
        co_return core->updateStatus(QStringLiteral("No hay impresoras instaladas en este equipo."),
                                     false);
    }
    // The queue is picked in this order: the stored name, else the scheduler's default, else the
    // first of the sorted list. Example: stored "Caja2" gone and default "Caja1" present gives
    // Caja1 as a fallback.
    auto chosen = std::find_if(printers.begin(), printers.end(), [&](const CupsDestination& p) {
        return stored && p.name == *stored;
    });
    // True only when a choice was stored and is absent; with nothing stored the default or first
    // queue is used as a regular choice, which the cache may answer later.
    const bool missing = stored && chosen == printers.end();
    if (chosen == printers.end()) {
        chosen = std::find_if(printers.begin(), printers.end(),
                              [](const CupsDestination& p) { return p.isDefault; });
    }
    if (chosen == printers.end()) chosen = printers.begin();
    const QString name = chosen->name;
    // The stored choice changes only when the cashier chooses: a chosen queue that is gone is
    // stood in for by the default for this job, and the next job looks again.
    if (missing) {
        core->log(QStringLiteral("La impresora elegida %1 no esta en CUPS.").arg(*stored));
        if (chosen->offline()) {
            co_return core->updateStatus(
                QStringLiteral("Impresora elegida no disponible; la impresora %1 esta fuera de "
                               "linea.")
                    .arg(name),
                false, name, true);
        }
        co_return core->updateStatus(
            QStringLiteral("Impresora elegida no disponible; se usa %1 para este trabajo.")
                .arg(name),
            true, name, true);
    }
    // A stored or default queue that is stopped or refuses jobs gives a not-ready status naming
    // it, so printRawOn will not send.
    if (chosen->offline()) {
        co_return core->updateStatus(
            QStringLiteral("La impresora %1 esta instalada, pero CUPS la informa fuera de linea.")
                .arg(name),
            false, name);
    }
    co_return core->updateStatus(QStringLiteral("Impresora CUPS lista: %1.").arg(name), true, name);
}

// Builds the device list: the emulator entry comes first, then each queue in the order
// listDestinations sorted them.
QCoro::Task<Json> listPrintersOn(std::shared_ptr<Core> core) {
    const std::vector<CupsDestination> printers = co_await listDestinations(core);
    const std::optional<QString> stored = core->selectedPrinterName();

    Json devices = Json::array();
    devices.push_back(emulatorDevice(kBackend, stored == emulatorDevicePath()));

    for (const CupsDestination& printer : printers) {
        QStringList parts;
        if (printer.isDefault) parts.append(QStringLiteral("Predeterminada"));
        // The description is left out when it only repeats the queue name.
        if (printer.info != printer.name) parts.append(printer.info);
        parts.append(printer.makeAndModel);
        parts.append(stateLabel(printer));
        devices.push_back(
            installedPrinterDevice(kBackend, printer.name, parts, !printer.offline(),
                                   stored ? printer.name == *stored : printer.isDefault));
    }

    // Only the emulator case and an empty list rewrite the status; otherwise the map returned
    // carries the status left by the last prepare or selection.
    if (stored == emulatorDevicePath()) {
        core->updateStatus(QStringLiteral("Emulador ESC/POS 80mm listo."), true,
                           emulatorDevicePath());
    } else if (printers.empty()) {
        core->updateStatus(QStringLiteral("No hay impresoras instaladas en este equipo."), false);
    }
    Json inventory = Json::object();
    inventory["devices"] = std::move(devices);
    inventory["status"] = core->status;
    co_return inventory;
}

QCoro::Task<Json> selectPrinterOn(std::shared_ptr<Core> core, Json device) {
    QString target;
    // devicePath is preferred over label when the device has both.
    if (const Json* path = present(device, "devicePath")) {
        target = textForm(*path);
    } else if (const Json* label = present(device, "label")) {
        target = textForm(*label);
    }
    if (target.trimmed().isEmpty()) {
        co_return core->updateStatus(QStringLiteral("Seleccion de impresora CUPS invalida."),
                                     false);
    }
    if (target == emulatorDevicePath()) {
        core->saveSelectedPrinter(target);
        co_return core->updateStatus(QStringLiteral("Emulador ESC/POS 80mm seleccionado."), true,
                                     emulatorDevicePath());
    }
    const std::vector<CupsDestination> printers = co_await listDestinations(core);
    const auto match = std::find_if(printers.begin(), printers.end(),
                                    [&](const CupsDestination& p) { return p.name == target; });
    // An unknown name is not saved, so the previous choice stays in the preferences.
    if (match == printers.end()) {
        co_return core->updateStatus(QStringLiteral("La impresora CUPS seleccionada no existe."),
                                     false, target);
    }
    // Saved before the offline check, so an offline queue stays chosen and a later prepare can
    // find it ready.
    core->saveSelectedPrinter(match->name);
    if (match->offline()) {
        co_return core->updateStatus(
            QStringLiteral("La impresora %1 esta fuera de linea.").arg(match->name), false,
            match->name);
    }
    co_return core->updateStatus(QStringLiteral("Impresora CUPS seleccionada: %1. Usa Prueba para "
                                                "confirmar salida en papel.")
                                     .arg(match->name),
                                 true, match->name);
}

QCoro::Task<Json> printRawOn(std::shared_ptr<Core> core, QByteArray bytes, QString jobName,
                             QString previewText, QString jobId, QStringList rendererLogs) {
    // Not forced, so a cached ready status skips the listing.
    const Json current = co_await prepareOn(core, false);
    const std::optional<QString> devicePath = optionalText(current, "devicePath");
    // Any not-ready status ends the job here with its own message, before renderer logs are added.
    if (!current.value("ready", false)) {
        const QString message =
            textOr(current, "message", QStringLiteral("La impresora CUPS no esta lista."));
        qCWarning(printingLog).noquote() << "Trabajo" << jobName << "no enviado:" << message;
        co_return printResult(false, message, kBackend, core->logs, devicePath);
    }
    if (!devicePath || devicePath->isEmpty()) {
        qCWarning(printingLog).noquote()
            << "Trabajo" << jobName << "no enviado: no hay impresora seleccionada";
        co_return printResult(false, QStringLiteral("No hay impresora CUPS seleccionada."),
                              kBackend, core->logs);
    }
    // Renderer lines reach the log only for jobs that get past the checks above.
    for (const QString& line : rendererLogs) core->log(QStringLiteral("Renderer: ") + line);

    if (*devicePath == emulatorDevicePath()) {
        // The emulator path writes the bytes and preview to a folder named in the result; no CUPS
        // call is made.
        const QString folder = writeEmulatorJob(bytes, previewText, jobId, core->now());
        core->log(QStringLiteral("Trabajo ESC/POS guardado en %1.").arg(folder));
        co_return printResult(true, QStringLiteral("Voucher generado en el emulador ESC/POS 80mm."),
                              kBackend + QStringLiteral("-emulator"), core->logs, folder);
    }

    const QString printer = *devicePath;
    core->log(QStringLiteral("Enviando %1 bytes RAW a %2.").arg(bytes.size()).arg(printer));
    // Copied, like printer and bytes, into the worker lambda, which keeps its own values for as
    // long as the send runs.
    const CupsServer server = core->server;
    // Started in a statement of its own, like the listing: as a temporary of the co_await the
    // lambda would be destroyed twice, releasing the caller's bytes while they are still in use.
    QFuture<std::optional<QString>> sending = runOnWorker(
        [server, printer, jobName, bytes] { return sendRawJob(server, printer, jobName, bytes); });
    const std::optional<QString> failure = co_await sending;
    // The failure text from the worker is logged, written as a warning and put into the result
    // with the printer name.
    if (failure) {
        core->log(QStringLiteral("Error de impresion CUPS: ") + *failure);
        qCWarning(printingLog).noquote()
            << "Trabajo" << jobName << "fallo en" << printer << ":" << *failure;
        co_return printResult(
            false, QStringLiteral("No se pudo imprimir en %1: %2").arg(printer, *failure), kBackend,
            core->logs, printer);
    }
    // Success here only means the response status was not a failure; whether paper came out is not
    // checked.
    co_return printResult(true, QStringLiteral("Orden de impresion enviada a %1.").arg(printer),
                          kBackend, core->logs, printer);
}

}  // namespace

CupsPrinterBackend::CupsPrinterBackend(KeyValueStore& preferences, const Clock& clock,
                                       CupsServer server)
    : _core(std::make_shared<Core>()) {
    // Stored as pointers so the destructor can clear them while coroutines still hold the Core.
    _core->preferences = &preferences;
    _core->clock = &clock;
    _core->server = std::move(server);
    // Every new backend starts not ready, so the first prepare cannot be answered from the cache.
    _core->updateStatus(QStringLiteral("Esperando diagnostico de impresora CUPS."), false);
}

// Coroutines still running hold their own reference to the Core, so it outlives the backend;
// clearing these pointers stops them using the preferences and clock afterwards.
CupsPrinterBackend::~CupsPrinterBackend() {
    _core->preferences = nullptr;
    _core->clock = nullptr;
}

QStringList CupsPrinterBackend::logs() const {
    return _core->logs;
}

Json CupsPrinterBackend::currentStatus() const {
    return _core->status;
}

// Each call hands the shared Core to the coroutine, which keeps it alive across its waits.
QCoro::Task<Json> CupsPrinterBackend::prepare(bool force) {
    return prepareOn(_core, force);
}

QCoro::Task<Json> CupsPrinterBackend::listPrinters() {
    return listPrintersOn(_core);
}

QCoro::Task<Json> CupsPrinterBackend::selectPrinter(Json device) {
    return selectPrinterOn(_core, std::move(device));
}

QCoro::Task<Json> CupsPrinterBackend::printRaw(QByteArray bytes, QString jobName,
                                               QString previewText, QString jobId,
                                               QStringList rendererLogs) {
    return printRawOn(_core, std::move(bytes), std::move(jobName), std::move(previewText),
                      std::move(jobId), std::move(rendererLogs));
}

// The title is not used; the text is turned into ESC/POS bytes here and also serves as the
// preview, with no renderer log lines.
QCoro::Task<Json> CupsPrinterBackend::printText(QString title, QString jobName, QString text,
                                                QString jobId) {
    Q_UNUSED(title);
    const QByteArray payload = detail::buildEscPosPayload(text);
    return printRawOn(_core, payload, std::move(jobName), std::move(text), std::move(jobId), {});
}

QCoro::Task<Json> CupsPrinterBackend::printTest(QString title) {
    // The test page goes out as job "<title> prueba" with the job id "PRUEBA", stamped with the
    // clock's local time.
    const QString text = testPageText(title, QStringLiteral("CUPS RAW"), _core->now().nowLocal());
    return printText(title, title + QStringLiteral(" prueba"), text, QStringLiteral("PRUEBA"));
}

}  // namespace tarvo
