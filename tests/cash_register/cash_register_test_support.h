#pragma once

// A screen and a view for the cash-register flow, without widgets: the host records what the
// flow tells the screen, the dialogs answer as the test scripts them.

#include "cash_register/cash_register_host.h"
#include "core/json_value.h"

#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tarvo::testing {

struct Notice {
    QString text;
    QColor color;
};

// The screen that runs the flow: it records the notices it is told to show and the contexts it
// is handed (the register itself goes to the till).
class FakeCashRegisterHost : public CashRegisterHost {
public:
    void adoptCashRegisterContext(const RestaurantPosContext& context) override {
        contexts.push_back(context);
    }
    void showCashRegisterNotice(const QString& text, const QColor& color) override {
        notices.push_back({text, color});
    }

    std::vector<RestaurantPosContext> contexts;
    std::vector<Notice> notices;
};

// Answers each dialog with the scripted function (the user leaves when none is set) and keeps
// what each was shown with.
class ScriptedCashRegisterDialogs : public CashRegisterDialogs {
public:
    using OpenAnswer = std::function<QCoro::Task<bool>(TarvoApi, std::int64_t, QString)>;
    using CloseAnswer = std::function<QCoro::Task<std::optional<CashRegisterCloseOutcome>>(
        TarvoApi, VoucherPrinter*, CashRegisterSession)>;

    QCoro::Task<bool> openCashRegisterDialog(TarvoApi api, std::int64_t warehouseId,
                                             QString warehouseName) override;
    QCoro::Task<std::optional<CashRegisterCloseOutcome>> closeCashRegisterDialog(
        TarvoApi api, VoucherPrinter* printer, CashRegisterSession session,
        std::vector<RefusedDocument> refused = {}) override;

    OpenAnswer onOpen;
    CloseAnswer onClose;
    std::vector<std::pair<std::int64_t, QString>> openShown;
    std::vector<CashRegisterSession> closeShown;
    // The refused documents each closing dialog was to name.
    std::vector<std::vector<RefusedDocument>> closeRefused;
};

// The session JSON as the account server sends it.
Json sessionJson(std::int64_t id, double opening, double grossCash, double expected,
                 const char* status = "open");
// A context reply ({"success": true, "data": ...}) for warehouse 3 "Local Centro", with the
// session or none.
Json contextReply(const std::optional<Json>& session);

}  // namespace tarvo::testing
