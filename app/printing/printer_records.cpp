/*
 * Turns the backend's loosely typed maps into the printer records, and turns a device back into a
 * map. Every reader accepts any JSON value: a missing or mistyped field keeps the struct's
 * default, and a non-object input gives a default record. Reading an inventory builds each device
 * with PrinterDevice::fromPlatform, sorts the list and then reads the nested status with
 * PrinterStatus::fromPlatform. PrinterDevice::toPlatform goes the other way, for handing a chosen
 * device back to the backend.
 */
#include "printing/printer_records.h"

#include "core/value_helpers.h"

#include <algorithm>

namespace tarvo {

namespace {

// A key counts as true only when it is present and holds a real JSON boolean true; the string
// "true" or the number 1 reads as false.
bool isTrue(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

// An absent key gives nullopt; a present value gives whatever asInt makes of it.
std::optional<std::int64_t> optionalInt(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value == nullptr ? std::nullopt : asInt(*value);
}

// An absent optional becomes JSON null rather than a missing key, so the map always carries every
// field.
Json optionalJson(const std::optional<QString>& text) {
    return text ? Json(toStd(*text)) : Json(nullptr);
}

Json optionalJson(const std::optional<std::int64_t>& number) {
    return number ? Json(*number) : Json(nullptr);
}

}  // namespace

// An object without "message" gets the stock sentence that matches its success flag. A bare
// boolean stands for the whole result. Any other value returns the struct's defaults unchanged.
PrintResult PrintResult::fromPlatform(const Json& value) {
    PrintResult result;
    if (value.is_object()) {
        // Inside an object, a missing "success" reads as false through isTrue, unlike the struct's
        // default of true: {"message":"x"} gives success false with message "x".
        result.success = isTrue(value, "success");
        const std::optional<QString> message = optionalText(value, "message");
        result.message = message ? *message
                                 : (result.success ? QStringLiteral("Impreso")
                                                   : QStringLiteral("No se pudo imprimir"));
    } else if (value.is_boolean()) {
        result.success = value.get<bool>();
        result.message =
            result.success ? QStringLiteral("Impreso") : QStringLiteral("No se pudo imprimir");
    }
    return result;
}

PrinterStatus PrinterStatus::fromPlatform(const Json& value) {
    PrinterStatus status;
    if (!value.is_object()) return status;
    status.ready = isTrue(value, "ready");
    status.backend = textOr(value, "backend", QStringLiteral("none"));
    status.message = textOr(value, "message", QStringLiteral("Estado desconocido"));
    status.devicePath = optionalText(value, "devicePath");
    // Each entry goes through textForm, so non-string entries still add a line.
    if (const Json* logs = member(value, "logs"); logs != nullptr && logs->is_array()) {
        for (const Json& line : *logs) status.logs.append(textForm(line));
    }
    return status;
}

PrinterDevice PrinterDevice::fromPlatform(const Json& value) {
    PrinterDevice device;
    if (!value.is_object()) return device;
    device.id = textOr(value, "id", QString());
    device.backend = textOr(value, "backend", QStringLiteral("none"));
    device.label = textOr(value, "label", QStringLiteral("Impresora"));
    device.devicePath = optionalText(value, "devicePath");
    device.detail = optionalText(value, "detail");
    device.available = isTrue(value, "available");
    device.ready = isTrue(value, "ready");
    device.selected = isTrue(value, "selected");
    device.requiresPermission = isTrue(value, "requiresPermission");
    device.vendorId = optionalInt(value, "vendorId");
    device.productId = optionalInt(value, "productId");
    device.interfaceIndex = optionalInt(value, "interfaceIndex");
    device.outEndpointIndex = optionalInt(value, "outEndpointIndex");
    return device;
}

// Only the identifying fields go back; label, detail and the flags are left out.
Json PrinterDevice::toPlatform() const {
    Json map = Json::object();
    map["id"] = toStd(id);
    map["backend"] = toStd(backend);
    map["devicePath"] = optionalJson(devicePath);
    map["vendorId"] = optionalJson(vendorId);
    map["productId"] = optionalJson(productId);
    map["interfaceIndex"] = optionalJson(interfaceIndex);
    map["outEndpointIndex"] = optionalJson(outEndpointIndex);
    return map;
}

PrinterInventory PrinterInventory::fromPlatform(const Json& value) {
    PrinterInventory inventory;
    // The ready flag stays false, and the device list stays empty.
    if (!value.is_object()) {
        inventory.status.message = QStringLiteral("No se pudieron leer impresoras.");
        return inventory;
    }
    if (const Json* devices = member(value, "devices"); devices != nullptr && devices->is_array()) {
        for (const Json& device : *devices) {
            // Non-object entries are dropped rather than read as default devices.
            if (device.is_object())
                inventory.devices.push_back(PrinterDevice::fromPlatform(device));
        }
    }
    // Because the sort is stable, devices that compare equal on all four keys keep the backend's
    // order. For example, {selected:true, available:false} sorts before {selected:false,
    // available:true}, because selection is compared first.
    std::stable_sort(inventory.devices.begin(), inventory.devices.end(),
                     [](const PrinterDevice& a, const PrinterDevice& b) {
                         if (a.selected != b.selected) return a.selected;
                         if (a.available != b.available) return a.available;
                         if (const int order = QString::compare(a.backend, b.backend); order != 0)
                             return order < 0;
                         // A device without a device path is placed by its label among the other
                         // devices' paths.
                         return QString::compare(a.devicePath.value_or(a.label),
                                                 b.devicePath.value_or(b.label)) < 0;
                     });
    // A missing "status" passes a null Json, which PrinterStatus::fromPlatform turns into the
    // default status.
    const Json* status = member(value, "status");
    inventory.status = PrinterStatus::fromPlatform(status != nullptr ? *status : Json());
    return inventory;
}

}  // namespace tarvo
