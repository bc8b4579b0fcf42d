// The texts of the history rows, read from the server's JSON as the lists receive it.

#include "sales/history_list_model.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// One sale row case: the server JSON, the expected title, the subtitle with %1 in place of the
// local time, and whether the row is drawn muted.
struct SaleRowCase {
    const char* name;
    Json sale;
    const char* title;
    const char* subtitle;
    bool muted;
};

TEST(HistoryRows, SaleLabels) {
    // The label shows the local clock time of the instant the server sent.
    const QDateTime local =
        QDateTime::fromString("2024-05-01T16:45:00Z", Qt::ISODate).toLocalTime();
    const QString when = local.toString(QStringLiteral("dd/MM/yy HH:mm"));
    const SaleRowCase cases[] = {
        {"boleta with its DTE",
         {{"id", 7},
          {"voucher_number", "B-1001"},
          {"total", 12990.4},
          {"payment_method", "efectivo"},
          {"voucher_type", "boleta"},
          {"status", "completada"},
          {"dte_type", 39},
          {"dte_folio", "1234"},
          {"created_at", "2024-05-01T16:45:00Z"}},
         "B-1001 - $12.990",
         "Boleta  Efectivo  %1  completada  DTE 39 folio 1234",
         false},
        {"cancelled, folio without type, unknown payment code",
         {{"id", 8},
          {"voucher_number", ""},
          {"total", 500},
          {"payment_method", "cheque"},
          {"voucher_type", "factura"},
          {"status", "cancelada"},
          {"dte_folio", 1234},
          {"created_at", "2024-05-01T16:45:00Z"}},
         "#8 - $500",
         "Factura  cheque  %1  cancelada  DTE folio 1234",
         true},
        {"blank codes, empty folio",
         {{"id", 9},
          {"total", 0},
          {"payment_method", ""},
          {"voucher_type", ""},
          {"status", "completada"},
          {"dte_type", 39},
          {"dte_folio", ""},
          {"created_at", "2024-05-01T16:45:00Z"}},
         "#9 - $0",
         "Comprobante  Pago  %1  completada",
         false},
    };
    for (const SaleRowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HistoryRow row = saleHistoryRow(Sale::fromJson(c.sale));
        EXPECT_EQ(row.title, QString::fromUtf8(c.title));
        EXPECT_EQ(row.subtitle, QString::fromUtf8(c.subtitle).arg(when));
        EXPECT_EQ(row.muted, c.muted);
        EXPECT_EQ(row.id, c.sale["id"].get<int>());
    }
}

TEST(HistoryRows, QuotationLabels) {
    // Fixes "now" at a local instant, which is what a quotation without created_at shows.
    testing::ManualClock clock(Microseconds(std::chrono::milliseconds(
        QDateTime(QDate(2024, 5, 2), QTime(9, 5), Qt::LocalTime).toMSecsSinceEpoch())));
    const Json item = Json::object({{"name", "Cafe"}});
    const HistoryRow one =
        quotationHistoryRow(Quotation::fromJson({{"id", 3},
                                                 {"quotation_number", "COT-3"},
                                                 {"total", 4500},
                                                 {"status", "issued"},
                                                 {"customer_name", "  "},
                                                 {"items", Json::array({item})},
                                                 {"created_at", "2024-05-01T16:45:00Z"}}),
                            clock);
    EXPECT_EQ(one.title, "COT-3 - $4.500");
    // A quotation keeps the clock time it was sent with.
    EXPECT_EQ(one.subtitle, "Sin cliente  1 item  issued  01/05/24 16:45");
    // label is the bare quotation number, without the total that the title adds.
    EXPECT_EQ(one.label, "COT-3");
    EXPECT_FALSE(one.muted);

    const HistoryRow two =
        quotationHistoryRow(Quotation::fromJson({{"id", 4},
                                                 {"customer_name", "Constructora Andes"},
                                                 {"items", Json::array({item, item, 5})}}),
                            clock);
    EXPECT_EQ(two.title, "#4 - $0");
    EXPECT_EQ(two.label, "#4");
    // Only objects count as items; without a date the label shows now.
    EXPECT_EQ(two.subtitle, "Constructora Andes  2 items  issued  02/05/24 09:05");
}

}  // namespace
}  // namespace tarvo
