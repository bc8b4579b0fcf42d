#pragma once

// The money documents of the sandbox: sales (retail, offline and table checkouts), quotations,
// their voucher JSON with the SII stamp, cash-register sessions and the record of every client
// UUID already processed.

#include "sandbox/sandbox_context.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvo::sandbox {

// ---- settings ------------------------------------------------------------------------------

Json settingsObject(Database& db);
Json voucherSettingsObject(Database& db);
std::vector<std::string> enabledVoucherTypes(Database& db);
bool pricesIncludeIva(Database& db);
double defaultTaxRate(Database& db);
std::int64_t mainWarehouseId(Database& db);
bool warehouseExists(Database& db, std::int64_t id);
std::string warehouseName(Database& db, std::int64_t id);

// The payment methods the sandbox accepts, in the order the client offers them.
const std::vector<std::string>& paymentMethodCodes();
std::string paymentMethodLabel(const std::string& code);
std::string voucherTypeLabel(const std::string& code);

// ---- client UUIDs --------------------------------------------------------------------------

struct ClientDocument {
    std::string kind;  // sale, quotation, checkout, cash_open, cash_close
    std::int64_t id;
};

// Client UUIDs are the account's own: another account may use the same one for its own document.
std::optional<ClientDocument> findClientDocument(Database& db, std::int64_t accountId,
                                                 const std::string& clientUuid);
void rememberClientDocument(Database& db, std::int64_t accountId, const std::string& clientUuid,
                            const std::string& kind, std::int64_t id);
// The document recorded earlier under this UUID when it is of the expected kind; a UUID used
// for another kind of document is rejected with 422.
std::optional<std::int64_t> repeatedDocument(Database& db, std::int64_t accountId,
                                             const std::string& clientUuid,
                                             const std::string& kind);

// ---- sales and quotations ------------------------------------------------------------------

struct DocumentLine {
    std::optional<std::int64_t> productId;
    std::string name;
    double quantity = 1;
    bool weighted = false;
    double unitPrice = 0;  // gross, IVA included
    double taxRate = 19;
    double discount = 0;
};

struct PaymentPart {
    std::string method;
    double amount = 0;
    double amountReceived = 0;
};

struct SaleDraft {
    std::int64_t accountId = 0;
    std::string clientUuid;
    std::string source;  // pos, offline, mesa
    std::string voucherType;
    std::string paymentMethod;
    std::int64_t warehouseId = 1;
    std::int64_t userId = 0;
    double amountPaid = 0;
    double tip = 0;
    Json customer;  // null, or the receiver's object (rut, name, giro, address, ...)
    std::vector<DocumentLine> lines;
    std::vector<PaymentPart> payments;  // empty: one payment of the whole amount
    std::optional<std::int64_t> tableId;
    std::optional<std::int64_t> orderId;
    std::optional<std::string> splitMode;
};

// Line amounts as the documents record them: whole pesos, IVA included.
double lineTotal(const DocumentLine& line);

// Records the sale inside the caller's transaction: folio, totals, payments, stock, cash
// session, client UUID. Returns the sale id.
std::int64_t recordSale(Database& db, const SaleDraft& draft);
Json saleJson(SandboxState& state, Database& db, std::int64_t saleId, bool withVoucher);
Json saleVoucher(SandboxState& state, Database& db, std::int64_t saleId);
// 404 unless the sale is the account's.
void requireSale(Database& db, std::int64_t accountId, std::int64_t saleId);

struct QuotationDraft {
    std::int64_t accountId = 0;
    std::string clientUuid;
    std::int64_t warehouseId = 1;
    std::int64_t userId = 0;
    Json customer;  // null or an object with any of the customer keys
    std::vector<DocumentLine> lines;
};

std::int64_t recordQuotation(Database& db, const QuotationDraft& draft);
Json quotationJson(Database& db, std::int64_t quotationId, bool withVoucher);
Json quotationVoucher(Database& db, std::int64_t quotationId);
// 404 unless the quotation is the account's.
void requireQuotation(Database& db, std::int64_t accountId, std::int64_t quotationId);

// The invoice receiver from a body's "customer_*" keys: null when none is given; with
// `required` the five fiscal keys must be there (422 otherwise, through the validator).
Json readCustomer(Validator& validator, const Json& body, bool required);

// ---- stock and cash register ---------------------------------------------------------------

void changeStock(Database& db, std::int64_t productId, std::int64_t warehouseId, double delta);
std::optional<std::int64_t> openCashSessionId(Database& db, std::int64_t accountId,
                                              std::int64_t warehouseId);
Json cashSessionJson(Database& db, std::int64_t sessionId);
double expectedCash(Database& db, std::int64_t sessionId);

// ---- the SII stamp -------------------------------------------------------------------------

// An SII-style TED element for a stamped document (the sandbox signs nothing for real).
std::string tedXml(const std::string& issuerRut, const std::string& legalName, int dteType,
                   const std::string& folio, std::int64_t issuedMs, const std::string& receiverRut,
                   const std::string& receiverName, double total, const std::string& firstItem,
                   std::int64_t stampedMs);

}  // namespace tarvo::sandbox
