/*
 * Implements Windows raw printing by running PowerShell through a ProcessRunner. One script lists
 * printers from Win32_Printer as JSON; another sends a file's bytes to a printer through the
 * winspool API. WindowsRawPrinterBackend forwards every call to a shared WindowsBackendCore, which
 * holds the diagnostic log, the last status and the PowerShell path once found. Each core
 * coroutine takes a shared_ptr to the core, so it outlives the backend. prepare picks a printer
 * (stored choice, then default, then first) and caches a ready status; printRaw prepares, then
 * writes an emulator job or hands a temp file to the raw script.
 */
#include "printing/printer_backend_io.h"

#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "platform/process_runner.h"
#include "printing/escpos_emulator.h"
#include "printing/plain_receipt.h"
#include "printing/printer_backend_base.h"
#include "printing/printing_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

using std::chrono::seconds;

// Writes "[]" when the query returns nothing, so the caller always gets parsable output; -Compress
// keeps the JSON on one line.
const QString kListPrintersScript = QString::fromUtf8(
    R"PS($printers = Get-CimInstance Win32_Printer | Select-Object Name,Default,WorkOffline,PrinterStatus,PortName,DriverName
if ($null -eq $printers) {
  '[]'
} else {
  $printers | ConvertTo-Json -Compress -Depth 3
}
)PS");

