#pragma once

// Records of the catalogue and of the account's settings, read tolerantly from the server's JSON
// and written back for the offline snapshot.

#include "backend/payment_types.h"
#include "core/json_value.h"
#include "platform/clock.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

inline constexpr double kDefaultTaxRate = 19.0;

struct Product {
    std::int64_t id = 0;
    QString name = QStringLiteral("Producto");
    std::optional<QString> barcode;
    std::optional<QString> sku;
    double price = 0;
    double taxRate = kDefaultTaxRate;  // percent
    bool isWeighted = false;           // sold by the kilogram; price is per kilogram
    std::int64_t weightStepGrams = 10;
    std::optional<QString> imageUrl;
    std::optional<std::int64_t> categoryId;
    std::optional<QString> categoryName;
    std::optional<double> stockDisplay;  // none only for free-sale lines
    bool isFreeSale = false;

    // "category" must be an object when present.
    static Product fromJson(const Json& json, double defaultTaxRate = kDefaultTaxRate);

    // A free-text sale line: a negative id from the clock (never a catalogue id), no product id
    // on the wire.
    static Product freeSale(const QString& name, double price,
                            const Clock& clock = Clock::system());

    Json toJson() const;
    // "Stock 12" ("Stock 2,350 kg" by weight): the stock the catalogue gives; none for a free
    // sale line, which has none.
    std::optional<QString> stockLabel() const;
    bool operator==(const Product&) const = default;
};

struct Category {
    std::int64_t id = 0;
    QString name = QStringLiteral("Categoria");
    std::optional<QString> color;

    static Category fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const Category&) const = default;
};

struct Warehouse {
    std::int64_t id = 0;
    QString name = QStringLiteral("Bodega");
    QString code;
    bool isMain = false;

    static Warehouse fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const Warehouse&) const = default;
};

struct SystemSettings {
    double taxRate = kDefaultTaxRate;
    std::vector<VoucherType> voucherEnabledTypes = {allVoucherTypes.begin(), allVoucherTypes.end()};
    bool selloraEnabled = false;  // electronic invoicing
    bool quotationsEnabled = false;
    std::optional<QString> posTitle;
    std::optional<QString> showIva;
    std::optional<QString> productDisplayMode;
    // The server checks the order a table payment, cancel, move or merge names
    // ("table_order_versions"); the till names it only to such a server.
    bool tableOrderVersions = false;

    static SystemSettings fromJson(const Json& json);

    // What a retail screen holds before anything is loaded.
    static SystemSettings initial();

    // Accepts a JSON list, a text holding a JSON list, or a comma-separated text; keeps the
    // known types in order of first appearance, without repeats.
    static std::vector<VoucherType> parseVoucherTypes(const Json& value);

    bool productsAsTable() const;
    bool pricesIncludeIva() const;

    Json toJson() const;
    bool operator==(const SystemSettings&) const = default;
};

// Header and footer of printed receipts.
struct VoucherSettings {
    QString title = QStringLiteral("TarvoPOS Zevuruzezuv");
    std::optional<QString> subtitle;
    std::optional<QString> address;
    std::optional<QString> commune;
    std::optional<QString> city;
    std::optional<QString> rut;
    std::optional<QString> phone;
    std::optional<QString> website;
    std::optional<QString> instagram;
    std::optional<QString> email;
    bool autoPrint = true;
    QString thanksMessage = QStringLiteral("Muchas gracias por su compra");

    static VoucherSettings fromJson(const Json& json);

    // The non-blank parts of address, commune and city joined with ", ".
    std::optional<QString> addressLine() const;

    Json toJson() const;
    bool operator==(const VoucherSettings&) const = default;
};

// The day's figures of the retail header.
struct SalesSummary {
    std::int64_t totalSales = 0;
    double totalAmount = 0;
    double totalCash = 0;
    double totalCard = 0;
    double totalTransfer = 0;
    double totalItems = 0;

    static SalesSummary fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const SalesSummary&) const = default;
};

}  // namespace tarvo
