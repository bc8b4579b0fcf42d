#pragma once

// Freeing a dining table without a sale: why, and what happens to the stock.

#include "core/json_value.h"

#include <QString>

#include <array>
#include <optional>

namespace tarvo {

enum class CancelReason { unpaidDeparture, deliveryDelay, other };
enum class CancelStockAction { returnStock, waste };

inline constexpr std::array<CancelReason, 3> allCancelReasons = {
    CancelReason::unpaidDeparture, CancelReason::deliveryDelay, CancelReason::other};
inline constexpr std::array<CancelStockAction, 2> allCancelStockActions = {
    CancelStockAction::returnStock, CancelStockAction::waste};

QString code(CancelReason reason);
QString label(CancelReason reason);
QString toString(CancelReason reason);  // "CancelReason.unpaidDeparture"

QString code(CancelStockAction action);
QString label(CancelStockAction action);
QString toString(CancelStockAction action);  // "CancelStockAction.returnStock"

struct CancelTableRequest {
    QString reasonCode;
    std::optional<QString> reasonText;  // only for the reason "other"
    QString stockAction;

    // "reason_code", "reason_text" (null when none), "stock_action".
    Json toJson() const;
    bool operator==(const CancelTableRequest&) const = default;
};

}  // namespace tarvo
