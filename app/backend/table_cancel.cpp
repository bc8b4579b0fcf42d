/*
 * Maps the cancel reasons and stock actions of a table cancel to their server codes, Spanish
 * labels and debug names, and builds the cancel request body. Each mapping is a switch over its
 * enum, and the body sends its code fields as the text they hold.
 */
#include "backend/table_cancel.h"

#include "backend/record_fields.h"

namespace tarvo {

QString code(CancelReason reason) {
    switch (reason) {
        case CancelReason::unpaidDeparture:
            return QStringLiteral("unpaid_departure");
        case CancelReason::deliveryDelay:
            return QStringLiteral("delivery_delay");
        case CancelReason::other:
            return QStringLiteral("other");
    }
    // A value outside the listed enumerators leaves the switch and yields empty text; the same
    // holds for every mapping below.
    return {};
}

QString label(CancelReason reason) {
    switch (reason) {
        case CancelReason::unpaidDeparture:
            return QStringLiteral("Se fueron sin cancelar");
        case CancelReason::deliveryDelay:
            return QStringLiteral("Demora en entrega");
        case CancelReason::other:
            return QStringLiteral("Otro motivo");
    }
    return {};
}

QString toString(CancelReason reason) {
    switch (reason) {
        case CancelReason::unpaidDeparture:
            return QStringLiteral("CancelReason.unpaidDeparture");
        case CancelReason::deliveryDelay:
            return QStringLiteral("CancelReason.deliveryDelay");
        case CancelReason::other:
            return QStringLiteral("CancelReason.other");
    }
    return {};
}

QString code(CancelStockAction action) {
    switch (action) {
        case CancelStockAction::returnStock:
            return QStringLiteral("return");
        case CancelStockAction::waste:
            return QStringLiteral("waste");
    }
    return {};
}

QString label(CancelStockAction action) {
    switch (action) {
        case CancelStockAction::returnStock:
            return QStringLiteral("Devolver stock");
        case CancelStockAction::waste:
            return QStringLiteral("Dejar como merma");
    }
    return {};
}

QString toString(CancelStockAction action) {
    switch (action) {
        case CancelStockAction::returnStock:
            return QStringLiteral("CancelStockAction.returnStock");
        case CancelStockAction::waste:
            return QStringLiteral("CancelStockAction.waste");
    }
    return {};
}

Json CancelTableRequest::toJson() const {
    // All three keys are always written; "reason_text" goes through fields::toJson, so an absent
    // text is sent as JSON null instead of being left out.
    Json json = Json::object();
    json["reason_code"] = toStd(reasonCode);
    json["reason_text"] = fields::toJson(reasonText);
    // stockAction is sent as the text it holds; it is not mapped through code() here.
    json["stock_action"] = toStd(stockAction);
    return json;
}

}  // namespace tarvo
