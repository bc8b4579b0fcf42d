/*
 * Checks the Base64 helpers of the stored secret form against Qt's own encoder in both directions,
 * checks that damaged text is refused, and, outside Windows, checks that protecting or
 * unprotecting a secret returns it unchanged.
 */
#include "platform/secret_stored_form.h"
#include "platform/secret_protection.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The Base64 of the Windows stored form must read back what Qt (and earlier versions) wrote.
TEST(SecretStoredForm, Base64MatchesQtAndRefusesDamage) {
    std::string bytes;
    // One byte is added per round, so every length from 0 to 39 is compared, which covers all
    // three remainders modulo 3 that decide padding.
    for (int length = 0; length < 40; ++length) {
        const QByteArray qt = QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64();
        EXPECT_EQ(secretform::toBase64(bytes), qt.toStdString()) << length;
        EXPECT_EQ(secretform::fromBase64(qt.toStdString()), bytes) << length;
        bytes.push_back(static_cast<char>(length * 37 + 200));
    }
    // Each damaged input breaks one rule: a length that is not a multiple of four, padding inside
    // or before the data, too much padding, or a character outside the alphabet.
    for (const char* damaged : {"abc", "ab=c", "a===", "ab$d", "ab==cdef", "=abc"})
        EXPECT_EQ(secretform::fromBase64(damaged), std::nullopt) << damaged;
}

#ifndef _WIN32
TEST(SecretStoredForm, KeptAsItIsOutsideWindows) {
    EXPECT_EQ(protectSecret(QStringLiteral("tok-ñ-8f2c")), QStringLiteral("tok-ñ-8f2c"));
    EXPECT_EQ(unprotectSecret(QStringLiteral("tok-ñ-8f2c")), QStringLiteral("tok-ñ-8f2c"));
}
#endif

}  // namespace
}  // namespace tarvo
