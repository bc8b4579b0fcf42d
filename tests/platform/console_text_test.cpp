#include "platform/code_pages.h"
#include "platform/process_runner.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// A redirected Windows PowerShell writes the console's OEM code page; the same bytes mean
// different letters in each code page, and UTF-8 is read as UTF-8.
TEST(ConsoleText, BytesAreReadInTheirCodePage) {
    struct Case {
        QByteArray bytes;
        unsigned codePage;
        QString text;
    };
    const std::vector<Case> cases{
        {QByteArray("Cocina \xa5u\xa4oa"), 850, QStringLiteral("Cocina Ñuñoa")},
        {QByteArray("\xb5rea 1\xa7 N\xf8"), 850, QStringLiteral("Área 1º N°")},
        {QByteArray("\xb5rea 1\xa7 N\xf8"), 437, QStringLiteral("╡rea 1º N°")},
        {QStringLiteral("Cocina Ñuñoa").toUtf8(), 65001, QStringLiteral("Cocina Ñuñoa")},
        {QByteArray(), 850, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeConsoleText(c.bytes, c.codePage), c.text)
            << c.bytes.toHex().toStdString() << " in " << c.codePage;
    }

    const ProcessResult result =
        processResult(0, QByteArray("Cocina \xa5u\xa4oa"), QByteArray("fall\xa2"), 850);
    EXPECT_EQ(result.standardOutput, QStringLiteral("Cocina Ñuñoa"));
    EXPECT_EQ(result.standardError, QStringLiteral("falló"));
    EXPECT_EQ(result.standardOutputBytes, QByteArray("Cocina \xa5u\xa4oa"));
}

// Every byte of code page 850 decodes to a character that encodes back to the same byte.
TEST(ConsoleText, CodePage850RoundTrips) {
    for (int byte = 0; byte < 256; ++byte) {
        const char16_t unit =
            codepage::toUnicode(codepage::Table::cp850, static_cast<unsigned char>(byte));
        EXPECT_EQ(codepage::fromUnicode(codepage::Table::cp850, unit), byte) << byte;
    }
    EXPECT_EQ(codepage::fromUnicode(codepage::Table::cp850, u'€'), std::nullopt);
}

}  // namespace
}  // namespace tarvo
