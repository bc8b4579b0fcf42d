#include "platform/secret_vault.h"

#include "platform/platform_log.h"

#ifdef TARVO_HAVE_QTKEYCHAIN
#include "platform/app_module.h"
#include "platform/secret_vault_module.h"

#include <qcoro/qcorothread.h>
#include <QThread>

#include <atomic>
#endif

namespace tarvo {

#ifdef TARVO_HAVE_QTKEYCHAIN

namespace {

AppModule& secretServiceModule() {
    static AppModule module(QStringLiteral(TARVO_SECRET_VAULT_MODULE_IID),
                            QStringLiteral(TARVO_SECRET_SERVICE_MODULE_FILE));
    return module;
}

// The Secret Service vault, loaded from its module on first use: the module is loaded on a
// worker thread, as the first question to the Secret Service is asked there; the vault it makes
// then answers every operation. A module that cannot be loaded is a machine without a Secret
// Service: secrets stay in the preferences file.
class ModuleSecretVault final : public SecretVault {
public:
    QCoro::Task<bool> available() override {
        auto loading = vault();
        const std::shared_ptr<SecretVault> loaded = co_await std::move(loading);
        if (!loaded) co_return false;
        auto asking = loaded->available();
        co_return co_await std::move(asking);
    }

    QCoro::Task<bool> write(QString key, QString secret) override {
        auto loading = vault();
        const std::shared_ptr<SecretVault> loaded = co_await std::move(loading);
        if (!loaded) co_return false;
        auto writing = loaded->write(std::move(key), std::move(secret));
        co_return co_await std::move(writing);
    }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto loading = vault();
        const std::shared_ptr<SecretVault> loaded = co_await std::move(loading);
        if (!loaded) co_return std::nullopt;
        auto reading = loaded->read(std::move(key));
        co_return co_await std::move(reading);
    }

    QCoro::Task<bool> remove(QString key) override {
        auto loading = vault();
        const std::shared_ptr<SecretVault> loaded = co_await std::move(loading);
        if (!loaded) co_return false;
        auto removing = loaded->remove(std::move(key));
        co_return co_await std::move(removing);
    }

private:
    // The module's vault; none when the module cannot be loaded.
    QCoro::Task<std::shared_ptr<SecretVault>> vault() {
        // Kept alive by the coroutine: the caller may drop its reference while it waits.
        const auto self = std::static_pointer_cast<ModuleSecretVault>(shared_from_this());
        if (!_loaded) {
            auto ready = std::make_shared<std::atomic<bool>>(false);
            QThread* worker = QThread::create([ready] { *ready = secretServiceModule().load(); });
            worker->start();
            auto ended = qCoro(worker).waitForFinished();
            co_await std::move(ended);
            worker->wait();
            delete worker;
            SecretVaultModule* module =
                ready->load() ? secretServiceModule().instance<SecretVaultModule>() : nullptr;
            if (module == nullptr) {
                if (!_reported) {
                    _reported = true;
                    qCWarning(platformLog).noquote()
                        << "secrets: the Secret Service module is not usable ("
                        << secretServiceModule().errorString()
                        << "); the session token stays in the owner-only preferences file";
                }
                co_return std::shared_ptr<SecretVault>();
            }
            // Made on this (the UI) thread, where the keychain's jobs then live.
            if (!_loaded) _loaded = module->createVault();
        }
        // A copy: QCoro moves from what co_return is given.
        std::shared_ptr<SecretVault> result = _loaded;
        co_return result;
    }

    std::shared_ptr<SecretVault> _loaded;
    bool _reported = false;
};

}  // namespace

#endif

std::shared_ptr<SecretVault> desktopSecretVault() {
#ifdef TARVO_HAVE_QTKEYCHAIN
    return std::make_shared<ModuleSecretVault>();
#else
#ifndef _WIN32
    qCInfo(platformLog) << "secrets: this build has no Secret Service support; the session "
                           "token stays in the owner-only preferences file";
#endif
    return nullptr;
#endif
}

}  // namespace tarvo
