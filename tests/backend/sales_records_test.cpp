/*
 * Checks that Sale and Quotation read their fields from JSON and build their display labels, with
 * SantiagoTime fixing the local zone so that a conversion from UTC shows in the result. A sale's
 * date label is converted to local clock time, while a quotation's shows the clock time as written
 * and drops the offset. Object or list fields of the wrong kind raise JsonShapeError, but null
 * fields and an unreadable date are accepted.
 */
#include "backend/sales_records.h"

#include "core/value_helpers.h"
#include "support/manual_clock.h"

#include <ctime>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

Json parsed(const char* text) {
    return Json::parse(text);
}

// Runs a test body in a fixed local time zone, so conversions to local time are visible.
class SantiagoTime {
public:
    // Keeps the earlier TZ before overriding it so the destructor can put it back; tzset makes the
    // C library read the new zone.
    SantiagoTime() : _previous(qgetenv("TZ")) {
        qputenv("TZ", "America/Santiago");
        tzset();
    }
    ~SantiagoTime() {
        // When TZ was not set before, it is removed again, so later tests see the environment they
        // started with.
        if (_previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", _previous);
        // Without this second tzset the restored zone would not take effect until something else
        // called it.
        tzset();
    }

private:
    QByteArray _previous;
};

TEST(SaleTest, ReadsFieldsAndLabels) {
    const SantiagoTime santiago;
    const Sale sale = Sale::fromJson(parsed(
        R"({"id":55,"voucher_number":"","dte_folio":1234,"total":"15990","payment_method":"tarjeta_debito",
            "voucher_type":"guia","created_at":"2024-03-05T12:07:00Z","items":[],"voucher":{"document":{}}})"));
    // An empty voucher_number falls back to "#" and the id.
    EXPECT_EQ(sale.voucherNumberLabel(), "#55");
    EXPECT_EQ(sale.dteLabel(), QString("DTE folio 1234"));
    EXPECT_EQ(sale.total, 15990.0);
    EXPECT_EQ(sale.paymentMethodLabel(), "Debito");
    EXPECT_EQ(sale.voucherTypeLabel(), "guia");
    ASSERT_TRUE(sale.voucher.has_value());
    ASSERT_TRUE(sale.createdAt.has_value());
    EXPECT_EQ(sale.createdAtLabel(), "05/03/24 09:07");  // 12:07 UTC is 09:07 in Santiago (summer)
    // A sale's time is shown as the local clock time, whatever offset it was sent with.
    EXPECT_EQ(
        Sale::fromJson(parsed(R"({"created_at":"2024-03-05T14:07:00+02:00"})")).createdAtLabel(),
        "05/03/24 09:07");

    // A string folio together with dte_type gives the typed DTE label; a blank payment method
    // becomes "Pago", and a missing voucher_type becomes "Comprobante".
    const Sale typed = Sale::fromJson(
        parsed(R"({"voucher_number":"B-9","dte_type":39,"dte_folio":"88","payment_method":" "})"));
    EXPECT_EQ(typed.voucherNumberLabel(), "B-9");
    EXPECT_EQ(typed.dteLabel(), QString("DTE 39 folio 88"));
    EXPECT_EQ(typed.paymentMethodLabel(), "Pago");
    EXPECT_EQ(typed.voucherTypeLabel(), "Comprobante");
    // An empty folio yields no DTE label at all.
    EXPECT_EQ(Sale::fromJson(parsed(R"({"dte_folio":""})")).dteLabel(), std::nullopt);
}

TEST(SaleTest, WrongKindsWhereObjectsOrListsAreRequiredRaise) {
    for (const char* text : {R"({"voucher":"x"})", R"({"items":{}})", R"({"payments":3})"})
        EXPECT_THROW(Sale::fromJson(parsed(text)), JsonShapeError) << text;
    // Null voucher and items, and a date that does not parse, are accepted rather than rejected.
    EXPECT_NO_THROW(Sale::fromJson(parsed(R"({"voucher":null,"items":null,"created_at":"ayer"})")));
}

TEST(SaleTest, MissingDateShowsTheCurrentTime) {
    // The clock is fixed at a known second, and the expected label is built with the same
    // shortLabel from that clock's local time.
    const testing::ManualClock clock(Microseconds(std::chrono::seconds(1'709'640'000)));
    EXPECT_EQ(Sale::fromJson(Json::object()).createdAtLabel(clock), shortLabel(clock.nowLocal()));
}

TEST(QuotationTest, ReadsFieldsAndLabels) {
    const SantiagoTime santiago;
    // A null quotation_number falls back to number, the non-object "x" in items is dropped
    // (leaving 2), a blank customer shows "Sin cliente", and a missing status reads "issued".
    const Quotation quotation = Quotation::fromJson(parsed(
        R"({"id":8,"quotation_number":null,"number":"COT-8","items":[{"a":1},"x",{"b":2}],"customer_name":"  ",
            "created_at":"2024-03-05T23:30:00Z","user":{"id":1}})"));
    EXPECT_EQ(quotation.numberLabel(), "COT-8");
    EXPECT_EQ(quotation.items.size(), 2u);
    EXPECT_EQ(quotation.status, "issued");
    EXPECT_EQ(quotation.customerLabel(), "Sin cliente");
    EXPECT_EQ(quotation.createdAtLabel(), "05/03/24 23:30");  // UTC clock time, no conversion
    // Both offsets give 13:45, so the time is shown as written and the offset is ignored.
    for (const char* text : {R"({"created_at":"2026-03-02T13:45:00-04:00"})",
                             R"({"created_at":"2026-03-02T13:45:00+09:00"})"}) {
        EXPECT_EQ(Quotation::fromJson(parsed(text)).createdAtLabel(), "02/03/26 13:45") << text;
    }

    EXPECT_EQ(Quotation::fromJson(parsed(R"({"id":3})")).numberLabel(), "#3");
    EXPECT_EQ(Quotation::fromJson(parsed(R"({"customer_name":"Ana"})")).customerLabel(), "Ana");
    // A list for user or voucher, or an object for items, raises.
    for (const char* text : {R"({"user":[]})", R"({"items":{}})", R"({"voucher":[]})"})
        EXPECT_THROW(Quotation::fromJson(parsed(text)), JsonShapeError) << text;
}

}  // namespace
}  // namespace tarvo
