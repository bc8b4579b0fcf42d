// Reading one catalogue page of 250 products into Product records: streamed straight from the
// reply text, as each page of the full catalogue load does, and through the whole JSON tree.
#include "backend/catalogue_page.h"
#include "backend/catalogue_records.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tarvo::Json;

// Builds one page of 250 products with nested category objects and string prices, and meta of page
// 1 of 4 out of 1000. Each benchmark calls it once, before its loop, so building and dumping the
// JSON is never timed.
std::string cataloguePage() {
    Json page = Json::object();
    Json data = Json::array();
    for (int i = 0; i < 250; ++i) {
        Json product = Json::object();
        product["id"] = 1000 + i;
        product["name"] =
            "Producto de prueba numero " + std::to_string(i) + " con descripcion larga";
        product["barcode"] = "78012345" + std::to_string(10000 + i);
        product["sku"] = "SKU-" + std::to_string(i);
        // The price is sent as text: product 3 gets "1020".
        product["price"] = std::to_string(990 + i * 10);
        product["tax_rate"] = 19;
        product["is_weighted"] = i % 10 == 0;
        product["weight_step_grams"] = 50;
        product["image_url"] =
            "https://cdn.example.cl/products/" + std::to_string(i) + "/imagen-principal.png";
        product["category_id"] = i % 8;
        product["category"] = {{"id", i % 8},
                               {"name", "Categoria " + std::to_string(i % 8)},
                               {"color", "#D71920"},
                               {"slug", "categoria-" + std::to_string(i % 8)}};
        product["stock_display"] = 12.5;
        product["unit"] = "unidad";
        product["created_at"] = "2024-05-01T13:45:07.000000Z";
        product["updated_at"] = "2024-05-02T10:00:00.000000Z";
        product["status"] = "active";
        data.push_back(std::move(product));
    }
    page["data"] = std::move(data);
    page["meta"] = {{"current_page", 1}, {"last_page", 4}, {"per_page", 250}, {"total", 1000}};
    return page.dump();
}

void readCataloguePage(benchmark::State& state) {
    // The page is wrapped as a 200 reply, as the streaming reader receives it, and json_kb reports
    // the size of the body being read.
    const tarvo::ApiReply reply{200, QByteArray::fromStdString(cataloguePage())};
    state.counters["json_kb"] = static_cast<double>(reply.body.size()) / 1024.0;
    for (auto _ : state) {
        // Both paths pass 19.0 as the tax rate, so each builds the same Product records and only
        // the way the text is read differs.
        const auto page = tarvo::detail::readCataloguePage(reply, 19.0);
        benchmark::DoNotOptimize(page.products.data());
    }
}
BENCHMARK(readCataloguePage)->Unit(benchmark::kMillisecond);

// The same page through the JSON tree.
void readCataloguePageThroughTree(benchmark::State& state) {
    const std::string text = cataloguePage();
    state.counters["json_kb"] = static_cast<double>(text.size()) / 1024.0;
    for (auto _ : state) {
        // Each round parses the whole text into a tree and then builds the records, skipping any
        // element that is not an object.
        const Json reply = Json::parse(text);
        std::vector<tarvo::Product> products;
        products.reserve(250);
        for (const Json& element : reply["data"]) {
            if (element.is_object()) products.push_back(tarvo::Product::fromJson(element, 19.0));
        }
        benchmark::DoNotOptimize(products.data());
    }
}
BENCHMARK(readCataloguePageThroughTree)->Unit(benchmark::kMillisecond);

// The records alone, from an already parsed page.
void readProductsFromParsedPage(benchmark::State& state) {
    // The page is parsed once, outside the loop, so only Product::fromJson is timed. Without the
    // object check, this figure is the record-building share of the previous benchmark.
    const Json reply = Json::parse(cataloguePage());
    for (auto _ : state) {
        std::vector<tarvo::Product> products;
        products.reserve(250);
        for (const Json& element : reply["data"])
            products.push_back(tarvo::Product::fromJson(element, 19.0));
        benchmark::DoNotOptimize(products.data());
    }
}
BENCHMARK(readProductsFromParsedPage)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's own main runs these: no Qt application object is created, and none of the readers
// above needs one.
BENCHMARK_MAIN();
