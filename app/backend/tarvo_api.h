#pragma once

// TarvoApi: the one client of the account server. Every request goes through the four request
// functions (35-second limit), then decode and ensureSuccess, so an operation either returns its
// result or raises ApiException with a Spanish message (JsonShapeError where a reply has the wrong
// shape).
//
// A TarvoApi is a cheap, immutable handle: copies share one QNetworkAccessManager, created with the
// first instance and released with the last copy. Every request coroutine holds its own copy of the
// handle, so a screen may drop its TarvoApi while a request or the stamp wait is still running: the
// request finishes on its own and nothing dangles. One manager per TarvoApi (rather than a global
// one) keeps sessions apart: a logout drops the manager with its pooled connections.

#include "backend/api_exception.h"
#include "backend/cart_item.h"
#include "backend/catalogue_records.h"
#include "backend/customer_info.h"
#include "backend/offline_records.h"
#include "backend/payment_types.h"
#include "backend/restaurant_records.h"
#include "backend/sales_records.h"
#include "backend/stored_session.h"
#include "backend/table_cancel.h"
#include "core/json_value.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace tarvo {

// What a request function returns: any reply that arrived, whatever its status.
struct ApiReply {
    ApiReply() = default;
    ApiReply(int status, QByteArray bytes) : statusCode(status), body(std::move(bytes)) {}

    int statusCode = 0;
    QByteArray body;
    // Set for authenticated requests when the client was asked to hear of their successes;
    // ensureSuccess calls it once the reply has proved a success.
    std::function<void()> onSuccess;
};

// How much a reply may bring: catalogue pages are large by nature, everything else is small.
enum class ReplySize { ordinary, cataloguePage };

struct TarvoApiOptions {
    // Longest wait for a complete reply; past it the request counts as a connection failure.
    std::chrono::milliseconds requestTimeout{35000};
    // The stamp wait sleeps attempt x this step between its fetches.
    std::chrono::milliseconds stampWaitStep{250};
    // The most bytes a reply body may bring. They are counted as they arrive and the reply is cut
    // off once past its limit (it fails with "Respuesta del servidor demasiado grande."), so a
    // broken or hostile server never makes the POS hold more than that. A catalogue page of 250
    // products is about 120 KB.
    qint64 replyLimit = 2 * 1024 * 1024;
    qint64 cataloguePageLimit = 8 * 1024 * 1024;
    // Called on the thread that awaits, after every successful reply (2xx, "success" not false)
    // to an authenticated request: the server has just accepted the session. When an owner is
    // given, the call is skipped once the owner is gone (the callback may then use it freely).
    std::function<void()> onAuthenticatedReply = {};
    QPointer<QObject> onAuthenticatedReplyOwner = {};
};

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// Told after each catalogue page, on the thread that awaits the load: the pages read so far and,
// once the server has said it, how many there are in all (so a boot screen can show "3 de 40").
using CatalogueProgress = std::function<void(int pagesRead, std::optional<int> pagesKnown)>;

namespace detail {
struct ApiCore;
}

class TarvoApi {
public:
    // Raises FormatError when the URL cannot be used (see normalizeAccountUri).
    explicit TarvoApi(const QString& accountUrl, std::optional<QString> token = std::nullopt,
                      TarvoApiOptions options = {});

    // The account URL as typed: trimmed, "https://" added when no scheme is given, a trailing
    // "api/v1" dropped, the path ending in "/". Plain http is refused (FormatError) unless the
    // host is this machine (127.0.0.0/8, ::1 or localhost): password and token would travel in
    // the clear.
    static QUrl normalizeAccountUri(const QString& text);
    // The text form of normalizeAccountUri, as the session stores it.
    static QString normalizeAccountUrl(const QString& text);

    const QUrl& accountUri() const;
    const QUrl& baseUri() const;
    const std::optional<QString>& token() const;
    const TarvoApiOptions& options() const;

    // The address of an operation path ("products"), with the query entries (a JSON object, in
    // its order) form-encoded; entries whose value is null or has an empty text form are skipped.
    QUrl endpoint(const QString& path, const Json& query = Json()) const;

