/*
 * Implements the scripted dialogs and the JSON builders that the cash-register tests share. Each
 * dialog call first records what it was shown with, then hands over to the answer the test
 * scripted. When no answer is set, it finishes at once as if the user had left. sessionJson
 * derives its sales totals from the gross cash plus a fixed 12000 in debit. contextReply wraps an
 * optional session in a context reply for warehouse 3.
 */
#include "cash_register_test_support.h"

namespace tarvo::testing {

// The call is recorded in openShown before the answer is chosen, so it is recorded even when no
// answer is scripted.
QCoro::Task<bool> ScriptedCashRegisterDialogs::openCashRegisterDialog(TarvoApi api,
                                                                      std::int64_t warehouseId,
                                                                      QString warehouseName) {
    openShown.emplace_back(warehouseId, warehouseName);
    // With no onOpen set, this returns a task that yields false straight away, which stands for
    // the user leaving the dialog.
    if (!onOpen) return [](TarvoApi) -> QCoro::Task<bool> { co_return false; }(std::move(api));
    return onOpen(std::move(api), warehouseId, std::move(warehouseName));
}

QCoro::Task<std::optional<CashRegisterCloseOutcome>>
ScriptedCashRegisterDialogs::closeCashRegisterDialog(TarvoApi api, VoucherPrinter* printer,
                                                     CashRegisterSession session,
                                                     std::vector<RefusedDocument> refused) {
    // Both lists grow on every call, scripted or not. The refused documents are only recorded:
    // onClose never receives them.
    closeShown.push_back(session);
    closeRefused.push_back(std::move(refused));
    if (!onClose) {
        // With no onClose set, the task yields nullopt, meaning the dialog ended without a closing
        // outcome.
        return [](TarvoApi) -> QCoro::Task<std::optional<CashRegisterCloseOutcome>> {
            co_return std::nullopt;
        }(std::move(api));
    }
    return onClose(std::move(api), printer, std::move(session));
}

Json sessionJson(std::int64_t id, double opening, double grossCash, double expected,
                 const char* status) {
    // The totals follow from grossCash. For example, grossCash 30000 gives a gross of 42000, a net
    // of 42000/1.19 ≈ 35294.12 and tax ≈ 6705.88. expected_cash is taken as given and not derived.
    return Json{{"id", id},
                {"status", status},
                {"opened_at", "2026-12-15 08:00:00"},
                {"cashier_name", "Camila Rojas"},
                {"warehouse_name", "Local Centro"},
                {"opening_amount", opening},
                {"gross_cash", grossCash},
                {"gross_debit", 12000},
                {"gross_credit", 0},
                {"gross_transfer", 0},
                {"total_gross_sales", grossCash + 12000},
                {"void_total", 0},
                {"sales_total_with_tax", grossCash + 12000},
                {"sales_net_without_tax", (grossCash + 12000) / 1.19},
                {"sales_tax_total", (grossCash + 12000) - (grossCash + 12000) / 1.19},
                {"net_tips", 0},
                {"expected_cash", expected}};
}

Json contextReply(const std::optional<Json>& session) {
    Json cash = Json::object();
    // is_open follows whether a session was passed, and data is JSON null when none was, so the
    // two fields always agree.
    cash["is_open"] = session.has_value();
    cash["data"] = session ? *session : Json(nullptr);
    return Json{
        {"success", true},
        {"data", {{"warehouse", {{"id", 3}, {"name", "Local Centro"}}}, {"cash_register", cash}}}};
}

}  // namespace tarvo::testing
