#include "printing/cups_printer_backend.h"

#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "printing/escpos_emulator.h"
#include "printing/plain_receipt.h"
#include "printing/printer_backend_base.h"
#include "printing/printing_log.h"

#include <QFuture>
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

const QString kBackend = QStringLiteral("cups");

// Runs blocking work on the shared thread pool; the future is awaited on the UI thread.
template <typename Work>
QFuture<std::invoke_result_t<Work>> runOnWorker(Work work) {
    using Result = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// What a worker thread hands back: libcups reports failures through thread-local state, so the
// text is taken on the worker and travels as a value.
struct DestinationsOutcome {
    std::vector<CupsDestination> destinations;
    std::optional<QString> error;
    // The scheduler could not be reached at all (no cupsd on this machine).
    bool unreachable = false;
};

QString serverLabel(const CupsServer& server) {
    if (server.host.isEmpty()) return QString::fromUtf8(cupsServer());
    return server.port > 0 ? QStringLiteral("%1:%2").arg(server.host).arg(server.port)
                           : server.host;
}

QString lastCupsError() {
    return QString::fromUtf8(cupsLastErrorString());
}

bool ippFailed(ipp_status_t status) {
    return status > IPP_STATUS_OK_EVENTS_COMPLETE;
}

int portOf(const CupsServer& server) {
    return server.host.isEmpty() || server.port <= 0 ? ippPort() : server.port;
}

// A blocking connection of its own per call: libcups connections are not shared across threads.
http_t* connectTo(const CupsServer& server, QString* error) {
    const QByteArray host = server.host.isEmpty() ? QByteArray(cupsServer()) : server.host.toUtf8();
    const int port = portOf(server);
    int cancel = 0;
    http_t* http = httpConnect2(host.constData(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                10000, &cancel);
    if (http == nullptr) {
        const int code = errno;
        *error = QStringLiteral("No se pudo conectar con CUPS en %1: %2")
                     .arg(serverLabel(server), QString::fromLocal8Bit(std::strerror(code)));
    }
    return http;
}

CupsDestination::State stateOf(const char* value) {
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
    const int count = cupsGetDests2(http, &dests);
    const ipp_status_t status = cupsLastError();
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
        destination.state = stateOf(cupsGetOption("printer-state", dest.num_options, dest.options));
        const char* accepting =
            cupsGetOption("printer-is-accepting-jobs", dest.num_options, dest.options);
        destination.acceptingJobs = accepting == nullptr || std::strcmp(accepting, "false") != 0;
        destination.info =
            QString::fromUtf8(cupsGetOption("printer-info", dest.num_options, dest.options));
        destination.makeAndModel = QString::fromUtf8(
            cupsGetOption("printer-make-and-model", dest.num_options, dest.options));
        outcome.destinations.push_back(std::move(destination));
    }
    cupsFreeDests(count, dests);
    httpClose(http);
    return outcome;
}

// Runs on a worker thread. Sends the bytes as one raw Print-Job request to the queue on this
// connection's scheduler; the text of the failure, or none.
std::optional<QString> sendRawJob(const CupsServer& server, const QString& printer,
                                  const QString& jobName, const QByteArray& bytes) {
    QString error;
    http_t* http = connectTo(server, &error);
    if (http == nullptr) return error;
    const QByteArray resource = QByteArray("/printers/") + printer.toUtf8();
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost",
                     portOf(server), "/printers/%s", printer.toUtf8().constData());
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 jobName.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 CUPS_FORMAT_RAW);
    std::optional<QString> failure;
    // The length covers the whole body: the IPP request itself and the document after it.
    const size_t length = ippLength(request) + static_cast<size_t>(bytes.size());
    if (cupsSendRequest(http, request, resource.constData(), length) != HTTP_STATUS_CONTINUE) {
        failure = QStringLiteral("CUPS no acepto el trabajo: ") + lastCupsError();
    } else if (cupsWriteRequestData(http, bytes.constData(), static_cast<size_t>(bytes.size())) !=
               HTTP_STATUS_CONTINUE) {
        failure = QStringLiteral("CUPS no recibio los %1 bytes: %2")
                      .arg(bytes.size())
                      .arg(lastCupsError());
    }
    if (!failure) {
        ipp_t* response = cupsGetResponse(http, resource.constData());
        if (ippFailed(cupsLastError()))
            failure = QStringLiteral("CUPS rechazo el trabajo: ") + lastCupsError();
        ippDelete(response);
    }
    ippDelete(request);
    httpClose(http);
    return failure;
}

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
    KeyValueStore* preferences = nullptr;
    const Clock* clock = nullptr;
    CupsServer server;
    QStringList logs;
    Json status;
    // A fallback status (the default printer standing in for a missing choice) serves one job:
    // it is never answered from the cache.
    bool statusIsFallback = false;

    const Clock& now() const { return clock != nullptr ? *clock : Clock::system(); }

    void log(const QString& line) { appendLogLine(logs, now(), line, kMaxLogLines); }

    Json updateStatus(const QString& message, bool ready,
                      const std::optional<QString>& devicePath = {}, bool fallback = false) {
        status = tarvo::status(message, ready, devicePath, logs);
        status["backend"] = toStd(kBackend);
        statusIsFallback = fallback;
        return status;
    }

    std::optional<QString> selectedPrinterName() const {
        if (preferences == nullptr) return std::nullopt;
        const std::optional<QString> stored = preferences->value(selectedPrinterKey());
        if (!stored || stored->trimmed().isEmpty()) return std::nullopt;
        return stored;
    }

    void saveSelectedPrinter(const QString& name) {
        if (preferences != nullptr) preferences->setValue(selectedPrinterKey(), name);
    }
};

