#pragma once

// The records that the screens and the printer dialog read from the backend's plain maps. Every
// reader accepts any value and falls back to a sensible default.

#include "core/error.h"
#include "core/json_value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

// A print that did not happen, with the Spanish sentence shown to the user as it is.
class PrinterException : public Error {
public:
    using Error::Error;
};

struct PrintResult {
    bool success = true;
    QString message = QStringLiteral("Impreso");

    static PrintResult fromPlatform(const Json& value);
};

struct PrinterStatus {
    bool ready = false;
    QString backend = QStringLiteral("none");
    QString message = QStringLiteral("Estado desconocido");
    std::optional<QString> devicePath;
    QStringList logs;

    static PrinterStatus fromPlatform(const Json& value);
};

struct PrinterDevice {
    QString id;
    QString backend = QStringLiteral("none");
    QString label = QStringLiteral("Impresora");
    std::optional<QString> devicePath;
    std::optional<QString> detail;
    bool available = false;
    bool ready = false;
    bool selected = false;
    bool requiresPermission = false;
    // A USB printer's vendor, product, interface and output endpoint numbers; the Windows backend
    // never fills them.
    std::optional<std::int64_t> vendorId;
    std::optional<std::int64_t> productId;
    std::optional<std::int64_t> interfaceIndex;
    std::optional<std::int64_t> outEndpointIndex;

    static PrinterDevice fromPlatform(const Json& value);
    // The map handed back to the backend to select this device (no label).
    Json toPlatform() const;
};

struct PrinterInventory {
    std::vector<PrinterDevice> devices;
    PrinterStatus status;

    // Devices sorted: selected first, then available, then by backend, then by device path (or
    // label), comparing texts by character code.
    static PrinterInventory fromPlatform(const Json& value);
};

}  // namespace tarvo
