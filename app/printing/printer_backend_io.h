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

class WindowsRawPrinterBackend : public PrinterBackend {
public:
    WindowsRawPrinterBackend(KeyValueStore& preferences, std::shared_ptr<ProcessRunner> runner,
                             const Clock& clock);

    QCoro::Task<Json> prepare(bool force) override;
    QCoro::Task<Json> listPrinters() override;
    QCoro::Task<Json> selectPrinter(Json device) override;
    QCoro::Task<Json> printRaw(QByteArray bytes, QString jobName, QString previewText,
                               QString jobId, QStringList rendererLogs = {}) override;
    QCoro::Task<Json> printText(QString title, QString jobName, QString text,
                                QString jobId) override;
    QCoro::Task<Json> printTest(QString title) override;

    // The diagnostic log (at most 250 lines, each prefixed with the local time) and the status.
    const QStringList& logs() const { return _logs; }
    const Json& currentStatus() const { return _status; }

    // The two PowerShell scripts, exactly as they are run (before the Base64 placeholders of
    // the print script are filled in).
    static QString listPrintersScript();
    static QString rawPrintScript();

    // The emulator's folder: "ESC POS Emulator" inside "TarvoPOS Zevuruzezuv" in the system's
    // temporary folder (native separators).
    static QString emulatorFolder();
    // The file stem for a job id: letters, digits, "_" and "-" kept, every other run one "_".
    static QString emulatorFileStem(const QString& jobId);

    static constexpr int kMaxLogLines = 250;

private:
    QCoro::Task<std::vector<detail::WindowsPrinter>> listWindowsPrinters();
    std::optional<QString> selectedPrinterName() const;
    void saveSelectedPrinter(const QString& name);
    Json updateStatus(const QString& message, bool ready,
                      const std::optional<QString>& devicePath = {});
    QCoro::Task<> sendRawFileToPrinter(QString documentName, QString filePath, QString printerName);
    QCoro::Task<QString> runPowerShell(
        QString script, std::chrono::milliseconds timeout = std::chrono::seconds(12));
    QCoro::Task<QString> powershellExecutable();
    QString writeEmulatorArtifacts(const QByteArray& bytes, const QString& previewText,
                                   const QString& jobId);
    void log(const QString& line);

    KeyValueStore& _preferences;
    std::shared_ptr<ProcessRunner> _runner;
    const Clock& _clock;
    QStringList _logs;
    Json _status;
    std::optional<QString> _powershellPath;
};

}  // namespace tarvo
