/*
 * Answers vault calls from an in-memory hash; with running off, every call fails or finds nothing.
 */
#include "support/memory_secret_vault.h"

#include <qcoro/qcorotimer.h>

namespace tarvo::testing {

QCoro::Task<bool> MemorySecretVault::available() {
    co_return running;
}

QCoro::Task<bool> MemorySecretVault::write(QString key, QString secret) {
    // Holds a strong reference across the sleep; running and refusesWrites are read after the
    // delay, so a test can change them while a write waits.
    const auto self = shared_from_this();
    if (writeDelay.count() > 0) co_await QCoro::sleepFor(writeDelay);
    if (!running || refusesWrites) co_return false;
    items.insert(key, secret);
    co_return true;
}

QCoro::Task<std::optional<QString>> MemorySecretVault::read(QString key) {
    if (!running || !items.contains(key)) co_return std::nullopt;
    co_return items.value(key);
}

QCoro::Task<bool> MemorySecretVault::remove(QString key) {
    if (!running) co_return false;
    items.remove(key);
    co_return true;
}

}  // namespace tarvo::testing
