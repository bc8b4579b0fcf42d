/*
 * Checks how JSON values turn into display text and how one key of a parsed object is read when it
 * is absent, null or of the wrong kind. Each check parses a literal or a table of cases and
 * compares the helper's result with the expected text or value.
 */
#include "core/json_value.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Whole doubles keep a trailing ".0". Plain notation runs up to 1e20 and down to 0.001, while 1e21
// and 1e-7 switch to exponent form. 0.1 + 0.2 keeps all 17 significant digits, so the text reads
// back as the same double.
TEST(FormatRealTest, WritesShortestFormWithADecimal) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2.0"},
        {1.5, "1.5"},
        {-0.25, "-0.25"},
        {0.0, "0.0"},
        {0.001, "0.001"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000.0"},
        {123456.789, "123456.789"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1000.0000000000001, "1000.0000000000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatReal(c.value), QString::fromLatin1(c.text)) << c.text;
}

// Strings come out unquoted. The double 3.0 keeps its decimal, so it differs from the integer 42.
// A list is written as compact JSON with no spaces.
TEST(TextFormTest, EachKindHasItsText) {
    const Json value =
        Json::parse(R"({"s":"Mesa 1","i":42,"f":3.0,"b":false,"n":null,"l":[1,"a"]})");
    EXPECT_EQ(textForm(value["s"]), "Mesa 1");
    EXPECT_EQ(textForm(value["i"]), "42");
    EXPECT_EQ(textForm(value["f"]), "3.0");
    EXPECT_EQ(textForm(value["b"]), "false");
    EXPECT_EQ(textForm(value["n"]), "null");
    EXPECT_EQ(textForm(value["l"]), R"([1,"a"])");
}

// A null member acts like an absent one: text falls back and objectAt yields an empty object. A
// member of the wrong kind raises JsonShapeError.
TEST(JsonAccessTest, MissingAndNullFallBackWrongKindsRaise) {
    const Json value = Json::parse(R"({"name":null,"obj":{"a":1},"list":[1],"text":"x"})");
    EXPECT_EQ(textOr(value, "name", "Producto"), "Producto");
    EXPECT_EQ(optionalText(value, "missing"), std::nullopt);
    EXPECT_EQ(optionalText(value, "text"), QString("x"));
    EXPECT_TRUE(objectAt(value, "name").empty());
    EXPECT_EQ(objectAt(value, "obj")["a"], 1);
    EXPECT_EQ(listAt(value, "list").size(), 1u);
    EXPECT_THROW(objectAt(value, "list"), JsonShapeError);
    EXPECT_THROW(listAt(value, "obj"), JsonShapeError);
    EXPECT_THROW(requireObjectOrNull(value, "text"), JsonShapeError);
    EXPECT_NO_THROW(requireListOrNull(value, "name"));
    // Reading a non-object never fails.
    EXPECT_EQ(textOr(Json::array(), "name", "x"), "x");
}

}  // namespace
}  // namespace tarvo
