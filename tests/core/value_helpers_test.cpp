/*
 * Pins down the forgiving readers and formatters applied to JSON values and typed input: number
 * and boolean coercion, grouped money text, digit-only parsing, identifier clean-up, random client
 * UUIDs, e-mail screening, initials, blank fallbacks and short date labels. Most tests run a table
 * of cases and stream the failing input into the message.
 */
#include "core/value_helpers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace tarvo {
namespace {

Json parsed(const char* text) {
    return Json::parse(text);
}

// Numbers round half away from zero, so 2.5 gives 3 and -2.5 gives -3. Text must be a signed whole
// numeral after trimming, so "12.5", "12,5" and a numeral past 64 bits give no value.
TEST(AsIntTest, ReadsIntegersRoundedNumbersAndNumerals) {
    const struct {
        const char* json;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"7", 7},
        {"-7", -7},
        {"2.5", 3},
        {"-2.5", -3},
        {"2.4", 2},
        {"\" 42 \"", 42},
        {"\"+5\"", 5},
        {"\"-12\"", -12},
        {"\"12.5\"", {}},
        {"\"12,5\"", {}},
        {"\"\"", {}},
        {"\"abc\"", {}},
        {"true", {}},
        {"null", {}},
        {"[1]", {}},
        {"{}", {}},
        {"\"99999999999999999999\"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(asInt(parsed(c.json)), c.expected) << c.json;
}

// Where nothing can be read, asDouble yields 0.0 and asNullableDouble yields no value. Exponent
// and leading-dot texts are read, but a decimal comma is not.
TEST(AsDoubleTest, ReadsNumbersAndDecimalTexts) {
    const struct {
        const char* json;
        double asDoubleValue;
        std::optional<double> nullable;
    } cases[] = {
        {"3", 3.0, 3.0},
        {"1.25", 1.25, 1.25},
        {"\" 19.5 \"", 19.5, 19.5},
        {"\"1e3\"", 1000.0, 1000.0},
        {"\"-.5\"", -0.5, -0.5},
        {"\"19,5\"", 0.0, {}},
        {"\"\"", 0.0, {}},
        {"null", 0.0, {}},
        {"false", 0.0, {}},
        {"[]", 0.0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(asDouble(parsed(c.json)), c.asDoubleValue) << c.json;
        EXPECT_EQ(asNullableDouble(parsed(c.json)), c.nullable) << c.json;
    }
}

// Non-zero numbers are true and zero is false, and text matches case-insensitively after trimming.
// Unknown text, null and lists return the fallback, which is why one text appears with both
// fallbacks.
TEST(ParseBoolTest, AcceptsSeveralSpellings) {
    const struct {
        const char* json;
        bool fallback;
        bool expected;
    } cases[] = {
        {"true", false, true},
        {"false", true, false},
        {"1", false, true},
        {"0.0", true, false},
        {"-2", false, true},
        {"\"SI\"", false, true},
        {"\" yes \"", false, true},
        {"\"on\"", false, true},
        {"\"Off\"", true, false},
        {"\"no\"", true, false},
        {"\"s\xC3\xAD\"", false, false},
        {"\"s\xC3\xAD\"", true, true},
        {"null", true, true},
        {"null", false, false},
        {"\"maybe\"", true, true},
        {"[]", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseBool(parsed(c.json), c.fallback), c.expected) << c.json << c.fallback;
}

TEST(FormatClpTest, RoundsAndGroupsThousands) {
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {0, "$0"},          {999, "$999"},
        {1000, "$1.000"},   {1234567, "$1.234.567"},
        {1499.5, "$1.500"}, {-2500, "-$2.500"},
        {-0.4, "$0"},       {-0.5, "-$1"},
        {995.667, "$996"},  {100000000, "$100.000.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatClp(c.amount), QString::fromLatin1(c.text)) << c.amount;
}

// Every non-digit is dropped, so "12,50" reads as 1250 and "-500" as 500. Input with no digit at
// all gives no value.
TEST(ParseClpInputTest, KeepsOnlyDigits) {
    EXPECT_EQ(parseClpInput("$1.234"), 1234.0);
    EXPECT_EQ(parseClpInput("12,50"), 1250.0);
    EXPECT_EQ(parseClpInput("-500"), 500.0);
    EXPECT_EQ(parseClpInput("0"), 0.0);
    EXPECT_EQ(parseClpInput(""), std::nullopt);
    EXPECT_EQ(parseClpInput("$"), std::nullopt);
}

// Dots and all whitespace, tabs and newlines included, are removed. The hyphen stays and the
// letter is upper-cased.
TEST(NormalizeRutTest, RemovesDotsAndBlanksAndUpperCases) {
    EXPECT_EQ(normalizeRut("12.345.678-k"), "12345678-K");
    EXPECT_EQ(normalizeRut("  76 543 210-9 "), "76543210-9");
    EXPECT_EQ(normalizeRut("\t1.1-k\n"), "11-K");
    EXPECT_EQ(normalizeRut(""), "");
}

// Besides matching the layout, 2000 draws must all differ and together show every variant digit at
// index 19 and every hex digit at index 0. A fair generator misses a digit with odds near
// 16·(15/16)^2000.
TEST(ClientUuidTest, HasVersionFourLayoutAndVariesOverManyDraws) {
    static const QRegularExpression layout(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    QSet<QChar> variants;
    QSet<QChar> firstDigits;
    for (int i = 0; i < 2000; ++i) {
        const QString uuid = createClientUuid();
        ASSERT_EQ(uuid.size(), 36);
        ASSERT_TRUE(layout.match(uuid).hasMatch()) << uuid.toStdString();
        seen.insert(uuid);
        variants.insert(uuid.at(19));
        firstDigits.insert(uuid.at(0));
    }
    EXPECT_EQ(seen.size(), 2000);
    EXPECT_EQ(variants.size(), 4);      // 8, 9, a and b all occur
    EXPECT_EQ(firstDigits.size(), 16);  // every hexadecimal digit occurs
}

// After trimming, the text needs exactly one "@", no inner blank, and a dot after it with text on
// both sides.
TEST(LooksLikeEmailTest, NeedsOneAtAndADotAfterIt) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"ana@cafe.cl", true}, {" ana@cafe.cl ", true}, {"ana@cafe", false},
        {"anacafe.cl", false}, {"ana@@cafe.cl", false}, {"an a@cafe.cl", false},
        {"ana@cafe.", false},  {"ana@.cl", false},      {"a@b.c.d", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeEmail(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// At most the first two words, split on any run of whitespace, give an upper-cased letter; a blank
// name gives "P".
TEST(InitialsTest, TakesFirstLettersOfTwoWords) {
    EXPECT_EQ(initials("juan perez soto"), "JP");
    EXPECT_EQ(initials("ana"), "A");
    EXPECT_EQ(initials("   "), "P");
    EXPECT_EQ(initials(""), "P");
    EXPECT_EQ(initials("  maria \t  jose "), "MJ");
}

TEST(IfBlankTest, FallsBackOnlyForBlankText) {
    EXPECT_EQ(ifBlank("  ", "Sin cliente"), "Sin cliente");
    EXPECT_EQ(ifBlank("", "Sin cliente"), "Sin cliente");
    EXPECT_EQ(ifBlank(" Ana ", "Sin cliente"), " Ana ");
}

// The day, month, two-digit year and 24-hour time come from the value's own fields, so the UTC
// value is not shifted to local time.
TEST(ShortLabelTest, UsesTheDateTimesOwnFields) {
    EXPECT_EQ(shortLabel(QDateTime(QDate(2024, 3, 5), QTime(9, 7))), "05/03/24 09:07");
    EXPECT_EQ(shortLabel(QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::UTC)), "31/12/26 23:59");
}

}  // namespace
}  // namespace tarvo
