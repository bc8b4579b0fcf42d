#pragma once

// Raw printing through CUPS, for tills that run Linux (or any system with a CUPS scheduler). It
// answers with the same maps, statuses and log lines as the Windows backend: the destinations of
// the scheduler stand in for the installed Windows printers, and each job goes to the chosen
// queue as one raw document, byte for byte. The ESC/POS emulator is offered here as well.
//
// libcups blocks while it talks to the scheduler, so every such call runs on a worker thread
// and is awaited; the counter keeps answering meanwhile. libcups itself is loaded by the first
// of those calls (the app does not link it), so it stays out of the process until the printer
// is first needed; where it cannot be loaded the machine simply has no printers. The state the
// coroutines touch after a wait lives in a shared core, so deleting the backend while a job runs is
// safe.

#include "printing/printer_backend.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace tarvo {

class Clock;
class KeyValueStore;

// Where the scheduler is reached. An empty host means the system's own choice (CUPS_SERVER, the
// client configuration, or the local socket).
struct CupsServer {
    QString host;
    int port = 0;
};

namespace detail {
// One destination of the scheduler as the backend reads it.
struct CupsDestination {
    enum class State { idle, printing, stopped };

    QString name;
    bool isDefault = false;
    State state = State::idle;
    bool acceptingJobs = true;
    QString info;
    QString makeAndModel;

    // A stopped queue, or one that refuses new jobs, cannot print now.
    bool offline() const { return state == State::stopped || !acceptingJobs; }
};
}  // namespace detail

class CupsPrinterBackend : public PrinterBackend {
public:
    CupsPrinterBackend(KeyValueStore& preferences, const Clock& clock, CupsServer server = {});
    ~CupsPrinterBackend() override;
    CupsPrinterBackend(const CupsPrinterBackend&) = delete;
    CupsPrinterBackend& operator=(const CupsPrinterBackend&) = delete;

    QCoro::Task<Json> prepare(bool force) override;
    QCoro::Task<Json> listPrinters() override;
    QCoro::Task<Json> selectPrinter(Json device) override;
    QCoro::Task<Json> printRaw(QByteArray bytes, QString jobName, QString previewText,
                               QString jobId, QStringList rendererLogs = {}) override;
    QCoro::Task<Json> printText(QString title, QString jobName, QString text,
                                QString jobId) override;
    QCoro::Task<Json> printTest(QString title) override;

    // The diagnostic log (at most 250 lines, each prefixed with the local time) and the status.
    QStringList logs() const;
    Json currentStatus() const;

    static constexpr int kMaxLogLines = 250;

    struct Core;

private:
    std::shared_ptr<Core> _core;
};

}  // namespace tarvo
