#pragma once

// RestaurantCheckoutView: the payment panel of the restaurant mode. The work area shows it in its
// full layout to pay a whole table; the split view shows it in its compact layout to pay the part
// chosen there. It draws a RestaurantCheckoutCore, forwards the cashier's choices to it, and on
// "Cobrar ..." hands the finished body to its owner (it never calls the server itself).

#include "backend/restaurant_records.h"
#include "core/json_value.h"
#include "restaurant/restaurant_checkout_core.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QGridLayout;
class QFrame;

namespace tarvo {

namespace ui {
class SnackBar;
}
namespace detail {
class InvoiceCustomerSummary;
}
class RestaurantOptionRow;

struct RestaurantCheckoutViewInputs {
    double amount = 0;
    RestaurantPosContext context = RestaurantPosContext::defaults();
    QString submitLabel = QStringLiteral("Cobrar mesa");
    std::function<void(Json)> onSubmit;
    Json extraBodyFields = Json::object();
    bool focusCashOnStart = false;
    int focusRequest = 0;
    std::optional<double> remainingAmount;
    bool compact = false;
};

class RestaurantCheckoutView : public QWidget {
    Q_OBJECT

public:
    // Asks for the receiver of a factura, starting from the stored one, and reports the result
    // (none when cancelled) through the callback. The default opens RestaurantInvoiceDialog.
    using ReceiverPrompt = std::function<void(
        std::optional<CustomerFiscalInfo>, std::function<void(std::optional<CustomerFiscalInfo>)>)>;

    explicit RestaurantCheckoutView(RestaurantCheckoutViewInputs inputs, QWidget* parent = nullptr);
    ~RestaurantCheckoutView() override;

    // New inputs: a changed amount refills the primary field; a changed focus request focuses the
    // cash field.
    void setAmount(double amount);
    void setContext(const RestaurantPosContext& context);
    void setRemainingAmount(std::optional<double> remaining);
    void setFocusRequest(int request);
    void setSubmitLabel(const QString& label);
    void setReceiverPrompt(ReceiverPrompt prompt) { _receiverPrompt = std::move(prompt); }

    const RestaurantCheckoutCore& core() const { return _core; }
    bool compact() const { return _inputs.compact; }
    bool dense() const { return _dense; }
    // The last red notice shown (for tests and the screen's log).
    const QString& lastNotice() const { return _lastNotice; }

    // "Cobrar ...": checks and hands the body over.
    void submit();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildFull();
    void buildCompact();
    void buildControls(QWidget* parent);
    void sync();
    void applyDensity();
    // The full layout's summary: one row under the other, or two by two when short of height.
    void placeSummary(bool twoByTwo);
    void notice(const QString& text);
    void focusCashField();
    void chooseVoucherType(const QString& value);
    void askReceiver(std::function<void(std::optional<CustomerFiscalInfo>)> done);
    void editReceiver();
    void setFieldText(QLineEdit* field, const QString& text);
    QLineEdit* amountField(const QString& method) const;

    RestaurantCheckoutViewInputs _inputs;
    RestaurantCheckoutCore _core;
    ReceiverPrompt _receiverPrompt;
    bool _dense = false;
    bool _started = false;
    QString _lastNotice;

    QScrollArea* _scroll = nullptr;
    QWidget* _scrollBody = nullptr;
    QVBoxLayout* _outerLayout = nullptr;
    QGridLayout* _compactGrid = nullptr;
    std::vector<QLabel*> _rowLabels;
    RestaurantOptionRow* _tips = nullptr;
    QWidget* _tipBox = nullptr;
    QLineEdit* _tipField = nullptr;
    RestaurantOptionRow* _voucherTypes = nullptr;
    QWidget* _receiverBox = nullptr;
    detail::InvoiceCustomerSummary* _receiverSummary = nullptr;
    RestaurantOptionRow* _payments = nullptr;
    QWidget* _cashBox = nullptr;
    QLineEdit* _cashField = nullptr;
    QWidget* _combinedBox = nullptr;
    std::map<QString, QLineEdit*> _combinedFields;
    QFrame* _summary = nullptr;
    QGridLayout* _summaryGrid = nullptr;
    QFrame* _summaryDivider = nullptr;
    QWidget* _summaryRows[5] = {};
    bool _summaryTwoByTwo = false;
    QLabel* _fiscal = nullptr;
    QLabel* _tip = nullptr;
    QLabel* _total = nullptr;
    QLabel* _paid = nullptr;
    QLabel* _change = nullptr;
    QLabel* _remaining = nullptr;
    QWidget* _remainingBox = nullptr;
    QPushButton* _submit = nullptr;
    ui::SnackBar* _snack = nullptr;
};

}  // namespace tarvo
