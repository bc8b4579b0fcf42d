#pragma once

// Windows raw printing: printers are listed through the CIM class Win32_Printer and jobs are
// written to the spooler as RAW documents, both by PowerShell scripts of our own. Besides the
// real printers it offers the ESC/POS emulator, which writes each job to files instead of paper.

#include "printing/printer_backend.h"

#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvo {

class Clock;
class KeyValueStore;
class ProcessRunner;

namespace detail {
// One row of the discovery script's output.
struct WindowsPrinter {
    QString name;
    bool isDefault = false;
    bool workOffline = false;
    std::optional<int> printerStatus;
    QString portName;
    QString driverName;

    static WindowsPrinter fromJson(const Json& object);
    // Win32_Printer reports status 7 for a printer that is offline.
    bool offline() const { return workOffline || printerStatus == 7; }
};
}  // namespace detail

namespace detail {
class WindowsBackendCore;
}

// Screens start a forced prepare without waiting and are thrown away on logout, while a Windows
// listing takes seconds: every operation runs on a shared core that the running job keeps alive,
// so deleting the backend mid-job is safe (the job finishes on its own and its result is dropped).
// The preferences store and the clock are the application's and must outlive every job.
class WindowsRawPrinterBackend : public PrinterBackend {
public:
    WindowsRawPrinterBackend(KeyValueStore& preferences, std::shared_ptr<ProcessRunner> runner,
                             const Clock& clock);
    ~WindowsRawPrinterBackend() override;

    QCoro::Task<Json> prepare(bool force) override;
    QCoro::Task<Json> listPrinters() override;
    QCoro::Task<Json> selectPrinter(Json device) override;
    QCoro::Task<Json> printRaw(QByteArray bytes, QString jobName, QString previewText,
                               QString jobId, QStringList rendererLogs = {}) override;
    QCoro::Task<Json> printText(QString title, QString jobName, QString text,
                                QString jobId) override;
    QCoro::Task<Json> printTest(QString title) override;

    // The diagnostic log (at most 250 lines, each prefixed with the local time) and the status.
    const QStringList& logs() const;
    const Json& currentStatus() const;

    // The two PowerShell scripts, exactly as they are run (before the Base64 placeholders of
    // the print script are filled in).
    static QString listPrintersScript();
    static QString rawPrintScript();

    // The emulator's folder: "ESC POS Emulator" inside the user's own folder of the system's
    // temporary folder (native separators; see escpos_emulator.h).
    static QString emulatorFolder();
    // The file stem for a job id: letters, digits, "_" and "-" kept, every other run one "_".
    static QString emulatorFileStem(const QString& jobId);

    static constexpr int kMaxLogLines = 250;

private:
    std::shared_ptr<detail::WindowsBackendCore> _core;
};

}  // namespace tarvo