    // Accept and Content-Type always; the bearer token only for authenticated requests, and only
    // when it is usable as a header value (isUsableToken): no other text ever reaches a header.
    HeaderList headers(bool authenticated) const;

    // The request functions. Any failure of the transport (refused, DNS, TLS, the time limit, an
    // address that cannot be built) raises the connection failure; any reply within its size
    // limit is returned as is, a longer one fails with "Respuesta del servidor demasiado grande."
    // (and the reply's status).
    QCoro::Task<ApiReply> get(QString path, bool authenticated = false, Json query = Json(),
                              ReplySize size = ReplySize::ordinary) const;
    // Without a body, "{}" is sent.
    QCoro::Task<ApiReply> post(QString path, bool authenticated = false,
                               std::optional<Json> body = std::nullopt) const;
    QCoro::Task<ApiReply> patch(QString path, Json body) const;
    // HTTP DELETE ("delete" itself is a keyword).
    QCoro::Task<ApiReply> deleteRequest(QString path) const;

    // The reply body as a JSON object, or ApiException with the reply's status. A body of more
    // than 250,000 JSON values fails as too large, one nested deeper than 64 levels as unexpected:
    // no reply of this server comes near either, and the tree of such a body could cost many
    // times its size in memory (or the stack of whatever walks it).
    static Json decode(const ApiReply& reply);
    // Returns for a 2xx reply whose "success" is not the boolean false (and then tells the
    // reply's onSuccess); raises otherwise.
    static void ensureSuccess(const ApiReply& reply, const Json& decoded);
    // The Spanish message of a failed reply, or none.
    static std::optional<QString> messageFrom(const Json& decoded);
    // A Spanish message for a known validation text, or none. An empty label means none.
    static std::optional<QString> friendlyValidationMessage(const QString& label,
                                                            const QString& serverText);

    // Raises ApiException when the server hands out a token that is not usable as a header value
    // (isUsableToken); a reply without a token gives a session with an empty token.
    QCoro::Task<StoredSession> login(QString email, QString password) const;
    // Succeeds when the address answers as an account server.
    QCoro::Task<> ping() const;

    // --- Operations. All authenticated; product reads take the tax rate products default to.

    QCoro::Task<RestaurantPosContext> fetchRestaurantContext() const;
    QCoro::Task<std::vector<RestaurantTable>> fetchDiningTables() const;
    QCoro::Task<RestaurantTable> fetchDiningTable(std::int64_t tableId) const;
    QCoro::Task<TableOrder> openDiningTable(std::int64_t tableId) const;
    // Notes are sent trimmed, and only when they have a non-blank character.
    QCoro::Task<TableOrder> addDiningProduct(std::int64_t tableId, std::int64_t productId,
                                             double quantity,
                                             std::optional<QString> notes = std::nullopt) const;
    QCoro::Task<TableOrder> addDiningCustom(std::int64_t tableId, QString name, double quantity,
                                            double unitPrice,
                                            std::optional<QString> notes = std::nullopt) const;
    QCoro::Task<TableOrder> updateDiningItem(std::int64_t tableId, std::int64_t itemId,
                                             double quantity) const;
    QCoro::Task<> deleteDiningItem(std::int64_t tableId, std::int64_t itemId) const;
    // With an expected order, the body names it (see ExpectedOrder): only for a server that
    // announced it checks them (SystemSettings::tableOrderVersions).
    QCoro::Task<> mergeDiningTable(std::int64_t tableId, std::int64_t targetTableId,
                                   std::optional<ExpectedOrder> expected = std::nullopt) const;
    QCoro::Task<> moveDiningTable(std::int64_t tableId, std::int64_t targetTableId,
                                  std::optional<ExpectedOrder> expected = std::nullopt) const;
    QCoro::Task<> cancelDiningTable(std::int64_t tableId, CancelTableRequest request,
                                    std::optional<ExpectedOrder> expected = std::nullopt) const;
    // The checkout bodies are built by the restaurant checkout and sent unchanged (the expected
    // order included, when the checkout adds it).
    QCoro::Task<DiningCheckoutResponse> checkoutDiningTable(std::int64_t tableId, Json body) const;
    QCoro::Task<DiningCheckoutResponse> splitCheckoutDiningTable(std::int64_t tableId,
                                                                 Json body) const;

