/*
 * Checks that the streaming catalogue page reader, readCataloguePage, gives the same result as the
 * tree reader, readCataloguePageTree, for every body it is fed. Each body is wrapped in an
 * ApiReply and read by both readers with the same second argument, 12.5. Each result becomes an
 * Outcome, either a page or a failure text, and the two Outcomes are compared field by field. The
 * first test covers product records of many shapes, each alone and then all in one page. The
 * second covers paging facts, HTTP statuses and bodies that are not valid JSON.
 */
#include "backend/catalogue_page.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::detail {
namespace {

// What reading a page gave: the page, or the failure with its kind, message and status.
struct Outcome {
    // Set only when the read returned; failure is then left empty.
    std::optional<CataloguePage> page;
    // Kind, message and status joined in one text, so comparing two outcomes compares all three at
    // once.
    std::string failure;
};

// Read is any callable returning a CataloguePage. Only ApiException and JsonShapeError become
// outcomes; any other exception leaves the test and fails it.
template <typename Read>
Outcome outcomeOf(Read read) {
    try {
        // The empty braces leave failure empty on success.
        return {read(), {}};
    } catch (const ApiException& error) {
        // A missing status prints as -1, so a reply without a status and one with a status never
        // give the same text. For example, message "X" with status 500 gives "ApiException X 500".
        return {std::nullopt, "ApiException " + error.message().toStdString() + " " +
                                  std::to_string(error.statusCode().value_or(-1))};
    } catch (const JsonShapeError& error) {
        return {std::nullopt, "JsonShapeError " + error.message().toStdString()};
    }
}

// Compares the failure texts first, then whether a page exists, and compares page fields only when
// both readers produced one.
void expectSameAsTheTreeReader(const ApiReply& reply, const std::string& name) {
    const Outcome streamed = outcomeOf([&] { return readCataloguePage(reply, 12.5); });
    const Outcome tree = outcomeOf([&] { return readCataloguePageTree(reply, 12.5); });
    EXPECT_EQ(streamed.failure, tree.failure) << name;
    // ASSERT rather than EXPECT, so a mismatch stops here before a missing page is dereferenced.
    ASSERT_EQ(streamed.page.has_value(), tree.page.has_value()) << name;
    // Both readers failed and their texts were already compared, so there is nothing more to
    // check.
    if (!tree.page) return;
    EXPECT_EQ(streamed.page->products, tree.page->products) << name;
    EXPECT_EQ(streamed.page->hasMeta, tree.page->hasMeta) << name;
    EXPECT_EQ(streamed.page->currentPage, tree.page->currentPage) << name;
    EXPECT_EQ(streamed.page->lastPage, tree.page->lastPage) << name;
    EXPECT_EQ(streamed.page->total, tree.page->total) << name;
}

// Status defaults to 200, so only the cases that test other statuses pass one.
ApiReply reply(const std::string& body, int status = 200) {
    return ApiReply{status, QByteArray::fromStdString(body)};
}

// Every product shape the record readers are tested with, and the odd ones a server may send.
TEST(CataloguePageTest, StreamingGivesTheSameRecordsAsTheTreeReader) {
    // Quoted numbers, null and missing fields, an id too large for a signed 64-bit integer, a
    // price of 1e400, nested values where text is expected, escaped Unicode and duplicate keys.
    const char* products[] = {
        R"({"id":"12","name":"Cafe de grano","barcode":7801234567890,"sku":null,"price":"8990",)"
        R"("is_weighted":true,"weight_step_grams":250,"image_url":"http://x/p.png","category_id":null,)"
        R"("category":{"id":3,"name":"Bebidas"},"stock_display":"4.5"})",
        R"({"is_weighted":1,"tax_rate":"x","category_id":5})",
        R"({"id":12,"name":"Cafe de grano","barcode":"7801234567890","sku":null,"price":8990.0,)"
        R"("tax_rate":12.0,"is_weighted":true,"weight_step_grams":250,"image_url":"http://x/p.png",)"
        R"("category_id":3,"category":{"id":3,"name":"Bebidas"},"stock_display":4.5})",
        R"({})",
        R"({"id":1.9,"price":-0.0,"tax_rate":null,"weight_step_grams":"25","stock_display":null})",
        R"({"id":18446744073709551615,"price":1e400,"tax_rate":"19.0","is_weighted":"true"})",
        R"({"name":{"es":"Pan","en":"Bread"},"sku":[1,[2,{"a":null}]],"barcode":false})",
        R"({"name":"Pi\u00f1a \"colada\" \ud83c\udf79","barcode":"78 01/\u00f1"})",
        R"({"id":1,"id":2,"name":"primero","name":"segundo","category":null})",
        R"({"category":{"id":"7","name":null,"parent":{"id":1,"tags":[1,2]}},"category_id":null})",
        R"({"category":{},"category_id":"9"})",
        R"({"description":{"long":[{"x":[[]]}]},"created_at":"2026-01-01","variants":[{"id":9}],"id":4})",
    };
    // Used only to name a failing product in the test output.
    int index = 0;
    for (const char* product : products) {
        const std::string name = "product " + std::to_string(index++);
        // Each product is read alone, wrapped as {"data":[product]}, so a mismatch points to the
        // one product that caused it.
        expectSameAsTheTreeReader(reply(std::string(R"({"data":[)") + product + "]}"), name);
    }
    // All products in one data array, with a success field ahead of it.
    std::string all = R"({"success":true,"data":[)";
    for (const char* product : products) all += std::string(product) + ",";
    // The loop leaves a trailing comma, which the tail continues. The tail adds a number, a text,
    // a null, a nested list and a last object, closes the array, and adds a meta whose last_page
    // is text.
    all +=
        R"(7,"x",null,[{"id":1}],{"id":99}],"meta":{"current_page":2,"last_page":"40","total":9990}})";
    expectSameAsTheTreeReader(reply(all), "every shape in one page");
}

