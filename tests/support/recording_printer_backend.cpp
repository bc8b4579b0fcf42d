/*
 * Stands in for a printer by recording what it is given instead of printing. Each print call is
 * appended to a Job list with the bytes and texts it received, and prepare and selectPrinter calls
 * are logged. Every answer is either a fixed ready status or the result the test set. printTest
 * feeds printText, which renders the text into an ESC/POS payload and feeds printRaw, so all three
 * paths end in one recorded job; printText then fills the title and text on that last job. A job's
 * device comes from the last selection recorded before it.
 */
#include "support/recording_printer_backend.h"

#include "printing/plain_receipt.h"
#include "printing/printer_backend_base.h"

namespace tarvo::testing {

namespace {
Json readyStatus() {
    return status(QStringLiteral("Emulador ESC/POS 80mm listo."), true, emulatorDevicePath());
}
}  // namespace

// Stores a failed print result. From now on every print answers with it instead of the emulator
// success, until setResult replaces it.
void RecordingPrinterBackend::failWith(const QString& message) {
    _result = printResult(false, message, QStringLiteral("windows"), {});
}

QCoro::Task<Json> RecordingPrinterBackend::prepare(bool force) {
    _prepareCalls.push_back(force);
    co_return readyStatus();
}

QCoro::Task<Json> RecordingPrinterBackend::listPrinters() {
    Json device = Json::object({{"id", toStd(emulatorDevicePath())},
                                {"backend", "windows"},
                                {"label", "Emulador ESC/POS 80mm"},
                                {"devicePath", toStd(emulatorDevicePath())},
                                {"available", true},
                                {"ready", true},
                                {"selected", true}});
    co_return Json::object({{"devices", Json::array({device})}, {"status", readyStatus()}});
}

QCoro::Task<Json> RecordingPrinterBackend::selectPrinter(Json device) {
    _selections.push_back(device);
    co_return readyStatus();
}

QCoro::Task<Json> RecordingPrinterBackend::printRaw(QByteArray bytes, QString jobName,
                                                    QString previewText, QString jobId,
                                                    QStringList rendererLogs) {
    // The job is appended before the device lookup so that back() refers to it. Its device stays
    // empty when nothing was selected or when the last selection has no string devicePath.
    _jobs.push_back(Job{bytes, jobName, previewText, jobId, rendererLogs, {}, {}, {}});
    if (!_selections.empty() && _selections.back().value("devicePath", Json()).is_string())
        _jobs.back().device =
            QString::fromStdString(_selections.back()["devicePath"].get<std::string>());
    // A null _result means the test set none, so success is reported. Otherwise a copy of the
    // stored result is returned, so every later job gets the same answer.
    co_return _result.is_null()
        ? printResult(true, QStringLiteral("Voucher generado en el emulador ESC/POS 80mm."),
                      QStringLiteral("windows-emulator"), {})
        : Json(_result);
}

QCoro::Task<Json> RecordingPrinterBackend::printText(QString title, QString jobName, QString text,
                                                     QString jobId) {
    // printRaw records the job with an empty title and text. Both are then set on the last job
    // after it returns, which relies on no other job being appended in between.
    Json answer = co_await printRaw(detail::buildEscPosPayload(text), jobName, text, jobId);
    _jobs.back().title = title;
    _jobs.back().text = text;
    co_return answer;
}

QCoro::Task<Json> RecordingPrinterBackend::printTest(QString title) {
    const QString jobName = title + QStringLiteral(" prueba");
    const QString text = QStringLiteral("Prueba directa de impresora");
    const QString jobId = QStringLiteral("PRUEBA");
    co_return co_await printText(title, jobName, text, jobId);
}

}  // namespace tarvo::testing
