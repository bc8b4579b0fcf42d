#include "platform/secret_vault.h"

#include "support/private_secret_service.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#ifdef TARVO_TEST_SECRET_SERVICE_MODULE
#include <QtPlugin>
// The Secret Service module's code is linked in: the vault finds it without its file.
Q_IMPORT_PLUGIN(SecretServiceModule)
#endif

namespace tarvo {
namespace {

using testing::awaitTask;

// The desktop vault against a real Secret Service (GNOME Keyring on a bus of the test's own).
// This is the only test of this program that talks D-Bus: the bus address is set before anything
// in the process connects to a session bus. Skipped, with the reason, where the build has no
// qtkeychain or the daemons cannot be started.
TEST(SecretVaultTest, KeepsSecretsInARunningSecretServiceAndNoneWithoutOne) {
    if (!desktopSecretVault()) GTEST_SKIP() << "this build has no Secret Service support";
    testing::PrivateSecretService service;
    QString reason;
    if (!service.startBus(&reason)) GTEST_SKIP() << reason.toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", service.busAddress().toUtf8());

    // A bus with no Secret Service on it: secrets stay where they were.
    const std::shared_ptr<SecretVault> before = desktopSecretVault();
    EXPECT_FALSE(awaitTask(before->available()));

    if (!service.startKeyring(&reason)) GTEST_SKIP() << reason.toStdString();
    const std::shared_ptr<SecretVault> vault = desktopSecretVault();
    ASSERT_TRUE(awaitTask(vault->available()));
    // Asked once: the answer stands for this vault (and so the logged choice).
    EXPECT_FALSE(awaitTask(before->available()));

    const QString key = QStringLiteral("session-token-prueba");
    const QString secret = QStringLiteral("12|AbCdEf~ghi");
    EXPECT_EQ(awaitTask(vault->read(key)), std::nullopt);
    ASSERT_TRUE(awaitTask(vault->write(key, secret)));
    EXPECT_EQ(awaitTask(vault->read(key)), secret);
    // A second vault of the same desktop (the next start of the POS) finds it.
    EXPECT_EQ(awaitTask(desktopSecretVault()->read(key)), secret);
    ASSERT_TRUE(awaitTask(vault->write(key, QStringLiteral("otro"))));
    EXPECT_EQ(awaitTask(vault->read(key)), QStringLiteral("otro"));
    EXPECT_TRUE(awaitTask(vault->remove(key)));
    EXPECT_EQ(awaitTask(vault->read(key)), std::nullopt);
    EXPECT_TRUE(awaitTask(vault->remove(key)));  // already gone
}

}  // namespace
}  // namespace tarvo