// Each case pairs a body with its HTTP status, so failures that come from the status are compared
// as well as failures that come from the body.
TEST(CataloguePageTest, PagingFactsAndFailuresMatchTheTreeReader) {
    const struct {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"meta before data", R"({"meta":{"current_page":1,"last_page":3},"data":[{"id":1}]})", 200},
        {"last_page 3.0 is none", R"({"data":[],"meta":{"current_page":"1","last_page":3.0}})",
         200},
        {"meta not an object", R"({"data":[{"id":1}],"meta":[1,2]})", 200},
        {"meta twice, the last counts",
         R"({"meta":{"last_page":9},"data":[],"meta":{"last_page":2,"total":"500"}})", 200},
        {"meta without current_page", R"({"data":[],"meta":{"last_page":"3","current_page":null}})",
         200},
        {"data null", R"({"data":null,"meta":{"last_page":1}})", 200},
        {"no data", R"({"meta":{"last_page":1}})", 200},
        {"data twice", R"({"data":[{"id":1}],"data":[{"id":2}]})", 200},
        {"data an object", R"({"data":{"id":1}})", 200},
        {"data a text", R"({"data":"x"})", 200},
        {"category a text", R"({"data":[{"id":1},{"category":"Bebidas"}]})", 200},
        {"success false after data",
         R"({"data":[{"category":"x"}],"success":false,"message":"Sin permiso"})", 200},
        {"success as text false", R"({"success":"false","data":[{"id":3}]})", 200},
        {"server error", R"({"message":"Error interno","data":[{"id":1}]})", 500},
        {"redirect", R"({"message":"Movido"})", 302},
        {"HTML page", "<html>502</html>", 200},
        {"broken JSON", R"({"data":[{"id":1})", 200},
        {"trailing text", R"({"data":[]} x)", 200},
        {"list instead of object", R"([{"id":1}])", 200},
        {"empty body", "", 200},
        {"malformed UTF-8", "{\"data\":[{\"name\":\"\xC3\x28\"}]}", 200},
    };
    // Every case goes through the same comparison, with the reply built from the case's body and
    // status.
    for (const auto& c : cases) expectSameAsTheTreeReader(reply(c.body, c.status), c.name);
}

}  // namespace
}  // namespace tarvo::detail
