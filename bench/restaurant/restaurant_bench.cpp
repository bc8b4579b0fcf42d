// A floor of 200 tables and an order of 150 lines: how long a model update and a full paint of
// the visible tiles and lines take, as the screen does on every change of its state.

#include "restaurant/restaurant_order_lines_model.h"
#include "restaurant/restaurant_tables_model.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QPixmap>

namespace {

using namespace tarvo;

// Builds count tables whose occupancy depends on round: table i is occupied when (i + round) is
// even. With round 1, table 1 (i=0) is free and table 2 is occupied; round 2 swaps every table.
// Every third table (i % 3 == 0) is in the Terraza zone and the rest in the Salon, and capacities
// cycle from 2 to 7.
std::vector<RestaurantTable> floorOf(int count, int round) {
    std::vector<RestaurantTable> tables;
    for (int i = 0; i < count; ++i) {
        RestaurantTable table;
        table.id = i + 1;
        table.name = QStringLiteral("Mesa %1").arg(i + 1);
        table.zone = i % 3 ? QStringLiteral("Salon") : QStringLiteral("Terraza");
        table.capacity = 2 + i % 6;
        table.isOccupied = (i + round) % 2 == 0;
        if (table.isOccupied) {
            TableOrder order;
            // The total grows with round, so an occupied tile's figures also differ between
            // rounds.
            order.total = 1000.0 * (i + round);
            table.activeOrder = order;
        }
        tables.push_back(table);
    }
    return tables;
}

std::vector<TableOrderItem> orderOf(int count, int round) {
    std::vector<TableOrderItem> items;
    for (int i = 0; i < count; ++i) {
        TableOrderItem item;
        item.id = i + 1;
        item.productId = i + 100;
        item.productName = QStringLiteral("Plato de la casa %1").arg(i);
        item.quantity = 1 + (i + round) % 4;
        item.quantityDisplay = QString::number(item.quantity);
        item.unitPrice = 4500;
        item.lineTotal = item.unitPrice * item.quantity;
        items.push_back(item);
    }
    return items;
}

// Times one model update plus one render of the grid, with data that differs from the previous
// iteration, so the update always changes something.
void tablesGridUpdateAndPaint(benchmark::State& state) {
    RestaurantTablesModel model;
    RestaurantTableGridView view;
    view.setModel(&model);
    // The delegate is parented to the view, so it is deleted with it.
    view.setItemDelegate(new RestaurantTableTileDelegate(&view));
    // The fixed size fixes how many tiles fall inside the rendered area.
    view.resize(352, 760);
    view.show();
    QPixmap target(view.size());
    int round = 0;
    for (auto _ : state) {
        // The pre-increment starts at round 1 and gives every iteration a new floor.
        model.setTables(floorOf(200, ++round), 5);
        view.render(&target);
        // Runs the events queued by the reset and the render inside the timed iteration.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(tablesGridUpdateAndPaint)->Unit(benchmark::kMillisecond);

void orderLinesUpdateAndPaint(benchmark::State& state) {
    RestaurantOrderLinesModel model;
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(new RestaurantOrderLineDelegate(false, &view));
    view.resize(620, 560);
    view.show();
    QPixmap target(view.size());
    int round = 0;
    for (auto _ : state) {
        model.setItems(orderOf(150, ++round));
        view.render(&target);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(orderLinesUpdateAndPaint)->Unit(benchmark::kMillisecond);

// The order is loaded once before the loop, so only scrolling and painting are timed.
void orderLinesScrollPaint(benchmark::State& state) {
    RestaurantOrderLinesModel model;
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(new RestaurantOrderLineDelegate(false, &view));
    view.resize(620, 560);
    view.show();
    model.setItems(orderOf(150, 1));
    QPixmap target(view.size());
    int row = 0;
    for (auto _ : state) {
        // Steps of 7 modulo 150 visit all 150 rows before repeating, because 7 and 150 share no
        // factor.
        row = (row + 7) % 150;
        view.scrollTo(model.index(row, 0));
        view.render(&target);
    }
}
BENCHMARK(orderLinesScrollPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, so that no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