    QCoro::Task<SystemSettings> fetchSystemSettings() const;
    QCoro::Task<std::vector<Category>> fetchCategories() const;
    // The whole catalogue, page after page of 250; any failing page fails the whole read.
    QCoro::Task<std::vector<Product>> fetchAllProducts(double defaultTaxRate,
                                                       CatalogueProgress onProgress = {}) const;
    // The first 100 matches of a search (trimmed; empty for none) within a category (or all).
    QCoro::Task<std::vector<Product>> fetchProducts(std::optional<std::int64_t> categoryId,
                                                    QString search, double defaultTaxRate) const;
    QCoro::Task<std::vector<Product>> fetchTopSelling(double defaultTaxRate) const;
    QCoro::Task<Product> findProductByBarcode(QString barcode, double defaultTaxRate) const;
    QCoro::Task<std::vector<Warehouse>> fetchWarehouses() const;
    QCoro::Task<VoucherSettings> fetchVoucherSettings() const;
    QCoro::Task<SalesSummary> fetchTodaySummary() const;

    QCoro::Task<Sale> createSale(QString clientUuid, std::optional<CustomerFiscalInfo> customer,
                                 std::vector<CartItem> items, PaymentMethod paymentMethod,
                                 bool pricesIncludeIva, double amountPaid, VoucherType voucherType,
                                 std::int64_t warehouseId) const;
    QCoro::Task<std::vector<Sale>> fetchSales() const;
    QCoro::Task<Json> fetchSaleVoucher(std::int64_t saleId) const;
    // A voucher ready to print. An electronic document (boleta, factura, or anything with a folio
    // or PDF) is fetched up to six times, 250 ms x attempt apart, until its SII stamp arrives;
    // an initial voucher that needs no stamp, or already has it, is returned without a request.
    QCoro::Task<Json> fetchSaleVoucherForPrint(std::int64_t saleId,
                                               std::optional<Json> initial = std::nullopt) const;
    QCoro::Task<Quotation> createQuotation(QString clientUuid,
                                           std::optional<QuotationCustomerInfo> customer,
                                           std::vector<CartItem> items, bool pricesIncludeIva,
                                           std::int64_t warehouseId) const;
    QCoro::Task<std::vector<Quotation>> fetchQuotations() const;
    QCoro::Task<Json> fetchQuotationVoucher(std::int64_t quotationId) const;

    // Sends the whole offline queue in one request; the server confirms documents by client UUID.
    QCoro::Task<OfflineSyncResult> syncOffline(std::vector<PendingOfflineItem> items) const;

    // Both return the whole checked reply (the closing report is printed from it).
    QCoro::Task<Json> openCashRegister(QString clientUuid, std::int64_t warehouseId,
                                       double openingAmount) const;
    QCoro::Task<Json> closeCashRegister(std::int64_t cashRegisterId, QString clientUuid,
                                        QString notes, double countedAmount) const;

    // --- Request bodies. The offline queue stores exactly what would have been posted, so the
    // screens build their queued documents with these too.

    static Json saleBody(const QString& clientUuid,
                         const std::optional<CustomerFiscalInfo>& customer,
                         const std::vector<CartItem>& items, PaymentMethod paymentMethod,
                         bool pricesIncludeIva, double amountPaid, VoucherType voucherType,
                         std::int64_t warehouseId);
    static Json quotationBody(const QString& clientUuid,
                              const std::optional<QuotationCustomerInfo>& customer,
                              const std::vector<CartItem>& items, bool pricesIncludeIva,
                              std::int64_t warehouseId);
    // "sales" and "quotations": the payloads of the queued items of each type, in queue order.
    static Json offlineSyncBody(const std::vector<PendingOfflineItem>& items);

private:
    // Decodes and checks the reply of a request.
    static QCoro::Task<Json> checked(QCoro::Task<ApiReply> request);

    QCoro::Task<ApiReply> send(QByteArray method, QString path, bool authenticated, Json query,
                               std::optional<Json> body, ReplySize size) const;
    std::shared_ptr<const detail::ApiCore> _core;
};

}  // namespace tarvo
