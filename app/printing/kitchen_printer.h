#pragma once

// The kitchen's printer: a second printer, chosen apart from the one that prints receipts, that
// receives the tickets (comandas) of what the waiters add to the tables. The choice is a device
// path (an installed printer's name or the emulator's path) kept under its own preference key;
// with none chosen there is no kitchen printing at all.
//
// Printing goes through an ordinary printer backend that reads its "chosen printer" from the
// kitchen key instead of the receipt printer's, so every backend prints to the kitchen the same
// way it prints receipts.

#include "platform/key_value_store.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvo {

class PrinterBackend;

inline QString kitchenPrinterKey() {
    return QStringLiteral("tarvopos_restaurante_kitchen_printer_name");
}

// "true" when a ticket goes out by itself each time the server confirms an add; off by default.
inline QString kitchenAutoSendKey() {
    return QStringLiteral("tarvopos_restaurante_kitchen_auto_send");
}

// The stored kitchen printer, none when blank or unreadable.
std::optional<QString> storedKitchenPrinter(const KeyValueStore& preferences);
// Stores the choice; none removes it.
void storeKitchenPrinter(KeyValueStore& preferences, const std::optional<QString>& devicePath);
bool storedKitchenAutoSend(const KeyValueStore& preferences);
void storeKitchenAutoSend(KeyValueStore& preferences, bool on);

// The preferences as a kitchen backend sees them: the receipt printer's key reads the kitchen
// choice. Writes to it are dropped: a backend that falls back to the system's default printer
// must never turn that fallback into the kitchen choice. Every other key passes through.
class KitchenPrinterPreferences : public KeyValueStore {
public:
    explicit KitchenPrinterPreferences(KeyValueStore& preferences) : _preferences(preferences) {}

    std::optional<QString> value(const QString& key) const override;
    void setValue(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void apply(const std::vector<KeyValueChange>& changes) override;

private:
    KeyValueStore& _preferences;
};

namespace detail {
struct KitchenPrinterCore;
}

// Sends finished ESC/POS tickets to the kitchen printer. The backend lives in a shared core that
// a running job keeps alive, so the owner may be discarded mid-job. The preferences store must
// outlive every job (it is the application's).
class KitchenPrinter {
public:
    // The system's backend over the kitchen choice.
    explicit KitchenPrinter(KeyValueStore& preferences);
    // Any backend (tests); it must print to the kitchen choice.
    KitchenPrinter(KeyValueStore& preferences, std::unique_ptr<PrinterBackend> backend);
    ~KitchenPrinter();
    KitchenPrinter(const KitchenPrinter&) = delete;
    KitchenPrinter& operator=(const KitchenPrinter&) = delete;

    // The chosen kitchen printer, read fresh: the printer dialog may change it at any time.
    std::optional<QString> choice() const;

    // Prints one ticket on the chosen printer, or raises PrinterException with the Spanish
    // reason (none chosen, printer missing or not ready, the job refused). It never prints on
    // another printer than the one chosen.
    QCoro::Task<> print(QByteArray bytes, QString jobName, QString previewText, QString jobId);

private:
    std::shared_ptr<detail::KitchenPrinterCore> _core;
};

}  // namespace tarvo
