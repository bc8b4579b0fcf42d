/*
 * Tests how VoucherPayload::fromJson and the voucher_reading helpers turn loosely shaped voucher
 * JSON into printable fields. The fields covered are document kind and title, numbers written with
 * Chilean separators, receiver, issuer, date, payment and cash-close lines, and the electronic
 * flag. It also tests how DteTimbre::fromVoucher finds a stamp and settles its render type. Each
 * test parses a raw string literal and compares the derived fields with fixed values. Any input
 * that is not an object is expected to read as an empty voucher with default title and kind.
 */
#include "backend/voucher_payload.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// Shortens the many Json::parse calls on raw literals below.
Json parsed(const char* text) {
    return Json::parse(text);
}

// The three wrappings tried are data.voucher, voucher and data, and each must give the same
// number, items and total as the bare object.
TEST(VoucherPayloadTest, WrappedAndBareVouchersReadTheSame) {
    // "1.990" uses the dot as a thousands separator and reads as 1990, so 2 x 1990 = 3980 agrees
    // with line_total and with the "3.980" total.
    const char* bare =
        R"({"document":{"type":"boleta","number":"B-12"},"items":[{"name":"Cafe","quantity":2,"unit_price":"1.990","line_total":3980}],"totals":{"total":"3.980"}})";
    const Json voucher = parsed(bare);
    const VoucherPayload expected = VoucherPayload::fromJson(voucher);
    for (const Json& wrapped : {Json{{"data", {{"voucher", voucher}}}}, Json{{"voucher", voucher}},
                                Json{{"data", voucher}}}) {
        const VoucherPayload payload = VoucherPayload::fromJson(wrapped);
        EXPECT_EQ(payload.number, expected.number);
        EXPECT_EQ(payload.items, expected.items);
        EXPECT_EQ(payload.total, expected.total);
    }
    // The type "boleta" is what makes this a ticket, and the title falls back to "BOLETA
    // ELECTRONICA" since the document gives none.
    EXPECT_EQ(expected.kind, VoucherDocumentKind::ticket);
    EXPECT_EQ(expected.title, "BOLETA ELECTRONICA");
    ASSERT_EQ(expected.items.size(), 1u);
    // A whole quantity of 2 is labelled "2", with no decimal part.
    EXPECT_EQ(expected.items[0].quantityLabel, "2");
    EXPECT_EQ(expected.items[0].unitPrice, 1990.0);
    EXPECT_EQ(expected.total, 3980.0);
}

// Type codes match whole: 39 and 33 are known but 133 is not. A code inside the title also counts
// ("Documento 39 emitido"). Title words match in any letter case ("CiErRe") and win over a
// conflicting type, as with "factura" or "boleta".
TEST(VoucherPayloadTest, DocumentKindFromTitleAndTypeCodes) {
    using voucher_reading::documentKind;
    const struct {
        const char* title;
        const char* type;
        VoucherDocumentKind kind;
    } cases[] = {
        {"", "39", VoucherDocumentKind::ticket},
        {"", "33", VoucherDocumentKind::invoice},
        {"", "133", VoucherDocumentKind::unknown},
        {"Documento 39 emitido", "", VoucherDocumentKind::ticket},
        {"CiErRe de turno", "factura", VoucherDocumentKind::cashClose},
        {"Cotizacion", "boleta", VoucherDocumentKind::quotation},
        {"", "receipt", VoucherDocumentKind::receipt},
        {"Nota de venta", "", VoucherDocumentKind::unknown},
    };
    // Streaming title|type identifies which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(documentKind(c.title, c.type), c.kind) << c.title << "|" << c.type;

    // For an unknown kind the title is the given title in upper case, else the type in upper case,
    // else "COMPROBANTE DE PAGO".
    EXPECT_EQ(voucher_reading::documentTitle("Nota de venta", "x", VoucherDocumentKind::unknown),
              "NOTA DE VENTA");
    EXPECT_EQ(voucher_reading::documentTitle("", "nv", VoucherDocumentKind::unknown), "NV");
    EXPECT_EQ(voucher_reading::documentTitle("", "", VoucherDocumentKind::unknown),
              "COMPROBANTE DE PAGO");
    // A numeric document_type of 33 gives an invoice just as the string "33" does.
    EXPECT_EQ(VoucherPayload::fromJson(parsed(R"({"document":{"document_type":33}})")).kind,
              VoucherDocumentKind::invoice);
}

