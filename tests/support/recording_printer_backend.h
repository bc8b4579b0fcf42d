#pragma once

#include "printing/printer_backend.h"

#include <functional>
#include <vector>

namespace tarvo::testing {

// A printer backend that keeps every job instead of printing it and answers with the result the
// test sets (success by default). Screens and the printing service take it in place of the
// Windows backend.
class RecordingPrinterBackend : public PrinterBackend {
public:
    struct Job {
        QByteArray bytes;
        QString jobName;
        QString previewText;
        QString jobId;
        QStringList rendererLogs;
        QString title;  // printText and printTest only
        QString text;   // printText only
        // The "devicePath" of the device last selected when the job came, empty before any.
        QString device;
    };

    QCoro::Task<Json> prepare(bool force) override;
    QCoro::Task<Json> listPrinters() override;
    QCoro::Task<Json> selectPrinter(Json device) override;
    QCoro::Task<Json> printRaw(QByteArray bytes, QString jobName, QString previewText,
                               QString jobId, QStringList rendererLogs = {}) override;
    QCoro::Task<Json> printText(QString title, QString jobName, QString text,
                                QString jobId) override;
    QCoro::Task<Json> printTest(QString title) override;

    // The print-result map every print answers with.
    void setResult(Json result) { _result = std::move(result); }
    void failWith(const QString& message);

    const std::vector<Job>& jobs() const { return _jobs; }
    const std::vector<bool>& prepareCalls() const { return _prepareCalls; }
    const std::vector<Json>& selections() const { return _selections; }

private:
    Json _result;
    std::vector<Job> _jobs;
    std::vector<bool> _prepareCalls;
    std::vector<Json> _selections;
};

}  // namespace tarvo::testing
