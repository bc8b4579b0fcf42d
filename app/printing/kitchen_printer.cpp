/*
 * Keeps the kitchen printer choice and the auto-send flag in the application's key-value store,
 * and prints kitchen tickets through an ordinary printer backend. KitchenPrinterPreferences sits
 * between that backend and the store: the receipt printer's key reads the kitchen key, and writes
 * to it are dropped. KitchenPrinter puts the store, that view and the backend in one shared core.
 * print hands a copy of the core to printOn, which re-reads the choice, forces the backend to
 * prepare, and refuses the job unless the backend settled on that same device. Every failure
 * reaches the caller as a PrinterException.
 */
#include "printing/kitchen_printer.h"

#include "printing/printer_backend.h"
#include "printing/printer_records.h"
#include "printing/printing_log.h"

#include <exception>

namespace tarvo {

namespace {

const QString kTrue = QStringLiteral("true");

// A PreferencesError is logged and becomes none, so an unreadable store behaves like a missing
// value for every caller here.
std::optional<QString> readOrNone(const KeyValueStore& preferences, const QString& key) {
    try {
        return preferences.value(key);
    } catch (const PreferencesError& error) {
        qCWarning(printingLog).noquote()
            << "kitchen printer: preferences unreadable:" << error.message();
        return std::nullopt;
    }
}

}  // namespace

std::optional<QString> storedKitchenPrinter(const KeyValueStore& preferences) {
    const std::optional<QString> stored = readOrNone(preferences, kitchenPrinterKey());
    // A whitespace-only value counts as no choice; otherwise the stored value is returned
    // untrimmed.
    if (!stored || stored->trimmed().isEmpty()) return std::nullopt;
    return stored;
}

void storeKitchenPrinter(KeyValueStore& preferences, const std::optional<QString>& devicePath) {
    // Blank or whitespace-only paths remove the key, so storing and reading agree on what "none"
    // means.
    if (devicePath && !devicePath->trimmed().isEmpty()) {
        preferences.setValue(kitchenPrinterKey(), *devicePath);
    } else {
        preferences.remove(kitchenPrinterKey());
    }
}

bool storedKitchenAutoSend(const KeyValueStore& preferences) {
    // Only the exact string "true" turns this on: a missing or unreadable value (nullopt never
    // equals kTrue), "True" or "false" all read as off.
    return readOrNone(preferences, kitchenAutoSendKey()) == kTrue;
}

void storeKitchenAutoSend(KeyValueStore& preferences, bool on) {
    preferences.setValue(kitchenAutoSendKey(), on ? kTrue : QStringLiteral("false"));
}

// --- the kitchen's view of the preferences ---------------------------------------------------

std::optional<QString> KitchenPrinterPreferences::value(const QString& key) const {
    return _preferences.value(key == selectedPrinterKey() ? kitchenPrinterKey() : key);
}

void KitchenPrinterPreferences::setValue(const QString& key, const QString& value) {
    // The write is dropped, not redirected to the kitchen key, so a backend's write can change
    // neither the kitchen choice nor the receipt choice.
    if (key == selectedPrinterKey()) return;
    _preferences.setValue(key, value);
}

void KitchenPrinterPreferences::remove(const QString& key) {
    if (key == selectedPrinterKey()) return;
    _preferences.remove(key);
}

void KitchenPrinterPreferences::apply(const std::vector<KeyValueChange>& changes) {
    // Changes to the receipt printer's key are filtered out and the rest go through as one batch;
    // a batch made only of such changes becomes an empty apply.
    std::vector<KeyValueChange> passed;
    for (const KeyValueChange& change : changes) {
        if (change.key != selectedPrinterKey()) passed.push_back(change);
    }
    _preferences.apply(passed);
}

// --- printer ---------------------------------------------------------------------------------

namespace detail {
struct KitchenPrinterCore {
    // kitchenView wraps the same store; the backend is set after construction because it is built
    // over kitchenView.
    KitchenPrinterCore(KeyValueStore& store) : preferences(store), kitchenView(store) {}

    KeyValueStore& preferences;
    KitchenPrinterPreferences kitchenView;
    std::unique_ptr<PrinterBackend> backend;
};
}  // namespace detail

KitchenPrinter::KitchenPrinter(KeyValueStore& preferences)
    : _core(std::make_shared<detail::KitchenPrinterCore>(preferences)) {
    // Because the backend reads the kitchen view, its "chosen printer" is the kitchen key.
    _core->backend = createPrinterBackend(_core->kitchenView);
}

KitchenPrinter::KitchenPrinter(KeyValueStore& preferences, std::unique_ptr<PrinterBackend> backend)
    : _core(std::make_shared<detail::KitchenPrinterCore>(preferences)) {
    _core->backend = std::move(backend);
}

KitchenPrinter::~KitchenPrinter() = default;

std::optional<QString> KitchenPrinter::choice() const {
    return storedKitchenPrinter(_core->preferences);
}

namespace {

// Arguments are taken by value so the coroutine owns them across its suspensions; the shared core
// keeps the backend alive.
QCoro::Task<> printOn(std::shared_ptr<detail::KitchenPrinterCore> core, QByteArray bytes,
                      QString jobName, QString previewText, QString jobId) {
    const std::optional<QString> chosen = storedKitchenPrinter(core->preferences);
    if (!chosen) throw PrinterException(QStringLiteral("No hay impresora de cocina seleccionada."));
    // Forced: the choice may have changed since the backend last looked.
    auto preparing = core->backend->prepare(true);
    const PrinterStatus status = PrinterStatus::fromPlatform(co_await std::move(preparing));
    // If the backend settled on another device (for example a fallback printer), the job is
    // refused rather than printed there.
    if (status.devicePath != chosen) {
        throw PrinterException(
            QStringLiteral("La impresora de cocina %1 no esta disponible.").arg(*chosen));
    }
    if (!status.ready) throw PrinterException(status.message);
    auto printing = core->backend->printRaw(bytes, jobName, previewText, jobId);
    const PrintResult result = PrintResult::fromPlatform(co_await std::move(printing));
    if (!result.success) throw PrinterException(result.message);
}

}  // namespace

QCoro::Task<> KitchenPrinter::print(QByteArray bytes, QString jobName, QString previewText,
                                    QString jobId) {
    // The local copy keeps the core, and with it the backend, alive while the job is suspended,
    // even if the KitchenPrinter is destroyed meanwhile.
    const std::shared_ptr<detail::KitchenPrinterCore> core = _core;
    std::optional<QString> failure;
    try {
        auto job = printOn(core, std::move(bytes), std::move(jobName), std::move(previewText),
                           std::move(jobId));
        co_await std::move(job);
    } catch (const PrinterException&) {
        throw;
    } catch (const PrinterBackendError& error) {
        failure = error.message();
    } catch (const Error& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        qCWarning(printingLog).noquote() << "kitchen ticket not printed:" << *failure;
        throw PrinterException(*failure);
    }
}

}  // namespace tarvo
