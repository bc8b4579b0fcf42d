// Kitchen tickets without a server: what this till's journal entries come to, the printed
// stream parsed back, and the journal kept in the preferences store (a restart, merged and closed
// orders, the record an earlier version kept).

#include "restaurant/kitchen_ticket.h"
#include "restaurant/kitchen_journal.h"
#include "support/escpos_decoder.h"
#include "support/memory_key_value_store.h"

#include <gtest/gtest.h>

#include <cctype>
#include <tuple>

namespace tarvo::testing {
namespace {

// Builds an expected ticket line; `weighted` defaults to false, so lines for dishes sold by the
// unit need only a name and a quantity.
KitchenTicketLine printed(const char* name, double quantity, bool weighted = false) {
    return KitchenTicketLine{QString::fromUtf8(name), quantity, weighted};
}

// An unsent entry of a catalogue product (productId > 0) or a free item (productId 0).
KitchenJournalEntry entry(std::int64_t productId, const char* name, double quantity,
                          bool weighted = false, bool sent = false) {
    // A productId of 0 leaves `productId` unset, which is how a free item is shown. The "told
    // apart by name" case expects "Torta" and "torta " to come out as one "torta" line of 2.
    KitchenJournalEntry made;
    if (productId > 0) made.productId = productId;
    made.name = QString::fromUtf8(name);
    made.quantity = quantity;
    made.weighted = weighted;
    made.sent = sent;
    return made;
}

// `what` names the case and becomes the test's name. `added` and `cancelled` are the expected
// lines in the order the ticket lists them.
struct TicketCase {
    const char* what;
    std::vector<KitchenJournalEntry> entries;
    std::vector<KitchenTicketLine> added;
    std::vector<KitchenTicketLine> cancelled;
};

class KitchenTicketOfTest : public ::testing::TestWithParam<TicketCase> {};

TEST_P(KitchenTicketOfTest, NetsThisTillsUnsentEntriesPerDish) {
    const TicketCase& c = GetParam();
    const KitchenTicket ticket = kitchenTicketOf(c.entries);
    EXPECT_EQ(ticket.added, c.added);
    EXPECT_EQ(ticket.cancelled, c.cancelled);
    // `empty()` must agree with both lists: a ticket whose raises and lowers cancel out is empty
    // even though it has entries.
    EXPECT_EQ(ticket.empty(), c.added.empty() && c.cancelled.empty());
}

// Worked case: Lomo 1, Cafe 1, Lomo 1 nets to Lomo 2 then Cafe 1, in order of first appearance.
// Queso 0.35 kg plus 0.25 kg nets to one 0.6 kg line. A negative net goes to `cancelled` as a
// positive quantity (Cafe -3 becomes "Cafe 3").
INSTANTIATE_TEST_SUITE_P(
    Entries, KitchenTicketOfTest,
    ::testing::Values(TicketCase{"adds in the order they came",
                                 {entry(1, "Lomo", 1), entry(2, "Cafe", 1), entry(1, "Lomo", 1)},
                                 {printed("Lomo", 2), printed("Cafe", 1)},
                                 {}},
                      TicketCase{"sent entries are the kitchen's already",
                                 {entry(1, "Lomo", 2, false, true), entry(2, "Cafe", 1)},
                                 {printed("Cafe", 1)},
                                 {}},
                      TicketCase{"a lower of a dish added elsewhere goes to ANULAR",
                                 {entry(1, "Lomo", -1), entry(2, "Cafe", -3)},
                                 {},
                                 {printed("Lomo", 1), printed("Cafe", 3)}},
                      TicketCase{"a raise and a lower not sent yet cancel out",
                                 {entry(1, "Lomo", 1), entry(1, "Lomo", -1)},
                                 {},
                                 {}},
                      TicketCase{"new and cancelled in one ticket",
                                 {entry(1, "Lomo", -2), entry(0, "Torta de cumpleanos", 1.5)},
                                 {printed("Torta de cumpleanos", 1.5)},
                                 {printed("Lomo", 2)}},
                      TicketCase{"free items are told apart by name",
                                 {entry(0, "Torta", 1), entry(0, "Jugo", 1), entry(0, "torta ", 1)},
                                 {printed("torta", 2), printed("Jugo", 1)},
                                 {}},
                      TicketCase{"weighed by grams",
                                 {entry(4, "Queso", 0.35, true), entry(4, "Queso", 0.25, true)},
                                 {printed("Queso", 0.6, true)},
                                 {}}),
    [](const ::testing::TestParamInfo<TicketCase>& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_' (for example "kitchen's" becomes "kitchen_s"); the names must also
        // stay distinct.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(KitchenTicketLines, QuantityTexts) {
    // Unit quantities drop trailing zeros, and 3.0000001 prints as "3", so a tiny floating-point
    // remainder never reaches the paper. Weighed quantities always print three decimals followed
    // by "kg".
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
    // Blank feed lines are removed so the comparison sees only printed text. The expected
    // "cumpleanos" shows that the rendered line does not keep the ñ of the input name.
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
    // Returns the nearest `GS !` command before the LINE with this text, that is, the character
    // size in effect when that line printed. Index 0 is `ESC @`, so a found line is always above
    // 0. A missing line gives -1 and fails the check. An empty string means no size command came
    // before it.
    const auto before = [&](const QString& text) {
        const qsizetype at = commands.indexOf(QStringLiteral("LINE \"%1\"").arg(text));
        EXPECT_GT(at, 0) << text.toStdString();
        for (qsizetype i = at - 1; i >= 0; --i) {
            if (commands.at(i).startsWith(QLatin1String("GS !"))) return commands.at(i);
        }
        return QString();
    };
    // In ESC/POS, `GS ! n` sets width in the high nibble and height in the low one. 17 (0x11) is
    // double width and height, 1 is double height only, and 0 resets to normal size.
    EXPECT_EQ(before(QStringLiteral("Terraza 4")), "GS ! 17");
    EXPECT_EQ(before(QStringLiteral("ANULAR")), "GS ! 17");
    EXPECT_EQ(before(QStringLiteral("3 x Lomo a lo pobre")), "GS ! 1");
    EXPECT_EQ(before(QStringLiteral("2 x Cafe")), "GS ! 1");
    EXPECT_EQ(before(QStringLiteral("Hora: 15/12/2026 14:05")), "GS ! 0");
    // `ESC @` resets the printer before anything else is sent.
    EXPECT_EQ(commands.first(), "ESC @");
    EXPECT_EQ(commands.last(), "GS V 66 0");
    EXPECT_TRUE(rendered.preview.contains(QStringLiteral("ANULAR")));
}

TEST(KitchenTicketPrint, WithoutCancelledLinesThereIsNoAnularBlock) {
    KitchenTicket ticket;
    ticket.added = {printed("Cafe", 1)};
    // A null waiter name means the heading has no "Atiende" line.
    const RenderedKitchenTicket rendered = renderKitchenTicket(
        ticket,
        KitchenTicketHeading{QStringLiteral("Mesa 1"), QDateTime::currentDateTime(), QString()});
    const QStringList lines = decodeEscPos(rendered.bytes).textLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("1 x Cafe")));
    EXPECT_FALSE(lines.contains(QStringLiteral("ANULAR")));
    EXPECT_FALSE(lines.filter(QStringLiteral("Atiende")).size());
}

KitchenJournal::Change change(std::int64_t orderId, std::int64_t itemId, std::int64_t productId,
                              const char* name, double quantity) {
    // Every change is on table 5, "Mesa 5", so `tableName` can be checked for any order recorded
    // here.
    KitchenJournal::Change made;
    made.orderId = orderId;
    made.tableId = 5;
    made.tableName = QStringLiteral("Mesa 5");
    made.itemId = itemId;
    if (productId > 0) made.productId = productId;
    made.name = QString::fromUtf8(name);
    made.quantity = quantity;
    return made;
}

std::set<std::int64_t> idsOf(const std::vector<KitchenJournalEntry>& entries) {
    // `markSent` takes entry ids, so this marks exactly the entries `unsent` returned at that
    // moment. An entry recorded afterwards stays unsent.
    std::set<std::int64_t> ids;
    for (const KitchenJournalEntry& made : entries) ids.insert(made.id);
    return ids;
}

TEST(KitchenJournalTest, KeepsUnsentEntriesPerOrderAcrossARestart) {
    MemoryKeyValueStore store;
    {
        // The block ends before the second journal is built, so the first journal is gone when the
        // second one reads the store.
        KitchenJournal journal(store);
        journal.record(change(100, 31, 7, "Lomo", 1));
        journal.record(change(100, 32, 8, "Cafe", 2));
        journal.record(change(200, 41, 7, "Lomo", 1));
        journal.markSent(idsOf(journal.unsent(100)));
        journal.record(change(100, 31, 7, "Lomo", -1));
    }
    // Another instance over the same store (a restart) sees what is still to send, only that.
    const KitchenJournal journal(store);
    // Trace: order 100 had Lomo +1 and Cafe +2, both marked sent, then an unsent Lomo -1, so only
    // "ANULAR 1 Lomo" is pending. Order 200 was never marked and still adds Lomo 1. Order 300 was
    // never recorded, so it is empty.
    const KitchenTicket pending = journal.pending(100);
    EXPECT_TRUE(pending.added.empty());
    EXPECT_EQ(pending.cancelled, std::vector<KitchenTicketLine>{printed("Lomo", 1)});
    EXPECT_EQ(journal.pending(200).added, std::vector<KitchenTicketLine>{printed("Lomo", 1)});
    EXPECT_TRUE(journal.pending(300).empty());
    EXPECT_EQ(journal.tableName(100), QStringLiteral("Mesa 5"));
    EXPECT_EQ(journal.orderIds(), (std::set<std::int64_t>{100, 200}));
}

TEST(KitchenJournalTest, ClosedOrdersCloseTheirJournalAndMergedOnesFollowTheirLines) {
    MemoryKeyValueStore store;
    KitchenJournal journal(store);
    journal.record(change(100, 31, 7, "Lomo", 1));  // paid
    journal.record(change(200, 41, 8, "Cafe", 1));  // merged into 300, sent
    journal.markSent(idsOf(journal.unsent(200)));
    journal.record(change(200, 42, 9, "Pisco sour", 2));  // merged into 300, not sent
    journal.record(change(200, 43, 10, "Flan", -1));      // a line deleted before the merge
    journal.record(change(300, 51, 7, "Lomo", 1));

    // Nothing closes while every order is open.
    journal.closeOrders({100, 200, 300}, {});
    EXPECT_EQ(journal.orderIds(), (std::set<std::int64_t>{100, 200, 300}));

    // Order 100 is gone, order 200's lines are now order 300's.
    journal.closeOrders({300}, {{41, 300}, {42, 300}, {51, 300}});
    EXPECT_EQ(journal.orderIds(), std::set<std::int64_t>{300});
    // Item 43 (Flan) is absent from the map, yet its cancellation appears under 300 with the
    // order's other lines. Cafe (item 41) was sent before the merge, so it adds nothing.
    const KitchenTicket merged = journal.pending(300);
    EXPECT_EQ(merged.added,
              (std::vector<KitchenTicketLine>{printed("Lomo", 1), printed("Pisco sour", 2)}));
    EXPECT_EQ(merged.cancelled, std::vector<KitchenTicketLine>{printed("Flan", 1)});

    // Marked sent by the ids taken before the merge, wherever the entries went.
    journal.markSent(idsOf(journal.unsent(300)));
    EXPECT_TRUE(journal.pending(300).empty());
    // With no open orders left, every order's entries are dropped.
    journal.closeOrders({}, {});
    EXPECT_TRUE(journal.orderIds().empty());
}

TEST(KitchenJournalTest, TakesOverTheEarlierRecordOfSentLines) {
    MemoryKeyValueStore store;
    // The earlier record keys orders by table id, and its lines carry item ids and quantities
    // already sent.
    store.setValue(
        KitchenJournal::legacyStorageKey(),
        QStringLiteral(R"({"5": {"order_id": 100, "lines": [{"item_id": 31, "name": "Lomo",)"
                       R"( "quantity": 2.0, "weighted": false}]}})"));
    KitchenJournal journal(store);
    // What the kitchen heard of is never offered again.
    EXPECT_EQ(journal.orderIds(), std::set<std::int64_t>{100});
    // The taken-over lines count as already sent, so order 100 shows up with nothing pending.
    EXPECT_TRUE(journal.pending(100).empty());

    journal.record(change(100, 32, 8, "Cafe", 1));
    // After the first new record, the earlier key no longer holds a value.
    EXPECT_FALSE(store.value(KitchenJournal::legacyStorageKey()));
    EXPECT_EQ(journal.pending(100).added, std::vector<KitchenTicketLine>{printed("Cafe", 1)});
    // Its line ids still tell where the order went when merged.
    journal.closeOrders({300}, {{31, 300}});
    EXPECT_EQ(journal.pending(300).added, std::vector<KitchenTicketLine>{printed("Cafe", 1)});
}

TEST(KitchenJournalTest, ADamagedJournalStartsAfreshAndAFailingStoreRaises) {
    MemoryKeyValueStore store;
    store.setValue(KitchenJournal::storageKey(), QStringLiteral("{not json"));
    // Unreadable JSON under the storage key yields an empty journal instead of an error, and
    // recording still works afterwards.
    KitchenJournal journal(store);
    EXPECT_TRUE(journal.orderIds().empty());
    journal.record(change(100, 31, 7, "Lomo", 1));
    EXPECT_EQ(journal.unsent(100).size(), 1u);

    store.setFailing(true);
    // While the store fails, reading gives an empty ticket, but `record` and `markSent` raise
    // PreferencesError.
    EXPECT_TRUE(journal.pending(100).empty());
    EXPECT_THROW(journal.record(change(100, 31, 7, "Lomo", 1)), PreferencesError);
    EXPECT_THROW(journal.markSent({1}), PreferencesError);
    store.setFailing(false);
    // Once the store works again there is still one unsent entry, so the failed record left
    // nothing behind in the journal.
    EXPECT_EQ(journal.unsent(100).size(), 1u) << "a failed write changes nothing";
}

}  // namespace
}  // namespace tarvo::testing