// A voucher counts as electronic if its kind is (here "factura"), if a dte folio is present, or if
// a dte_pdf_url is present. A plain "comprobante" with none of these is not electronic.
TEST(VoucherPayloadTest, ElectronicWhenKindFolioOrPdf) {
    EXPECT_TRUE(VoucherPayload::fromJson(
                    parsed(R"({"document":{"type":"comprobante"},"dte":{"folio":"77"}})"))
                    .isElectronic());
    EXPECT_TRUE(
        VoucherPayload::fromJson(parsed(R"({"dte_pdf_url":"https://x.cl/a.pdf"})")).isElectronic());
    EXPECT_TRUE(VoucherPayload::fromJson(parsed(R"({"voucher_type":"factura"})")).isElectronic());
    EXPECT_FALSE(
        VoucherPayload::fromJson(parsed(R"({"document":{"type":"comprobante"}})")).isElectronic());
}

// In strings the dot groups thousands and the comma marks decimals, so "$ 3.990,50" is 3990.5 and
// "12.5" is 125. A JSON number such as 12.5 is taken as is.
TEST(VoucherPayloadTest, NumbersAcceptChileanSeparators) {
    using voucher_reading::firstNumber;
    const Json values = parsed(R"(["12.500","$ 3.990,50",12.5,"12.5","abc",true,15990.0])");
    EXPECT_EQ(firstNumber({&values[0]}), 12500.0);
    EXPECT_EQ(firstNumber({&values[1]}), 3990.5);
    EXPECT_EQ(firstNumber({&values[2]}), 12.5);
    EXPECT_EQ(firstNumber({&values[3]}), 125.0);
    // firstNumber returns the first readable candidate: "abc" and true are skipped, so 15990 wins.
    // With nothing readable, as on the next line, it returns nullopt.
    EXPECT_EQ(firstNumber({&values[4], &values[5], &values[6]}), 15990.0);
    EXPECT_EQ(firstNumber({&values[4], &values[5]}), std::nullopt);
}

// An explicit null rut in the customer map keeps the top-level customer_rut out, so no R.U.T. line
// appears. The giro still comes from the top level.
TEST(VoucherPayloadTest, ReceiverKeepsANullRutOfTheCustomerMap) {
    const VoucherPayload withNull = VoucherPayload::fromJson(parsed(
        R"({"customer":{"rut":null,"name":"Comercial Sur"},"customer_rut":"76.111.111-1","customer_giro":"Ventas"})"));
    EXPECT_EQ(withNull.receiverLines, QStringList({"Receptor: Comercial Sur", "Giro: Ventas"}));

    const VoucherPayload fromTopLevel = VoucherPayload::fromJson(parsed(
        R"({"customer_rut":"76111111-1","customer_name":"Comercial Sur","customer_address":"Av. Peru 12","customer_commune":"Nunoa","customer_city":"Santiago","customer_email":"a@b.cl"})"));
    // The line order is fixed: RUT, name, address, commune, city, email.
    EXPECT_EQ(fromTopLevel.receiverLines,
              QStringList({"R.U.T. receptor: 76111111-1", "Receptor: Comercial Sur",
                           "Direccion: Av. Peru 12", "Comuna: Nunoa", "Ciudad: Santiago",
                           "Email: a@b.cl"}));
}

// datetime_human is split at the space. The date goes to issueDateLine and the time becomes the
// first meta line, before cashier, register and branch.
TEST(VoucherPayloadTest, DateAndTimeLinesFromTheHumanStamp) {
    const VoucherPayload stamped = VoucherPayload::fromJson(parsed(
        R"({"meta":{"datetime_human":"2024-05-01 13:45","cashier_name":"Ana","register_name":"Caja 1","warehouse_name":"Centro"}})"));
    EXPECT_EQ(stamped.issueDateLine, "FECHA DE EMISION: 2024-05-01");
    EXPECT_EQ(stamped.metaLines,
              QStringList({"HORA: 13:45", "CAJERO: Ana", "CAJA: Caja 1", "SUCURSAL: Centro"}));

    // A single word has no time part, so the whole word is the date and no meta lines appear.
    const VoucherPayload word =
        VoucherPayload::fromJson(parsed(R"({"meta":{"datetime_human":"hoy"}})"));
    EXPECT_EQ(word.issueDateLine, "FECHA DE EMISION: hoy");
    EXPECT_TRUE(word.metaLines.isEmpty());

    // created_at is split at the 'T' in the same way: "05/03/24" is the date and "09:07:33" the
    // time.
    const VoucherPayload iso =
        VoucherPayload::fromJson(parsed(R"({"created_at":"05/03/24T09:07:33"})"));
    EXPECT_EQ(iso.issueDateLine, "FECHA DE EMISION: 05/03/24");
    EXPECT_EQ(iso.metaLines, QStringList({"HORA: 09:07:33"}));
}

// The city " " is blank and adds nothing, leaving "Santiago" as the location. A phone that already
// carries "Tel:" is kept as given. The email gets an "EMAIL:" prefix, while the website and
// instagram handle appear bare.
TEST(VoucherPayloadTest, IssuerBlockAndContacts) {
    const VoucherPayload payload = VoucherPayload::fromJson(parsed(
        R"({"issuer":{"tax_id":"76.543.210-9","legal_name":"Cafe Aurora SpA","activity":"Restaurante","address":"Merced 12","commune":"Santiago","city":" ","phone":"Tel: +56 2 2345 6789","email":"hola@aurora.cl","website":"aurora.cl","instagram":"@aurora"}})"));
    EXPECT_EQ(payload.issuerRut, "76.543.210-9");
    EXPECT_EQ(payload.issuerName, "Cafe Aurora SpA");
    EXPECT_EQ(payload.issuerGiro, "Restaurante");
    EXPECT_EQ(payload.issuerLocation, "Santiago");
    EXPECT_EQ(payload.issuerContacts, QStringList({"Tel: +56 2 2345 6789", "EMAIL: hola@aurora.cl",
                                                   "aurora.cl", "@aurora"}));
    // contactLine joins label and value with ": ".
    EXPECT_EQ(voucher_reading::contactLine("TEL", "222"), "TEL: 222");
}

// The list under payment.payments is used over the top-level payments. Its non-object entry "x" is
// dropped, which leaves one payment, with "5.000" read as 5000.
TEST(VoucherPayloadTest, PaymentsPreferThePaymentObjectsList) {
    const VoucherPayload payload = VoucherPayload::fromJson(parsed(
        R"({"payment":{"payments":[{"method":"efectivo","amount":"5.000","received":10000,"change":5000},"x"]},"payments":[{"label":"otro"}]})"));
    ASSERT_EQ(payload.payments.size(), 1u);
    EXPECT_EQ(payload.payments[0].label, "efectivo");
    EXPECT_EQ(payload.payments[0].amount, 5000.0);
    EXPECT_EQ(payload.payments[0].amountReceived, 10000.0);
    EXPECT_EQ(payload.payments[0].change, 5000.0);

    // A payments map of objects also works: the entry's total becomes the amount, and the label
    // defaults to "Pago".
    const VoucherPayload fallback =
        VoucherPayload::fromJson(parsed(R"({"payments":{"a":{"total":10}}})"));
    ASSERT_EQ(fallback.payments.size(), 1u);
    EXPECT_EQ(fallback.payments[0].label, "Pago");
    EXPECT_EQ(fallback.payments[0].amount, 10.0);
}

// The title "CIERRE DE CAJA" alone makes this a cash close. Summary lines take their label from
// label or name, and a missing value becomes 0.
TEST(VoucherPayloadTest, CashCloseSummaryLines) {
    const VoucherPayload payload = VoucherPayload::fromJson(parsed(
        R"({"document":{"title":"CIERRE DE CAJA","number":"7"},"cash_close":{"lines":[{"label":"Monto apertura","value":10000},{"name":"Sin valor"}]}})"));
    EXPECT_EQ(payload.kind, VoucherDocumentKind::cashClose);
    EXPECT_EQ(payload.summaryLines,
              (std::vector<VoucherSummaryPayload>{{"Monto apertura", 10000}, {"Sin valor", 0}}));
    EXPECT_EQ(payload.number, "7");
    // The thanks message is the default, since the voucher gives none.
    EXPECT_EQ(payload.thanksMessage, "Muchas gracias por su compra");
}

// Cases run from most to least specific shape. Declared render types are normalised; undeclared
// ones are inferred from the value (TED XML, image URL, data URI, SVG). A blank artifact is
// skipped, generated_at is read only directly under timbre, and a "null" render type with a blank
// value is unavailable despite available:true.
TEST(DteTimbreTest, FindsTheStampInItsManyShapes) {
    const struct {
        const char* voucher;
        const char* type;
        const char* value;
    } cases[] = {
        {R"({"dte":{"timbre":"<TED version=\"1.0\"><DD/></TED>"}})", "ted_xml",
         R"(<TED version="1.0"><DD/></TED>)"},
        {R"({"dte":{"timbre":{"render_type":"PDF-417","value":"<TED version=\"1.0\"/>"}}})",
         "pdf417_text", R"(<TED version="1.0"/>)"},
        {R"({"dte":{"timbre":{"value":"<TED version=\"1.0\"/>"}}})", "ted_xml",
         R"(<TED version="1.0"/>)"},
        {R"({"dte":{"artifacts":[{"kind":"pdf"},{"image_url":"https://sii.example/t.png"}]}})",
         "image_url", "https://sii.example/t.png"},
        {R"({"timbre":{"meta":{"generated_at":"abc123"}}})", "", ""},
        {R"({"timbre":{"generated_at":"abc123"}})", "pdf417_text", "abc123"},
        {R"({"dte_response":{"timbre":{"data":{"base64":"iVBORw0KGgo="}}}})", "pdf417_text",
         "iVBORw0KGgo="},
        {R"({"dte_response":{"timbre":{"timbre_render_type":"base64","base64":"iVBORw0KGgo="}}})",
         "image", "iVBORw0KGgo="},
        {R"({"artifacts":["  ","data:image/png;base64,AAAA"]})", "image",
         "data:image/png;base64,AAAA"},
        {R"({"timbre":"  <svg width='3'/>"})", "image", "<svg width='3'/>"},
        {R"({"dte":{"timbre":{"available":true,"render_type":"null","value":" "}}})", "", ""},
        {R"({"document":{"type":"boleta"}})", "", ""},
    };
    for (const auto& c : cases) {
        const DteTimbre stamp = DteTimbre::fromVoucher(Json::parse(c.voucher));
        // available must be true exactly when a stamp value is expected.
        EXPECT_EQ(stamp.available, QString(c.value) != "") << c.voucher;
        EXPECT_EQ(stamp.renderType, c.type) << c.voucher;
        EXPECT_EQ(stamp.value, c.value) << c.voucher;
    }
}

