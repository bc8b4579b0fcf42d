#pragma once

// A till for tests: a session on the given account, the receipt and kitchen printers recording
// what they are given, and the request limits a test chooses. The till is what the shell would
// create at login; screens and states under test receive it.

#include "support/recording_printer_backend.h"
#include "till/till.h"

#include <QString>

#include <memory>

namespace tarvo {
class Clock;
class KeyValueStore;
}  // namespace tarvo

namespace tarvo::testing {

struct TestTillOptions {
    TarvoApiOptions api;
    QString token = QStringLiteral("token-1");
    QString userName = QStringLiteral("Camila Rojas");
    QString userEmail = QStringLiteral("camila@tarvo.cl");
    // Printers of the test's own; none: recording ones.
    std::shared_ptr<VoucherPrinter> printer;
    std::shared_ptr<KitchenPrinter> kitchenPrinter;
};

class TestTill {
public:
    TestTill(const QString& accountUrl, KeyValueStore& preferences, const Clock& clock,
             TestTillOptions options = {});
    ~TestTill();

    Till& till() { return *_till; }
    Till* operator->() { return _till.get(); }
    // The receipt printer's backend (none when the test gave its own printer) and the kitchen's.
    RecordingPrinterBackend* receiptBackend() const { return _receiptBackend; }
    RecordingPrinterBackend* kitchenBackend() const { return _kitchenBackend; }
    // How many times the session ended, and the last reason given.
    int sessionsEnded() const { return _sessionsEnded; }
    const QString& lastEndReason() const { return _lastEndReason; }

private:
    std::unique_ptr<Till> _till;
    RecordingPrinterBackend* _receiptBackend = nullptr;
    RecordingPrinterBackend* _kitchenBackend = nullptr;
    int _sessionsEnded = 0;
    QString _lastEndReason;
};

}  // namespace tarvo::testing
