/*
 * Builds a Till for tests. Any printer the options leave out is filled in with a recording
 * backend, and the till's sessionEnded signals are counted.
 */
#include "support/test_till.h"

#include "printing/kitchen_printer.h"
#include "printing/voucher_printer.h"

namespace tarvo::testing {

TestTill::TestTill(const QString& accountUrl, KeyValueStore& preferences, const Clock& clock,
                   TestTillOptions options) {
    TillOptions till;
    till.api = options.api;
    if (options.printer) {
        till.printer = std::move(options.printer);
    } else {
        auto receipt = std::make_unique<RecordingPrinterBackend>();
        // The raw pointer is taken before ownership moves into the printer, so the test can read
        // the recorded jobs. It stays null when the test supplies its own printer.
        _receiptBackend = receipt.get();
        till.printer = std::make_shared<VoucherPrinter>(std::move(receipt), clock);
    }
    if (options.kitchenPrinter) {
        till.kitchenPrinter = std::move(options.kitchenPrinter);
    } else {
        auto kitchen = std::make_unique<RecordingPrinterBackend>();
        _kitchenBackend = kitchen.get();
        till.kitchenPrinter = std::make_shared<KitchenPrinter>(preferences, std::move(kitchen));
    }
    StoredSession session{accountUrl, options.token, options.userName, options.userEmail};
    _till = std::make_unique<Till>(std::move(session), preferences, clock, std::move(till));
    // The till itself is the context object, so the connection goes away with _till. Each emission
    // bumps the count and overwrites the reason.
    QObject::connect(_till.get(), &Till::sessionEnded, _till.get(), [this](const QString& reason) {
        ++_sessionsEnded;
        _lastEndReason = reason;
    });
}

TestTill::~TestTill() = default;

}  // namespace tarvo::testing
