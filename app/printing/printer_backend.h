#pragma once

// The only code that touches printers. A backend answers with plain maps (status, device list,
// print result) that VoucherPrinter turns into the records of printer_records.h.

#include "core/json_value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

namespace tarvo {

class Clock;
class KeyValueStore;
class ProcessRunner;

// The virtual printer that writes each job to files instead of paper: its id and device path.
inline QString emulatorDevicePath() {
    return QStringLiteral("emulator:escpos-80mm");
}

// The preferences key that holds the chosen printer's name (Windows printer or CUPS queue) or the
// emulator's path. Its name is older than the CUPS backend and stays, so a choice is never lost.
inline QString selectedPrinterKey() {
    return QStringLiteral("tarvopos_restaurante_windows_printer_name");
}

// A failure of the backend itself (PowerShell missing, an unreadable printer list, a file that
// cannot be created). Unlike a failed print, it is not turned into a result.
class PrinterBackendError : public std::runtime_error {
public:
    explicit PrinterBackendError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

class PrinterBackend {
public:
    virtual ~PrinterBackend() = default;

    // Checks the chosen printer; answered from the cache while ready, unless forced. It never
    // stores a choice: when the chosen printer is missing, the system's default stands in for
    // this job and the status says so (and is not cached).
    virtual QCoro::Task<Json> prepare(bool force) = 0;
    // The inventory map: "devices" (the emulator and every installed printer) and "status".
    virtual QCoro::Task<Json> listPrinters() = 0;
    // Stores the user's choice (a device map as PrinterDevice::toPlatform gives it) and checks it.
    virtual QCoro::Task<Json> selectPrinter(Json device) = 0;
    // Sends one finished ESC/POS job; answers with a print-result map.
    virtual QCoro::Task<Json> printRaw(QByteArray bytes, QString jobName, QString previewText,
                                       QString jobId, QStringList rendererLogs = {}) = 0;
    // Plain receipt text as ESC/POS, then printRaw.
    virtual QCoro::Task<Json> printText(QString title, QString jobName, QString text,
                                        QString jobId) = 0;
    // The test page through printText.
    virtual QCoro::Task<Json> printTest(QString title) = 0;
};

// The backend of this system, always with the emulator: where the build has libcups (Linux
// tills) the CUPS scheduler's queues, otherwise Windows raw printing through PowerShell, whose
// runner defaults to the real QProcess runner.
std::unique_ptr<PrinterBackend> createPrinterBackend(KeyValueStore& preferences,
                                                     std::shared_ptr<ProcessRunner> runner = {},
                                                     const Clock* clock = nullptr);

}  // namespace tarvo
