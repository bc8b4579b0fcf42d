// The counter's hot paths over a catalogue of 100,000 products: one keystroke of the local
// filter, and a model reset with the first paint of the product list.

#include "retail/product_list_model.h"
#include "retail/product_list_view.h"
#include "retail/product_ordering.h"
#include "ui/product_image.h"
#include "ui/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

using namespace tarvo;

constexpr int kCatalogueSize = 100000;

// Builds kCatalogueSize products with ids from 1 upward. The name word comes from i % 12 and the
// brand from i % 97. For example, i=1 gives "Te 1 marca 1", barcode "7801000001" and price 600.
// Categories run from 0 to 19, and every 11th product is sold by weight.
std::vector<Product> catalogue() {
    static const char* const words[] = {"Cafe", "Te",   "Pan",      "Queso", "Jamon",  "Leche",
                                        "Jugo", "Agua", "Galletas", "Arroz", "Aceite", "Azucar"};
    std::vector<Product> products;
    products.reserve(kCatalogueSize);
    for (int i = 1; i <= kCatalogueSize; ++i) {
        Product p;
        p.id = i;
        p.name = QStringLiteral("%1 %2 marca %3")
                     .arg(QString::fromLatin1(words[i % 12]))
                     .arg(i)
                     .arg(i % 97);
        p.barcode = QStringLiteral("780%1").arg(1000000 + i);
        p.sku = QStringLiteral("SKU-%1").arg(i);
        p.price = 500 + (i % 50) * 100;
        p.categoryId = i % 20;
        p.categoryName = QStringLiteral("Categoria %1").arg(i % 20);
        p.isWeighted = i % 11 == 0;
        products.push_back(std::move(p));
    }
    return products;
}

// Reads the second field of /proc/self/statm, which is resident pages, and converts it to
// kilobytes using the page size. It returns 0 when the file cannot be opened or has fewer than two
// fields.
long residentKilobytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

void BM_LocalFilterKeystroke(benchmark::State& state) {
    const std::vector<Product> all = catalogue();
    const LocalCatalogue local(all, {});
    // Simulates typing a name letter by letter, then a name with a number, then a barcode prefix.
    const QStringList keystrokes = {QStringLiteral("q"),        QStringLiteral("qu"),
                                    QStringLiteral("que"),      QStringLiteral("ques"),
                                    QStringLiteral("queso 12"), QStringLiteral("7801099")};
    std::size_t matched = 0;
    int i = 0;
    for (auto _ : state) {
        // Cycles through the six queries in order, one per iteration.
        auto result = local.filter(std::nullopt, keystrokes[i++ % keystrokes.size()]);
        matched += result.size();
        benchmark::DoNotOptimize(result);
    }
    // The average number of products matched per keystroke over all iterations.
    state.counters["matched_per_key"] = double(matched) / double(state.iterations());
}
BENCHMARK(BM_LocalFilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_LocalFilterWithCategory(benchmark::State& state) {
    const std::vector<Product> all = catalogue();
    const LocalCatalogue local(all, {});
    // Filters by category 7 together with a text query on every iteration.
    for (auto _ : state) benchmark::DoNotOptimize(local.filter(7, QStringLiteral("cafe")));
}
BENCHMARK(BM_LocalFilterWithCategory)->Unit(benchmark::kMillisecond);

void BM_ProductListResetAndFirstPaint(benchmark::State& state) {
    QTemporaryDir pictures;
    ui::ProductPictureCache cache(pictures.path());
    const std::vector<Product> all = catalogue();
    // Argument 1 shows the list as a table and argument 0 in its default mode.
    const bool asTable = state.range(0) == 1;
    long extraKb = 0;
    for (auto _ : state) {
        // Creating, showing and laying out the view, and copying the catalogue, are untimed. Only
        // setProducts and the first grab are measured.
        state.PauseTiming();
        const long before = residentKilobytes();
        auto* model = new ProductListModel;
        auto* view = new ProductListView(model, cache);
        view->setAsTable(asTable);
        view->resize(860, 700);
        view->show();
        QApplication::processEvents();
        // A fresh copy each iteration keeps all intact and lets the model take the vector by move.
        std::vector<Product> copy = all;
        state.ResumeTiming();
        model->setProducts(std::move(copy));
        QPixmap frame = view->grab();  // the first paint of the reset list
        benchmark::DoNotOptimize(frame);
        state.PauseTiming();
        // Keeps the largest growth in resident memory seen in any iteration, measured before the
        // view and model are deleted.
        extraKb = std::max(extraKb, residentKilobytes() - before);
        delete view;
        delete model;
        state.ResumeTiming();
    }
    state.counters["extra_MB"] = double(extraKb) / 1024.0;
}
BENCHMARK(BM_ProductListResetAndFirstPaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("table")
    ->Unit(benchmark::kMillisecond);

void BM_LocalCatalogueBuild(benchmark::State& state) {
    const std::vector<Product> all = catalogue();
    for (auto _ : state) {
        // Constructing inside the loop times building the local catalogue from 100,000 products.
        LocalCatalogue local(all, {});
        benchmark::DoNotOptimize(local);
    }
}
BENCHMARK(BM_LocalCatalogueBuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The theme is applied before any benchmark runs, so paints use it.
    tarvo::ui::applyTheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
