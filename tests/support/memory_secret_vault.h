#pragma once

// A desktop vault for tests that do not need the real Secret Service: secrets in a map, a switch
// for whether one is running, and a delay to hold writes back (a keyring that is slow to answer).

#include "platform/secret_vault.h"

#include <QHash>

#include <chrono>

namespace tarvo::testing {

class MemorySecretVault : public SecretVault {
public:
    QCoro::Task<bool> available() override;
    QCoro::Task<bool> write(QString key, QString secret) override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> remove(QString key) override;

    bool running = true;
    bool refusesWrites = false;
    std::chrono::milliseconds writeDelay{0};
    QHash<QString, QString> items;
};

}  // namespace tarvo::testing