// Declared types are trimmed, lower-cased and hyphens become underscores. "TED" and "xml" map to
// ted_xml, "text" to pdf417_text even for an SVG value, "png" with a URL value to image_url, and
// "base64" to image.
TEST(DteTimbreTest, DeclaredTypesAreNormalised) {
    using voucher_reading::normalizeRenderType;
    EXPECT_EQ(normalizeRenderType(" Image-URL ", "x"), "image_url");
    EXPECT_EQ(normalizeRenderType("TED", "x"), "ted_xml");
    EXPECT_EQ(normalizeRenderType("xml", "x"), "ted_xml");
    EXPECT_EQ(normalizeRenderType("text", "<svg/>"), "pdf417_text");
    EXPECT_EQ(normalizeRenderType("png", "https://a.cl/x.png"), "image_url");
    EXPECT_EQ(normalizeRenderType("base64", "x"), "image");
}

// null, an array, a string and a number each read as an empty voucher.
TEST(VoucherPayloadTest, NonObjectsReadAsEmptyVouchers) {
    for (const char* text : {"null", "[]", "\"x\"", "3"}) {
        const VoucherPayload payload = VoucherPayload::fromJson(Json::parse(text));
        EXPECT_EQ(payload.kind, VoucherDocumentKind::unknown);
        EXPECT_EQ(payload.title, "COMPROBANTE DE PAGO");
        EXPECT_FALSE(payload.timbre.available);
    }
}

}  // namespace
}  // namespace tarvo
