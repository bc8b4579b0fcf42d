// Kitchen tickets without a server: what a ticket holds after each kind of change to an order,
// the printed stream parsed back, and the record of what was sent kept in the preferences store.

#include "restaurant/kitchen_ticket.h"
#include "restaurant/kitchen_ticket_memory.h"
#include "support/escpos_decoder.h"
#include "support/memory_key_value_store.h"

#include <gtest/gtest.h>

#include <cctype>
#include <tuple>

namespace tarvo::testing {
namespace {

SentKitchenLine line(std::int64_t id, const char* name, double quantity, bool weighted = false) {
    return SentKitchenLine{id, QString::fromUtf8(name), quantity, weighted};
}

KitchenTicketLine printed(const char* name, double quantity, bool weighted = false) {
    return KitchenTicketLine{QString::fromUtf8(name), quantity, weighted};
}

struct DiffCase {
    const char* what;
    std::vector<SentKitchenLine> sent;
    std::vector<SentKitchenLine> current;
    std::vector<KitchenTicketLine> added;
    std::vector<KitchenTicketLine> cancelled;
};

class KitchenTicketDiffTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(KitchenTicketDiffTest, HoldsOnlyWhatChangedSinceTheLastTicket) {
    const DiffCase& c = GetParam();
    const KitchenTicket ticket = kitchenTicketDiff(c.sent, c.current);
    EXPECT_EQ(ticket.added, c.added);
    EXPECT_EQ(ticket.cancelled, c.cancelled);
    EXPECT_EQ(ticket.empty(), c.added.empty() && c.cancelled.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, KitchenTicketDiffTest,
    ::testing::Values(DiffCase{"first ticket",
                               {},
                               {line(1, "Lomo", 2), line(2, "Cafe", 1)},
                               {printed("Lomo", 2), printed("Cafe", 1)},
                               {}},
                      DiffCase{"nothing new", {line(1, "Lomo", 2)}, {line(1, "Lomo", 2)}, {}, {}},
                      DiffCase{"raised quantity prints the difference",
                               {line(1, "Lomo", 2), line(2, "Cafe", 1)},
                               {line(1, "Lomo", 5), line(2, "Cafe", 1)},
                               {printed("Lomo", 3)},
                               {}},
                      DiffCase{"lowered quantity goes to ANULAR",
                               {line(1, "Lomo", 3)},
                               {line(1, "Lomo", 1)},
                               {},
                               {printed("Lomo", 2)}},
                      DiffCase{"deleted line goes to ANULAR whole",
                               {line(1, "Lomo", 2), line(2, "Cafe", 4)},
                               {line(1, "Lomo", 2)},
                               {},
                               {printed("Cafe", 4)}},
                      DiffCase{"new and cancelled in one ticket",
                               {line(1, "Lomo", 2)},
                               {line(3, "Torta de cumpleanos", 1.5)},
                               {printed("Torta de cumpleanos", 1.5)},
                               {printed("Lomo", 2)}},
                      DiffCase{"weighted line raised by grams",
                               {line(4, "Queso", 0.350, true)},
                               {line(4, "Queso", 0.600, true)},
                               {printed("Queso", 0.250, true)},
                               {}},
                      DiffCase{"same weight read back rounded",
                               {line(4, "Queso", 0.35, true)},
                               {line(4, "Queso", 0.3500001, true)},
                               {},
                               {}}),
    [](const ::testing::TestParamInfo<DiffCase>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(KitchenTicketLines, FreeItemsCountAndEstimatedLinesWaitForTheServer) {
    TableOrderItem dish;
    dish.id = 10;
    dish.productId = 7;
    dish.productName = QStringLiteral("Lomo a lo pobre");
    dish.quantity = 2;
    TableOrderItem free;
    free.id = 11;
    free.customName = QStringLiteral("Torta de cumpleanos");
    free.quantity = 1;
    TableOrderItem estimate;
    estimate.id = -7;  // shown before the server answered the add
    estimate.productId = 8;
    estimate.productName = QStringLiteral("Cafe");
    estimate.quantity = 1;
    TableOrderItem weighed;
    weighed.id = 12;
    weighed.productId = 9;
    weighed.productName = QStringLiteral("Queso");
    weighed.quantity = 0.35;
    weighed.isWeighted = true;

    const std::vector<SentKitchenLine> lines =
        confirmedKitchenLines({dish, free, estimate, weighed});
    EXPECT_EQ(lines, (std::vector<SentKitchenLine>{line(10, "Lomo a lo pobre", 2),
                                                   line(11, "Torta de cumpleanos", 1),
                                                   line(12, "Queso", 0.35, true)}));
}

TEST(KitchenTicketLines, QuantityTexts) {
    const std::vector<std::tuple<double, bool, const char*>> cases{
        {2, false, "2"},          {1.5, false, "1.5"},     {0.25, false, "0.25"},
        {0.35, true, "0.350 kg"}, {1.2, true, "1.200 kg"}, {3.0000001, false, "3"}};
    for (const auto& [quantity, weighted, expected] : cases) {
        EXPECT_EQ(kitchenQuantityText(quantity, weighted), QString::fromUtf8(expected)) << quantity;
    }
}

TEST(KitchenTicketPrint, ParsesBackAsHeadingLinesAnularBlockAndCut) {
    KitchenTicket ticket;
    ticket.added = {printed("Lomo a lo pobre", 3), printed("Torta de cumpleaños", 1.5),
                    printed("Queso", 0.35, true)};
    ticket.cancelled = {printed("Cafe", 2)};
    const RenderedKitchenTicket rendered = renderKitchenTicket(
        ticket, KitchenTicketHeading{QStringLiteral("Terraza 4"),
                                     QDateTime(QDate(2026, 12, 15), QTime(14, 5)),
                                     QStringLiteral("Camila Rojas")});

    const DecodedEscPos decoded = decodeEscPos(rendered.bytes);
    QStringList lines = decoded.textLines();
    lines.removeAll(QString());
    EXPECT_EQ(lines, (QStringList{
                         "COMANDA",
                         "Terraza 4",
                         "Hora: 15/12/2026 14:05",
                         "Atiende: Camila Rojas",
                         QString(48, QLatin1Char('-')),
                         "3 x Lomo a lo pobre",
                         "1.5 x Torta de cumpleanos",
                         "0.350 kg x Queso",
                         QString(48, QLatin1Char('-')),
                         "ANULAR",
                         "2 x Cafe",
                         QString(48, QLatin1Char('-')),
                     }));

    // The table's name and "ANULAR" print double size, every order line double height, and
    // the paper is cut at the end.
    const QStringList commands = decoded.commandList();
    const auto before = [&](const QString& text) {
        const qsizetype at = commands.indexOf(QStringLiteral("LINE \"%1\"").arg(text));
        EXPECT_GT(at, 0) << text.toStdString();
        for (qsizetype i = at - 1; i >= 0; --i) {
            if (commands.at(i).startsWith(QLatin1String("GS !"))) return commands.at(i);
        }
        return QString();
    };
    EXPECT_EQ(before(QStringLiteral("Terraza 4")), "GS ! 17");
    EXPECT_EQ(before(QStringLiteral("ANULAR")), "GS ! 17");
    EXPECT_EQ(before(QStringLiteral("3 x Lomo a lo pobre")), "GS ! 1");
    EXPECT_EQ(before(QStringLiteral("2 x Cafe")), "GS ! 1");
    EXPECT_EQ(before(QStringLiteral("Hora: 15/12/2026 14:05")), "GS ! 0");
    EXPECT_EQ(commands.first(), "ESC @");
    EXPECT_EQ(commands.last(), "GS V 66 0");
    EXPECT_TRUE(rendered.preview.contains(QStringLiteral("ANULAR")));
}

TEST(KitchenTicketPrint, WithoutCancelledLinesThereIsNoAnularBlock) {
    KitchenTicket ticket;
    ticket.added = {printed("Cafe", 1)};
    const RenderedKitchenTicket rendered = renderKitchenTicket(
        ticket,
        KitchenTicketHeading{QStringLiteral("Mesa 1"), QDateTime::currentDateTime(), QString()});
    const QStringList lines = decodeEscPos(rendered.bytes).textLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("1 x Cafe")));
    EXPECT_FALSE(lines.contains(QStringLiteral("ANULAR")));
    EXPECT_FALSE(lines.filter(QStringLiteral("Atiende")).size());
}

TEST(KitchenTicketMemoryTest, RemembersPerTableAndOrder) {
    MemoryKeyValueStore store;
    const std::vector<SentKitchenLine> sent{line(1, "Lomo", 2), line(2, "Queso", 0.35, true)};
    KitchenTicketMemory(store).recordSent(5, 100, sent, {100});

    // Another instance over the same store (a restart) reads the same lines.
    const KitchenTicketMemory memory(store);
    EXPECT_EQ(memory.sentLines(5, 100), sent);
    // The table paid and opened again: a new order starts afresh.
    EXPECT_TRUE(memory.sentLines(5, 101).empty());
    // The order moved to table 6 keeps what its kitchen already heard of.
    EXPECT_EQ(memory.sentLines(6, 100), sent);
    EXPECT_TRUE(memory.sentLines(5, 0).empty());
}

TEST(KitchenTicketMemoryTest, DropsRecordsOfClosedOrdersAndMovedCopies) {
    MemoryKeyValueStore store;
    KitchenTicketMemory memory(store);
    memory.recordSent(1, 10, {line(1, "Lomo", 1)}, {10, 20});
    memory.recordSent(2, 20, {line(2, "Cafe", 1)}, {10, 20});
    // Order 10 was paid; order 20 moved to table 3.
    memory.recordSent(3, 20, {line(2, "Cafe", 2)}, {20});

    EXPECT_TRUE(memory.sentLines(1, 10).empty());
    EXPECT_EQ(memory.sentLines(3, 20), (std::vector<SentKitchenLine>{line(2, "Cafe", 2)}));
    EXPECT_EQ(memory.sentLines(2, 20), (std::vector<SentKitchenLine>{line(2, "Cafe", 2)}));
    const QString stored = *store.value(KitchenTicketMemory::storageKey());
    EXPECT_FALSE(stored.contains(QStringLiteral("\"1\""))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("\"2\""))) << stored.toStdString();
}

TEST(KitchenTicketMemoryTest, ADamagedRecordStartsAfreshAndAFailingStoreRaises) {
    MemoryKeyValueStore store;
    store.setValue(KitchenTicketMemory::storageKey(), QStringLiteral("{not json"));
    KitchenTicketMemory memory(store);
    EXPECT_TRUE(memory.sentLines(1, 10).empty());
    memory.recordSent(1, 10, {line(1, "Lomo", 1)}, {10});
    EXPECT_EQ(memory.sentLines(1, 10).size(), 1u);

    store.setFailing(true);
    EXPECT_TRUE(memory.sentLines(1, 10).empty());
    EXPECT_THROW(memory.recordSent(1, 10, {}, {10}), PreferencesError);
}

}  // namespace
}  // namespace tarvo::testing