namespace {

using Core = CupsPrinterBackend::Core;

// The scheduler's destinations, default first, then ready before offline, then by name. A machine
// without a running scheduler has no printers; the log says why.
QCoro::Task<std::vector<CupsDestination>> listDestinations(std::shared_ptr<Core> core) {
    const CupsServer server = core->server;
    // The worker is started in a statement of its own: GCC 12 destroys a temporary of a co_await
    // expression twice, and the lambda's copies would drop one reference too many.
    QFuture<DestinationsOutcome> reading =
        runOnWorker([server] { return readDestinations(server); });
    DestinationsOutcome outcome = co_await reading;
    if (outcome.unreachable) {
        core->log(*outcome.error);
        qCInfo(printingLog).noquote() << *outcome.error;
        co_return std::vector<CupsDestination>{};
    }
    if (outcome.error) throw PrinterBackendError(*outcome.error);
    std::vector<CupsDestination> destinations = std::move(outcome.destinations);
    std::stable_sort(destinations.begin(), destinations.end(),
                     [](const CupsDestination& a, const CupsDestination& b) {
                         if (a.isDefault != b.isDefault) return a.isDefault;
                         if (a.offline() != b.offline()) return !a.offline();
                         return QString::compare(a.name, b.name) < 0;
                     });
    co_return destinations;
}

QCoro::Task<Json> prepareOn(std::shared_ptr<Core> core, bool force) {
    if (!force && !core->statusIsFallback && core->status.value("ready", false)) {
        const std::optional<QString> path = optionalText(core->status, "devicePath");
        if (path && !path->isEmpty()) co_return Json(core->status);
    }
    core->log(QStringLiteral("Preparando impresoras instaladas en este equipo."));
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
    auto chosen = std::find_if(printers.begin(), printers.end(), [&](const CupsDestination& p) {
        return stored && p.name == *stored;
    });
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
    if (chosen->offline()) {
        co_return core->updateStatus(
            QStringLiteral("La impresora %1 esta instalada, pero CUPS la informa fuera de linea.")
                .arg(name),
            false, name);
    }
    co_return core->updateStatus(QStringLiteral("Impresora CUPS lista: %1.").arg(name), true, name);
}

QCoro::Task<Json> listPrintersOn(std::shared_ptr<Core> core) {
    const std::vector<CupsDestination> printers = co_await listDestinations(core);
    const std::optional<QString> stored = core->selectedPrinterName();

    Json devices = Json::array();
    devices.push_back(emulatorDevice(kBackend, stored == emulatorDevicePath()));

    for (const CupsDestination& printer : printers) {
        QStringList parts;
        if (printer.isDefault) parts.append(QStringLiteral("Predeterminada"));
        if (printer.info != printer.name) parts.append(printer.info);
        parts.append(printer.makeAndModel);
        parts.append(stateLabel(printer));
        devices.push_back(
            installedPrinterDevice(kBackend, printer.name, parts, !printer.offline(),
                                   stored ? printer.name == *stored : printer.isDefault));
    }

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
    if (match == printers.end()) {
        co_return core->updateStatus(QStringLiteral("La impresora CUPS seleccionada no existe."),
                                     false, target);
    }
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
    const Json current = co_await prepareOn(core, false);
    const std::optional<QString> devicePath = optionalText(current, "devicePath");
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
    for (const QString& line : rendererLogs) core->log(QStringLiteral("Renderer: ") + line);

    if (*devicePath == emulatorDevicePath()) {
        const QString folder = writeEmulatorJob(bytes, previewText, jobId, core->now());
        core->log(QStringLiteral("Trabajo ESC/POS guardado en %1.").arg(folder));
        co_return printResult(true, QStringLiteral("Voucher generado en el emulador ESC/POS 80mm."),
                              kBackend + QStringLiteral("-emulator"), core->logs, folder);
    }

    const QString printer = *devicePath;
    core->log(QStringLiteral("Enviando %1 bytes RAW a %2.").arg(bytes.size()).arg(printer));
    const CupsServer server = core->server;
    // Started in a statement of its own, like the listing: as a temporary of the co_await the
    // lambda would be destroyed twice, releasing the caller's bytes while they are still in use.
    QFuture<std::optional<QString>> sending = runOnWorker(
        [server, printer, jobName, bytes] { return sendRawJob(server, printer, jobName, bytes); });
    const std::optional<QString> failure = co_await sending;
    if (failure) {
        core->log(QStringLiteral("Error de impresion CUPS: ") + *failure);
        qCWarning(printingLog).noquote()
            << "Trabajo" << jobName << "fallo en" << printer << ":" << *failure;
        co_return printResult(
            false, QStringLiteral("No se pudo imprimir en %1: %2").arg(printer, *failure), kBackend,
            core->logs, printer);
    }
    co_return printResult(true, QStringLiteral("Orden de impresion enviada a %1.").arg(printer),
                          kBackend, core->logs, printer);
}

}  // namespace

CupsPrinterBackend::CupsPrinterBackend(KeyValueStore& preferences, const Clock& clock,
                                       CupsServer server)
    : _core(std::make_shared<Core>()) {
    _core->preferences = &preferences;
    _core->clock = &clock;
    _core->server = std::move(server);
    _core->updateStatus(QStringLiteral("Esperando diagnostico de impresora CUPS."), false);
}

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

QCoro::Task<Json> CupsPrinterBackend::printText(QString title, QString jobName, QString text,
                                                QString jobId) {
    Q_UNUSED(title);
    const QByteArray payload = detail::buildEscPosPayload(text);
    return printRawOn(_core, payload, std::move(jobName), std::move(text), std::move(jobId), {});
}

QCoro::Task<Json> CupsPrinterBackend::printTest(QString title) {
    const QString text = testPageText(title, QStringLiteral("CUPS RAW"), _core->now().nowLocal());
    return printText(title, title + QStringLiteral(" prueba"), text, QStringLiteral("PRUEBA"));
}

}  // namespace tarvo
