#pragma once

// The Secret Service vault is a module of its own (tarvo_secret_service in the data folder): it
// brings qtkeychain and Qt D-Bus, which only the session token needs, and is loaded when a
// secret is first stored or read (see AppModule). This is what the module's root object offers.

#include "platform/secret_vault.h"

#include <QtPlugin>

#include <memory>

namespace tarvo {

class SecretVaultModule {
public:
    virtual ~SecretVaultModule() = default;
    // A new vault of this desktop's Secret Service.
    virtual std::shared_ptr<SecretVault> createVault() = 0;
};

}  // namespace tarvo

#define TARVO_SECRET_VAULT_MODULE_IID "cl.tarvopos.SecretVaultModule/1"
Q_DECLARE_INTERFACE(tarvo::SecretVaultModule, TARVO_SECRET_VAULT_MODULE_IID)
