#include "platform/app_module.h"
#include "platform/secret_vault_module.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace tarvo {
namespace {

TEST(AppModuleTest, AMissingModuleIsReportedOnceAndGivesNothing) {
    AppModule module(QStringLiteral("cl.tarvopos.NoSuchModule/1"),
                     QStringLiteral("tarvo_no_such_module.so"));
    EXPECT_EQ(QFileInfo(module.filePath()).fileName(), QStringLiteral("tarvo_no_such_module.so"));
    EXPECT_EQ(QFileInfo(module.filePath()).dir().dirName(), QStringLiteral("data"));
    EXPECT_FALSE(module.load());
    const QString error = module.errorString();
    EXPECT_FALSE(error.isEmpty());
    // Tried once: the outcome stands.
    EXPECT_FALSE(module.load());
    EXPECT_EQ(module.instance<SecretVaultModule>(), nullptr);
    EXPECT_EQ(module.errorString(), error);
}

#ifdef TARVO_TEST_SECRET_SERVICE_MODULE
// This program links the Secret Service module in (see secret_vault_test.cpp): it is found by
// its interface, whatever file name is asked for, and its root object is made once.
TEST(AppModuleTest, ALinkedInModuleIsFoundWithoutItsFile) {
    AppModule module(QStringLiteral(TARVO_SECRET_VAULT_MODULE_IID),
                     QStringLiteral("tarvo_no_such_file.so"));
    ASSERT_TRUE(module.load());
    auto* root = module.instance<SecretVaultModule>();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(module.instance<SecretVaultModule>(), root);
    EXPECT_NE(root->createVault(), nullptr);
    EXPECT_TRUE(module.errorString().isEmpty());
}
#endif

}  // namespace
}  // namespace tarvo
