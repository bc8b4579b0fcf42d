#pragma once

// The one object through which the screens print: official vouchers (never an electronic
// document without its stamp), provisional receipts of offline sales and quotations, the
// cash-register closing report and the test page. Every failure becomes a PrinterException with a
// Spanish message the screens show as it is; errors of the backend itself (PowerShell missing, an
// unreadable printer list) pass through unchanged.

#include "backend/cart_item.h"
#include "backend/catalogue_records.h"
#include "backend/payment_types.h"
#include "backend/restaurant_records.h"
#include "core/json_value.h"
#include "printing/printer_records.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

class Clock;
class KeyValueStore;
class PrinterBackend;
class VoucherPrintRenderer;
struct RenderedVoucher;

// The application title every print job carries.
inline QString printJobTitle() {
    return QStringLiteral("TarvoPOS Zevuruzezuv");
}

// Whether a receipt's job also opens the cash drawer. The pulse travels inside the receipt's own
// job (through the spooler or CUPS like the rest of it), so the drawer opens on the printer the
// receipt goes to, as the paper starts.
enum class CashDrawer { keepClosed, open };

struct OfficialVoucherOptions {
    CashDrawer drawer = CashDrawer::keepClosed;
    // A reprint: "COPIA" under the title.
    bool copy = false;
};

// What became of a drawer pulse sent on its own. Never an exception: a drawer that does not open
// must not fail the sale that asked for it.
struct DrawerResult {
    bool opened = false;
    QString message;
};

// Per receipt printer (its device path), whether a cash payment opens its drawer: a JSON object
// of booleans; a printer it does not name opens the drawer.
inline QString cashDrawerKey() {
    return QStringLiteral("tarvopos_restaurante_cash_drawer");
}

namespace detail {
struct VoucherPrinterCore;
}

// Each screen owns one and may be thrown away while a job waits for a stamp or the spooler: the
// backend and the renderer live in a shared core that every running job keeps alive, so deleting
// the printer mid-job is safe (the job finishes on its own).
class VoucherPrinter {
public:
    // The Windows backend over the stored printer choice, and a renderer with its own HTTP client.
    explicit VoucherPrinter(KeyValueStore& preferences, const Clock& clock);
    explicit VoucherPrinter(KeyValueStore& preferences);
    // Any backend (tests, other platforms). Without preferences the drawer settings are kept in
    // memory only.
    VoucherPrinter(std::unique_ptr<PrinterBackend> backend, const Clock& clock,
                   KeyValueStore* preferences = nullptr);
    ~VoucherPrinter();
    VoucherPrinter(const VoucherPrinter&) = delete;
    VoucherPrinter& operator=(const VoucherPrinter&) = delete;

    // With the drawer open, a voucher that cannot be printed at all (no stamp yet, say) still
    // opens the drawer with a job of its own before the failure is raised.
    QCoro::Task<> printOfficialVoucher(QString label, Json voucher,
                                       OfficialVoucherOptions options = {});

    QCoro::Task<> printOfflineSale(QString clientUuid, std::vector<CartItem> items,
                                   PaymentMethod method, VoucherSettings settings,
                                   std::optional<double> amountPaid,
                                   CashDrawer drawer = CashDrawer::keepClosed);
    QCoro::Task<> printOfflineQuotation(QString clientUuid, std::vector<CartItem> items,
                                        VoucherSettings settings);
    QString buildOfflineSaleText(const QString& clientUuid, const std::vector<CartItem>& items,
                                 PaymentMethod method, const VoucherSettings& settings,
                                 std::optional<double> amountPaid) const;
    QString buildOfflineQuotationText(const QString& clientUuid, const std::vector<CartItem>& items,
                                      const VoucherSettings& settings) const;

    QCoro::Task<> printText(QString jobName, QString text, QString jobId);

    // Prints the voucher the close reply carries, or the locally built "CIERRE DE CAJA" report.
    QCoro::Task<> printCashRegisterClose(Json closeReply, CashRegisterSession session,
                                         QString notes, double countedAmount);
    Json buildCashRegisterCloseVoucher(const CashRegisterSession& session, const QString& notes,
                                       double countedAmount) const;

    QCoro::Task<PrintResult> printTest();
    QCoro::Task<PrinterInventory> listPrinters();
    QCoro::Task<PrinterStatus> selectPrinter(PrinterDevice device);
    // Always re-checks the printer (forced).
    QCoro::Task<PrinterStatus> prepare();

    // The receipt printer jobs go to: the stored choice, else the printer the backend last
    // named (the system's default while nothing is chosen); none before that.
    std::optional<QString> receiptPrinter() const;
    // Whether a cash payment opens the drawer of the receipt printer, or of that printer: yes
    // unless it was turned off for it ("Abrir cajon al cobrar en efectivo").
    bool opensDrawerOnCash() const;
    bool opensDrawerOnCash(const QString& devicePath) const;
    // Raises PreferencesError when the setting cannot be stored.
    void setOpensDrawerOnCash(const QString& devicePath, bool on);
    // Sends the drawer pulse alone to the receipt printer: "Abrir cajon", or a cash sale whose
    // receipt is not printed. Never raises.
    QCoro::Task<DrawerResult> openDrawer();

    PrinterBackend& backend();
    VoucherPrintRenderer& renderer();

private:
    QString buildOfflineDocumentText(const QString& footer, const std::vector<CartItem>& items,
                                     const QString& number,
                                     const std::optional<QString>& paymentLabel,
                                     const QString& heading, const VoucherSettings& settings,
                                     std::optional<double> amountPaid) const;

    std::shared_ptr<detail::VoucherPrinterCore> _core;
};

namespace detail {
// The 38-column layout of the offline receipts.
inline constexpr int kOfflineReceiptWidth = 38;
QString amountLine(const QString& label, double amount);
QStringList itemAmountLines(const QString& name, const QString& quantityText, double amount);
}  // namespace detail

}  // namespace tarvo
