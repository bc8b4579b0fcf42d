#pragma once

// The one reader of the server's voucher JSON. Vouchers come in many shapes (the same datum under
// different keys, numbers as text with Chilean separators, the SII stamp as a URL, an image, TED
// XML or plain PDF417 text); this turns any of them into one fixed record with its lines already
// formatted. Nothing here throws: missing data becomes an empty text, no number or an empty list.

#include "core/json_value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarvo {

enum class VoucherDocumentKind { receipt, ticket, invoice, quotation, cashClose, unknown };

QString toString(VoucherDocumentKind kind);  // "VoucherDocumentKind.ticket"

// The electronic stamp (SII timbre) of a voucher.
struct DteTimbre {
    bool available = false;
    QString renderType;  // "image_url", "image", "ted_xml" or "pdf417_text"; empty when unavailable
    QString value;       // a URL, an image or SVG document, or the text to encode

    // Finds the stamp in a voucher (the map is unwrapped first); the empty stamp when none.
    static DteTimbre fromVoucher(const Json& voucher);
    bool operator==(const DteTimbre&) const = default;
};

struct VoucherItemPayload {
    QString name;
    QString quantityLabel;
    std::optional<double> unitPrice;
    std::optional<double> lineTotal;
    bool operator==(const VoucherItemPayload&) const = default;
};

struct VoucherPaymentPayload {
    QString label;
    QString method;
    std::optional<double> amount;
    std::optional<double> amountReceived;
    std::optional<double> change;
    bool operator==(const VoucherPaymentPayload&) const = default;
};

struct VoucherSummaryPayload {
    QString label;
    double value = 0;
    bool operator==(const VoucherSummaryPayload&) const = default;
};

struct VoucherPayload {
    VoucherDocumentKind kind = VoucherDocumentKind::unknown;
    QString title;
    QString number;
    QString issuerRut;
    QString issuerName;
    QString issuerSubtitle;
    QString issuerGiro;
    QString issuerAddress;
    QString issuerLocation;
    QStringList issuerContacts;
    QStringList receiverLines;
    QStringList metaLines;
    QString issueDateLine;
    std::vector<VoucherItemPayload> items;
    std::optional<double> subtotal;
    std::optional<double> net;
    std::optional<double> tax;
    std::optional<double> discount;
    std::optional<double> total;
    std::optional<double> tip;
    std::optional<double> paymentTotal;
    std::vector<VoucherPaymentPayload> payments;
    std::vector<VoucherSummaryPayload> summaryLines;
    QString paymentMethodLabel;
    std::optional<double> amountReceived;
    std::optional<double> change;
    QString thanksMessage;
    QString verificationText;
    QString verificationUrl;
    QString folio;
    QString pdfUrl;
    DteTimbre timbre;

    static VoucherPayload fromJson(const Json& json);

    // The map that holds the voucher proper: a non-empty "voucher", else "data"'s non-empty
    // "voucher", else "data" itself when it has "document" or "items", else the map itself.
    static const Json& unwrap(const Json& json);

    // A boleta or factura, or anything with a folio or an official PDF.
    bool isElectronic() const;
};

// The readers behind VoucherPayload, reachable for tests.
namespace voucher_reading {

const Json& asMap(const Json& value);
Json asList(const Json& value);
const Json& nested(const Json& map, std::initializer_list<std::string_view> keys);
QString firstText(std::initializer_list<const Json*> values, const QString& fallback = {});
std::optional<double> firstNumber(std::initializer_list<const Json*> values);
QString datePart(const QString& text);
QString timePart(const QString& text);
QString contactLine(const QString& label, const QString& value);
QString joinNonEmpty(const QStringList& texts);
bool isHttpUrl(const QString& text);
VoucherDocumentKind documentKind(const QString& titleText, const QString& typeText);
QString documentTitle(const QString& titleText, const QString& typeText, VoucherDocumentKind kind);
QString inferRenderType(const QString& value);
QString normalizeRenderType(const QString& type, const QString& value);

}  // namespace voucher_reading

}  // namespace tarvo