// The three placeholders are replaced with Base64 text before the script runs and are turned back
// into UTF-8 strings inside PowerShell. The embedded C# opens the printer and starts a RAW
// document and page. It throws on any failed call or short write, and closes page, document and
// printer in finally blocks.
const QString kRawPrintScript = QString::fromUtf8(
    R"PS($printerName = [System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('__PRINTER__'))
$filePath = [System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('__FILE__'))
$docName = [System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('__DOC__'))

Add-Type -TypeDefinition @"
using System;
using System.IO;
using System.Runtime.InteropServices;

public class RawPrinterHelper {
  [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
  public class DOCINFOA {
    [MarshalAs(UnmanagedType.LPStr)] public string pDocName;
    [MarshalAs(UnmanagedType.LPStr)] public string pOutputFile;
    [MarshalAs(UnmanagedType.LPStr)] public string pDataType;
  }

  [DllImport("winspool.Drv", EntryPoint="OpenPrinterA", SetLastError=true, CharSet=CharSet.Ansi, ExactSpelling=true, CallingConvention=CallingConvention.StdCall)]
  public static extern bool OpenPrinter(string szPrinter, out IntPtr hPrinter, IntPtr pd);

  [DllImport("winspool.Drv", EntryPoint="ClosePrinter", SetLastError=true, ExactSpelling=true, CallingConvention=CallingConvention.StdCall)]
  public static extern bool ClosePrinter(IntPtr hPrinter);

  [DllImport("winspool.Drv", EntryPoint="StartDocPrinterA", SetLastError=true, CharSet=CharSet.Ansi, ExactSpelling=true, CallingConvention=CallingConvention.StdCall)]
  public static extern bool StartDocPrinter(IntPtr hPrinter, int level, [In, MarshalAs(UnmanagedType.LPStruct)] DOCINFOA di);

  [DllImport("winspool.Drv", EntryPoint="EndDocPrinter", SetLastError=true, ExactSpelling=true, CallingConvention=CallingConvention.StdCall)]
  public static extern bool EndDocPrinter(IntPtr hPrinter);

  [DllImport("winspool.Drv", EntryPoint="StartPagePrinter", SetLastError=true, ExactSpelling=true, CallingConvention=CallingConvention.StdCall)]
  public static extern bool StartPagePrinter(IntPtr hPrinter);

  [DllImport("winspool.Drv", EntryPoint="EndPagePrinter", SetLastError=true, ExactSpelling=true, CallingConvention=CallingConvention.StdCall)]
  public static extern bool EndPagePrinter(IntPtr hPrinter);

  [DllImport("winspool.Drv", EntryPoint="WritePrinter", SetLastError=true, ExactSpelling=true, CallingConvention=CallingConvention.StdCall)]
  public static extern bool WritePrinter(IntPtr hPrinter, byte[] pBytes, int dwCount, out int dwWritten);

  public static void SendFile(string printerName, string filePath, string docName) {
    byte[] bytes = File.ReadAllBytes(filePath);
    IntPtr hPrinter;
    if (!OpenPrinter(printerName, out hPrinter, IntPtr.Zero)) {
      throw new Exception("OpenPrinter fallo: " + Marshal.GetLastWin32Error());
    }

    DOCINFOA docInfo = new DOCINFOA();
    docInfo.pDocName = docName;
    docInfo.pDataType = "RAW";

    try {
      if (!StartDocPrinter(hPrinter, 1, docInfo)) {
        throw new Exception("StartDocPrinter fallo: " + Marshal.GetLastWin32Error());
      }
      try {
        if (!StartPagePrinter(hPrinter)) {
          throw new Exception("StartPagePrinter fallo: " + Marshal.GetLastWin32Error());
        }
        try {
          int written;
          if (!WritePrinter(hPrinter, bytes, bytes.Length, out written) || written != bytes.Length) {
            throw new Exception("WritePrinter fallo: " + Marshal.GetLastWin32Error() + " escritos=" + written + "/" + bytes.Length);
          }
        } finally {
          EndPagePrinter(hPrinter);
        }
      } finally {
        EndDocPrinter(hPrinter);
      }
    } finally {
      ClosePrinter(hPrinter);
    }
  }
}
"@

[RawPrinterHelper]::SendFile($printerName, $filePath, $docName)
)PS");

// Base64 of the UTF-8 bytes, so quotes and accents in names cannot change the script.
QString b64(const QString& text) {
    // Base64 uses only letters, digits, '+', '/' and '=', none of which can end the single-quoted
    // literal the value is placed in.
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString textOrEmpty(const Json& object, std::string_view key) {
    // A key that present does not find gives empty text; an empty Name later makes
    // listWindowsPrinters skip the row.
    const Json* value = present(object, key);
    return value == nullptr ? QString() : textForm(*value);
}

// The text of any failure, for the log and the user's message.
QString errorText(const std::exception& error) {
    // The QString message of backend and process errors is returned directly rather than rebuilt
    // from what().
    if (const auto* printer = dynamic_cast<const PrinterBackendError*>(&error))
        return printer->message();
    if (const auto* process = dynamic_cast<const ProcessError*>(&error)) return process->message();
    return QString::fromUtf8(error.what());
}

// Where PowerShell is looked for, in order.
QStringList powershellCandidates() {
    // An unset or blank SystemRoot falls back to C:\Windows, so the absolute candidate is always
    // built.
    QString systemRoot = qEnvironmentVariable("SystemRoot").trimmed();
    if (systemRoot.isEmpty()) systemRoot = QStringLiteral("C:\\Windows");
    // The bare names are looked up with where, and the absolute path is checked on disk; the first
    // found in this order wins.
    return {QStringLiteral("powershell.exe"), QStringLiteral("pwsh.exe"),
            systemRoot + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe")};
}

}  // namespace

namespace detail {

WindowsPrinter WindowsPrinter::fromJson(const Json& object) {
    WindowsPrinter printer;
    printer.name = textOrEmpty(object, "Name");
    const Json* isDefault = member(object, "Default");
    // Default and WorkOffline count only when they are JSON booleans; a missing key or any other
    // type leaves them false.
    printer.isDefault = isDefault != nullptr && isDefault->is_boolean() && isDefault->get<bool>();
    const Json* offline = member(object, "WorkOffline");
    printer.workOffline = offline != nullptr && offline->is_boolean() && offline->get<bool>();
    // PrinterStatus may arrive as a number, rounded so 3.0 gives 3, or as text such as " 3 ",
    // which is trimmed and parsed; text that does not parse leaves printerStatus unchanged.
    if (const Json* status = member(object, "PrinterStatus"); status != nullptr) {
        if (status->is_number()) {
            printer.printerStatus = static_cast<int>(std::lround(status->get<double>()));
        } else {
            bool ok = false;
            const int parsed = textForm(*status).trimmed().toInt(&ok);
            if (ok) printer.printerStatus = parsed;
        }
    }
    printer.portName = textOrEmpty(object, "PortName");
    printer.driverName = textOrEmpty(object, "DriverName");
    return printer;
}

}  // namespace detail

using detail::WindowsPrinter;

namespace detail {

// Everything the backend knows and does. Each coroutine holds a reference to its core for as
// long as it runs, so nothing here is touched after it is freed.
class WindowsBackendCore : public std::enable_shared_from_this<WindowsBackendCore> {
public:
    WindowsBackendCore(KeyValueStore& preferences, std::shared_ptr<ProcessRunner> runner,
                       const Clock& clock);

    QCoro::Task<Json> prepare(bool force);
    QCoro::Task<Json> listPrinters();
    QCoro::Task<Json> selectPrinter(Json device);
    QCoro::Task<Json> printRaw(QByteArray bytes, QString jobName, QString previewText,
                               QString jobId, QStringList rendererLogs);
    QCoro::Task<Json> printText(QString title, QString jobName, QString text, QString jobId);
    QCoro::Task<Json> printTest(QString title);

    const QStringList& logs() const { return _logs; }
    const Json& currentStatus() const { return _status; }

private:
    // Runs the listing script and returns named printers: the default first, then online ones,
    // then by name.
    QCoro::Task<std::vector<WindowsPrinter>> listWindowsPrinters();
    std::optional<QString> selectedPrinterName() const;
    void saveSelectedPrinter(const QString& name);
    // A fallback status (the default printer standing in for a missing choice) serves one job:
    // it is never answered from the cache.
    Json updateStatus(const QString& message, bool ready,
                      const std::optional<QString>& devicePath = {}, bool fallback = false);
    QCoro::Task<> sendRawFileToPrinter(QString documentName, QString filePath, QString printerName);
    QCoro::Task<QString> runPowerShell(
        QString script, std::chrono::milliseconds timeout = std::chrono::seconds(12));
    QCoro::Task<QString> powershellExecutable();
    void log(const QString& line);

    // Held by reference, so the store must outlive the core, including coroutines that are still
    // running after the backend is gone.
    KeyValueStore& _preferences;
    std::shared_ptr<ProcessRunner> _runner;
    // Also a reference; the factory passes either the caller's clock or Clock::system().
    const Clock& _clock;
    // Capped at kMaxLogLines. Each status and print result carries a copy taken when it was built.
    QStringList _logs;
    // Set only through updateStatus; prepare answers from it while it is ready, is not a fallback
    // and has a device path.
    Json _status;
    bool _statusIsFallback = false;
    // Filled on the first successful search; a failed search leaves it empty, so the next call
    // searches again.
    std::optional<QString> _powershellPath;
};

}  // namespace detail

using detail::WindowsBackendCore;

// The starting status is not ready, so the first prepare always lists the printers.
WindowsBackendCore::WindowsBackendCore(KeyValueStore& preferences,
                                       std::shared_ptr<ProcessRunner> runner, const Clock& clock)
    : _preferences(preferences),
      _runner(std::move(runner)),
      _clock(clock),
      _status(status(QStringLiteral("Esperando diagnostico de impresora Windows."), false)) {}

// The core is shared so that coroutines started through this backend keep it alive after the
// backend is destroyed.
WindowsRawPrinterBackend::WindowsRawPrinterBackend(KeyValueStore& preferences,
                                                   std::shared_ptr<ProcessRunner> runner,
                                                   const Clock& clock)
    : _core(std::make_shared<WindowsBackendCore>(preferences, std::move(runner), clock)) {}

WindowsRawPrinterBackend::~WindowsRawPrinterBackend() = default;

const QStringList& WindowsRawPrinterBackend::logs() const {
    return _core->logs();
}

const Json& WindowsRawPrinterBackend::currentStatus() const {
    return _core->currentStatus();
}

// Each public call forwards to the core; the returned task keeps the core alive through the core's
// own shared_from_this.
QCoro::Task<Json> WindowsRawPrinterBackend::prepare(bool force) {
    return _core->prepare(force);
}

QCoro::Task<Json> WindowsRawPrinterBackend::listPrinters() {
    return _core->listPrinters();
}

QCoro::Task<Json> WindowsRawPrinterBackend::selectPrinter(Json device) {
    return _core->selectPrinter(std::move(device));
}

QCoro::Task<Json> WindowsRawPrinterBackend::printRaw(QByteArray bytes, QString jobName,
                                                     QString previewText, QString jobId,
                                                     QStringList rendererLogs) {
    return _core->printRaw(std::move(bytes), std::move(jobName), std::move(previewText),
                           std::move(jobId), std::move(rendererLogs));
}

QCoro::Task<Json> WindowsRawPrinterBackend::printText(QString title, QString jobName, QString text,
                                                      QString jobId) {
    return _core->printText(std::move(title), std::move(jobName), std::move(text),
                            std::move(jobId));
}

QCoro::Task<Json> WindowsRawPrinterBackend::printTest(QString title) {
    return _core->printTest(std::move(title));
}

// Returns the script text with its placeholders still in place.
QString WindowsRawPrinterBackend::listPrintersScript() {
    return kListPrintersScript;
}

QString WindowsRawPrinterBackend::rawPrintScript() {
    return kRawPrintScript;
}

QString WindowsRawPrinterBackend::emulatorFolder() {
    return tarvo::emulatorFolder();
}

QString WindowsRawPrinterBackend::emulatorFileStem(const QString& jobId) {
    return tarvo::emulatorFileStem(jobId);
}

// Each line is time stamped, and the log is trimmed to kMaxLogLines.
void WindowsBackendCore::log(const QString& line) {
    appendLogLine(_logs, _clock, line, WindowsRawPrinterBackend::kMaxLogLines);
}

Json WindowsBackendCore::updateStatus(const QString& message, bool ready,
                                      const std::optional<QString>& devicePath, bool fallback) {
    // The status copies the log as it is now, so lines logged later are not in it.
    _status = status(message, ready, devicePath, _logs);
    _statusIsFallback = fallback;
    return _status;
}

std::optional<QString> WindowsBackendCore::selectedPrinterName() const {
    const std::optional<QString> stored = _preferences.value(selectedPrinterKey());
    // A missing or whitespace-only stored name counts as no choice; a non-blank value is returned
    // untrimmed.
    if (!stored || stored->trimmed().isEmpty()) return std::nullopt;
    return stored;
}

void WindowsBackendCore::saveSelectedPrinter(const QString& name) {
    // Callers save only the emulator path or a name just found in the listing.
    _preferences.setValue(selectedPrinterKey(), name);
}

QCoro::Task<QString> WindowsBackendCore::powershellExecutable() {
    // Held across the awaits below so the core survives even if the backend is dropped meanwhile.
    const auto keepAlive = shared_from_this();
    // QCoro 0.8 moves from a non-const lvalue handed to co_return, so members go out as copies.
    if (_powershellPath) co_return QString(*_powershellPath);
    const QStringList candidates = powershellCandidates();
    for (const QString& candidate : candidates) {
        // Only a candidate with a backslash, the full System32 path, is checked on disk; bare
        // names go to where.
        bool found = candidate.contains(QLatin1Char('\\')) && QFileInfo::exists(candidate);
        if (!found) {
            // "where" is started directly, not through cmd.exe, so nothing in the candidate
            // (SystemRoot comes from the environment) is read as shell syntax.
            const QString program = QStringLiteral("where");
            const QStringList arguments{candidate};
            // Each lookup has four seconds; exit code 0 from where means the program was found on
            // PATH.
            const ProcessResult result = co_await _runner->run(program, arguments, seconds(4));
            found = result.exitCode == 0;
        }
        if (found) {
            // Cached for later calls; because candidates are tried in order, powershell.exe is
            // preferred over pwsh.exe.
            _powershellPath = candidate;
            co_return candidate;
        }
    }
    // Nothing is cached here, so the whole search repeats on the next call.
    throw PrinterBackendError(QStringLiteral("No se encontro PowerShell en Windows."));
}

QCoro::Task<QString> WindowsBackendCore::runPowerShell(QString script,
                                                       std::chrono::milliseconds timeout) {
    const auto keepAlive = shared_from_this();
    const QString executable = co_await powershellExecutable();
    // -NoProfile skips profile scripts, and Bypass lets the inline command run under any execution
    // policy; the whole script is one argument.
    const QStringList arguments{QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                                QStringLiteral("Bypass"), QStringLiteral("-Command"), script};
    const ProcessResult result = co_await _runner->run(executable, arguments, timeout);
    // Only exit code 0 counts as success; its standard output is returned untrimmed.
    if (result.exitCode == 0) co_return result.standardOutput;
    // Standard error is preferred for the message; when it is blank, standard output is used
    // instead.
    const QString error =
        result.standardError.trimmed().isEmpty() ? result.standardOutput : result.standardError;
    throw PrinterBackendError(error);
}

QCoro::Task<std::vector<WindowsPrinter>> WindowsBackendCore::listWindowsPrinters() {
    const auto keepAlive = shared_from_this();
    // Uses the default 12-second timeout.
    const QString output = (co_await runPowerShell(kListPrintersScript)).trimmed();
    std::vector<WindowsPrinter> printers;
    // Empty output gives an empty list rather than a parse error.
    if (output.isEmpty()) co_return printers;
    Json parsed;
    try {
        parsed = Json::parse(output.toStdString());
    } catch (const Json::parse_error& error) {
        throw PrinterBackendError(
            QStringLiteral("La lista de impresoras de Windows no es valida: %1")
                .arg(QString::fromUtf8(error.what())));
    }
    // PowerShell writes a lone object, not a list, when there is exactly one printer.
    if (!parsed.is_array()) parsed = Json::array({parsed});
    for (const Json& row : parsed) {
        // Rows that are not objects, or that have no name, are skipped.
        if (!row.is_object()) continue;
        WindowsPrinter printer = WindowsPrinter::fromJson(row);
        if (!printer.name.isEmpty()) printers.push_back(std::move(printer));
    }
    // Default first, then online, then name. For example, an offline default, an online
    // non-default and an offline non-default come out in that order.
    std::stable_sort(printers.begin(), printers.end(),
                     [](const WindowsPrinter& a, const WindowsPrinter& b) {
                         if (a.isDefault != b.isDefault) return a.isDefault;
                         if (a.offline() != b.offline()) return !a.offline();
                         // QString::compare is case-sensitive here, so "Zebra" sorts before
                         // "epson".
                         return QString::compare(a.name, b.name) < 0;
                     });
    co_return printers;
}

QCoro::Task<Json> WindowsBackendCore::prepare(bool force) {
    const auto keepAlive = shared_from_this();
    // A cache hit needs all of these: not forced, not a fallback, ready, and a non-empty device
    // path. The cached status is returned as a copy.
    if (!force && !_statusIsFallback && _status.value("ready", false)) {
        const std::optional<QString> path = optionalText(_status, "devicePath");
        if (path && !path->isEmpty()) co_return Json(_status);
    }
    log(QStringLiteral("Preparando impresoras instaladas en Windows."));
    // The emulator needs no listing, so it is answered without starting PowerShell.
    if (selectedPrinterName() == emulatorDevicePath()) {
        co_return updateStatus(QStringLiteral("Emulador ESC/POS 80mm listo."), true,
                               emulatorDevicePath());
    }
    const std::vector<WindowsPrinter> printers = co_await listWindowsPrinters();
    // Read after the listing: a printer chosen while it ran is the one used.
    const std::optional<QString> stored = selectedPrinterName();
    // Checked again because the choice may have switched to the emulator while the listing ran.
    if (stored == emulatorDevicePath()) {
        co_return updateStatus(QStringLiteral("Emulador ESC/POS 80mm listo."), true,
                               emulatorDevicePath());
    }
    if (printers.empty()) {
        // With no printers installed, no device path is set, so printRaw reports the message and
        // sends nothing.
        co_return updateStatus(QStringLiteral("No hay impresoras instaladas en Windows."), false);
    }
    // Order of choice: the stored name, then the default printer, then the first in sorted order,
    // which puts online printers ahead.
    auto chosen = std::find_if(printers.begin(), printers.end(), [&](const WindowsPrinter& p) {
        return stored && p.name == *stored;
    });
    // missing is true only when a name is stored but not listed; with no stored name, the default
    // is used without the fallback flag.
    const bool missing = stored && chosen == printers.end();
    if (chosen == printers.end()) {
        chosen = std::find_if(printers.begin(), printers.end(),
                              [](const WindowsPrinter& p) { return p.isDefault; });
    }
    if (chosen == printers.end()) chosen = printers.begin();
    const QString name = chosen->name;
    // The stored choice changes only when the cashier chooses: a chosen printer that is switched
    // off or unplugged is stood in for by the default for this job, and the next job looks again.
    if (missing) {
        log(QStringLiteral("La impresora elegida %1 no esta instalada o no responde.")
                .arg(*stored));
        // Both fallback statuses pass fallback true, so the next prepare lists printers again
        // instead of reading the cache.
        if (chosen->offline()) {
            co_return updateStatus(
                QStringLiteral("Impresora elegida no disponible; la impresora %1 esta fuera de "
                               "linea.")
                    .arg(name),
                false, name, true);
        }
        co_return updateStatus(
            QStringLiteral("Impresora elegida no disponible; se usa %1 para este trabajo.")
                .arg(name),
            true, name, true);
    }
    // An offline chosen or default printer gives a not-ready status naming it, so printRaw refuses
    // the job.
    if (chosen->offline()) {
        co_return updateStatus(QStringLiteral("La impresora %1 esta instalada, pero Windows la "
                                              "informa fuera de linea.")
                                   .arg(name),
                               false, name);
    }
    // Only this result and the emulator's can be served from the cache, since both are ready,
    // non-fallback and carry a device path.
    co_return updateStatus(QStringLiteral("Impresora Windows lista: %1.").arg(name), true, name);
}

QCoro::Task<Json> WindowsBackendCore::listPrinters() {
    const auto keepAlive = shared_from_this();
    // Lists first and reads the choice afterwards, so a choice saved during the listing is
    // reflected.
    const std::vector<WindowsPrinter> printers = co_await listWindowsPrinters();
    const std::optional<QString> stored = selectedPrinterName();

    Json devices = Json::array();
    // The emulator is always the first device, marked selected when it is the stored choice.
    devices.push_back(emulatorDevice(QStringLiteral("windows"), stored == emulatorDevicePath()));

    for (const WindowsPrinter& printer : printers) {
        QStringList parts;
        // A default online printer on port USB001 with no driver name gives "Predeterminada ·
        // USB001 · Lista", because the empty part is dropped.
        if (printer.isDefault) parts.append(QStringLiteral("Predeterminada"));
        parts.append(printer.portName);
        parts.append(printer.driverName);
        parts.append(printer.offline() ? QStringLiteral("Fuera de linea")
                                       : QStringLiteral("Lista"));
        devices.push_back(installedPrinterDevice(
            QStringLiteral("windows"), printer.name, parts, !printer.offline(),
            stored ? printer.name == *stored : printer.isDefault));
    }

    // The status is refreshed only for the emulator or an empty list; otherwise the last status
    // from prepare or selectPrinter is returned unchanged.
    if (stored == emulatorDevicePath()) {
        updateStatus(QStringLiteral("Emulador ESC/POS 80mm listo."), true, emulatorDevicePath());
    } else if (printers.empty()) {
        updateStatus(QStringLiteral("No hay impresoras instaladas en Windows."), false);
    }
    Json inventory = Json::object();
    inventory["devices"] = std::move(devices);
    inventory["status"] = _status;
    co_return inventory;
}

QCoro::Task<Json> WindowsBackendCore::selectPrinter(Json device) {
    const auto keepAlive = shared_from_this();
    QString target;
    // devicePath wins over label when both are present.
    if (const Json* path = present(device, "devicePath")) {
        target = textForm(*path);
    } else if (const Json* label = present(device, "label")) {
        target = textForm(*label);
    }
    // A blank target leaves the stored choice untouched.
    if (target.trimmed().isEmpty()) {
        co_return updateStatus(QStringLiteral("Seleccion de impresora Windows invalida."), false);
    }
    // The emulator is saved and reported ready without running PowerShell.
    if (target == emulatorDevicePath()) {
        saveSelectedPrinter(target);
        co_return updateStatus(QStringLiteral("Emulador ESC/POS 80mm seleccionado."), true,
                               emulatorDevicePath());
    }
    const std::vector<WindowsPrinter> printers = co_await listWindowsPrinters();
    const auto match = std::find_if(printers.begin(), printers.end(),
                                    [&](const WindowsPrinter& p) { return p.name == target; });
    // An unknown name is not stored; the status names it but is not ready, so prepare will not
    // serve it from the cache.
    if (match == printers.end()) {
        co_return updateStatus(QStringLiteral("La impresora Windows seleccionada no existe."),
                               false, target);
    }
    // Stored even when offline, so the choice holds once Windows reports the printer online again.
    saveSelectedPrinter(match->name);
    if (match->offline()) {
        co_return updateStatus(
            QStringLiteral("La impresora %1 esta fuera de linea.").arg(match->name), false,
            match->name);
    }
    co_return updateStatus(QStringLiteral("Impresora Windows seleccionada: %1. Usa Prueba para "
                                          "confirmar salida en papel.")
                               .arg(match->name),
                           true, match->name);
}

QCoro::Task<> WindowsBackendCore::sendRawFileToPrinter(QString documentName, QString filePath,
                                                       QString printerName) {
    const auto keepAlive = shared_from_this();
    // The Base64 alphabet has no underscore, so no replacement can form a placeholder that a later
    // replace would pick up.
    QString script = kRawPrintScript;
    script.replace(QStringLiteral("__PRINTER__"), b64(printerName));
    script.replace(QStringLiteral("__FILE__"), b64(filePath));
    script.replace(QStringLiteral("__DOC__"), b64(documentName));
    // The limit is 35 seconds, against the 12-second default, because this script also compiles
    // the helper with Add-Type before writing.
    co_await runPowerShell(script, seconds(35));
}

QCoro::Task<Json> WindowsBackendCore::printRaw(QByteArray bytes, QString jobName,
                                               QString previewText, QString jobId,
                                               QStringList rendererLogs) {
    const auto keepAlive = shared_from_this();
    // A cached ready status is reused; otherwise printers are listed again, so each job
    // reconsiders a fallback choice.
    const Json current = co_await prepare(false);
    const std::optional<QString> devicePath = optionalText(current, "devicePath");
    // A not-ready printer yields a failed result map rather than an exception.
    if (!current.value("ready", false)) {
        const QString message =
            textOr(current, "message", QStringLiteral("La impresora Windows no esta lista."));
        qCWarning(printingLog).noquote() << "Trabajo" << jobName << "no enviado:" << message;
        co_return printResult(false, message, QStringLiteral("windows"), _logs, devicePath);
    }
    if (!devicePath || devicePath->isEmpty()) {
        qCWarning(printingLog).noquote()
            << "Trabajo" << jobName << "no enviado: no hay impresora seleccionada";
        co_return printResult(false, QStringLiteral("No hay impresora Windows seleccionada."),
                              QStringLiteral("windows"), _logs);
    }
    // Renderer lines are logged only for jobs that get this far, so they appear in this job's
    // result logs.
    for (const QString& line : rendererLogs) log(QStringLiteral("Renderer: ") + line);

    if (*devicePath == emulatorDevicePath()) {
        // Emulator jobs never touch PowerShell; the result's device path is the folder the job was
        // written to.
        const QString folder = writeEmulatorJob(bytes, previewText, jobId, _clock);
        log(QStringLiteral("Trabajo ESC/POS guardado en %1.").arg(folder));
        co_return printResult(true, QStringLiteral("Voucher generado en el emulador ESC/POS 80mm."),
                              QStringLiteral("windows-emulator"), _logs, folder);
    }

    const QString printer = *devicePath;
    log(QStringLiteral("Enviando %1 bytes RAW a %2.").arg(bytes.size()).arg(printer));

    // Each job gets its own file, named by the microsecond it was made; NewOnly never reuses a
    // file that is already there (two jobs in one microsecond, or a planted file).
    const QDir temp(QDir::tempPath());
    qint64 stamp = _clock.microsecondsSinceEpoch();
    QFile file;
    // Up to 100 names, with the stamp moving up by one each time: if tarvopos_1000.bin exists, the
    // next try is tarvopos_1001.bin.
    for (int attempt = 0; attempt < 100; ++attempt, ++stamp) {
        file.setFileName(temp.filePath(QStringLiteral("tarvopos_%1.bin").arg(stamp)));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
        // A failed open with no file at that name is not a name clash, so the loop stops and the
        // check below reports the error.
        if (!file.exists()) break;
    }
    // Unlike a failed send, this escapes printRaw as a PrinterBackendError instead of a result
    // map.
    if (!file.isOpen()) {
        throw PrinterBackendError(
            QStringLiteral("No se pudo crear el archivo temporal %1: %2")
                .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }
    // The raw script reads this native-separator path with File.ReadAllBytes.
    const QString filePath = QDir::toNativeSeparators(file.fileName());

    std::optional<QString> failure;
    try {
        // A short write or a failed flush counts as a failure.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            throw PrinterBackendError(
                QStringLiteral("No se pudo escribir %1: %2").arg(filePath, file.errorString()));
        }
        // Closed before sending so the bytes are complete on disk when PowerShell reads the file.
        file.close();
        co_await sendRawFileToPrinter(jobName, filePath, printer);
    } catch (const std::exception& error) {
        // The failure is kept rather than rethrown, so the temp file below is removed before
        // answering on every path.
        failure = errorText(error);
    }
    // Covers the paths where the exception came before the first close; closing again is harmless.
    file.close();
    file.remove();  // a failed deletion is ignored

    if (failure) {
        log(QStringLiteral("Error de impresion Windows: ") + *failure);
        qCWarning(printingLog).noquote()
            << "Trabajo" << jobName << "fallo en" << printer << ":" << *failure;
        co_return printResult(
            false, QStringLiteral("No se pudo imprimir en %1: %2").arg(printer, *failure),
            QStringLiteral("windows"), _logs, printer);
    }
    // Success here means only that the raw script exited with code 0.
    co_return printResult(true, QStringLiteral("Orden de impresion enviada a %1.").arg(printer),
                          QStringLiteral("windows"), _logs, printer);
}

QCoro::Task<Json> WindowsBackendCore::printText(QString title, QString jobName, QString text,
                                                QString jobId) {
    const auto keepAlive = shared_from_this();
    // The title is not printed; the text serves both as the ESC/POS source and as the emulator
    // preview.
    Q_UNUSED(title);
    co_return co_await printRaw(detail::buildEscPosPayload(text), jobName, text, jobId, {});
}

QCoro::Task<Json> WindowsBackendCore::printTest(QString title) {
    const auto keepAlive = shared_from_this();
    // The transport label "Windows RAW" goes on the page, with the clock's local time as the
    // moment it was made.
    const QString text = testPageText(title, QStringLiteral("Windows RAW"), _clock.nowLocal());
    const QString jobName = title + QStringLiteral(" prueba");
    // Every test page is sent with this same fixed job id.
    const QString jobId = QStringLiteral("PRUEBA");
    co_return co_await printText(title, jobName, text, jobId);
}

}  // namespace tarvo
