#pragma once

// The catalogue a till sells from, as the full load (or the stored snapshot) gave it, and how a
// load ended.

#include "backend/catalogue_records.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarvo {

struct TillCatalogue {
    SystemSettings settings = SystemSettings::initial();
    std::vector<Category> categories;
    // Every product of the catalogue.
    std::vector<Product> products;
    std::vector<Product> topSelling;
    std::vector<Warehouse> warehouses;
    std::optional<VoucherSettings> voucherSettings;
    // Taken from the stored snapshot (offline work) rather than from the server.
    bool fromSnapshot = false;
    // Grows with every catalogue taken in; zero until the first.
    quint64 revision = 0;

    bool loaded() const { return revision > 0; }
    // The main warehouse, else the first, else the built-in "Casa Matriz".
    Warehouse selectedWarehouse() const;
    // The voucher settings, or the defaults of an empty reply.
    VoucherSettings voucherSettingsOrDefault() const;
};

struct CatalogueLoad {
    enum class Kind {
        online,          // read from the server; the snapshot was written
        offline,         // no connection: the stored snapshot took over
        failed,          // the server refused or the stored data cannot be read; see message
        sessionEnded,    // the server refused the session, or offline work is no longer allowed
        alreadyRunning,  // another load was under way; its catalogueLoaded tells how it ended
    };
    Kind kind = Kind::failed;
    // failed: what the screen shows; sessionEnded: the reason, if any.
    QString message;
    // online: set when the catalogue is in use but could not be stored for offline work.
    std::optional<QString> storageWarning;
};

}  // namespace tarvo
