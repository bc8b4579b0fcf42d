#include "platform/secret_vault.h"

#include "platform/platform_log.h"

namespace tarvo {

#ifdef TARVO_HAVE_QTKEYCHAIN
std::shared_ptr<SecretVault> makeSecretServiceVault();  // secret_vault_keychain.cpp
#endif

std::shared_ptr<SecretVault> desktopSecretVault() {
#ifdef TARVO_HAVE_QTKEYCHAIN
    return makeSecretServiceVault();
#else
#ifndef _WIN32
    qCInfo(platformLog) << "secrets: this build has no Secret Service support; the session "
                           "token stays in the owner-only preferences file";
#endif
    return nullptr;
#endif
}

}  // namespace tarvo
