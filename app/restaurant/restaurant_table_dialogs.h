#pragma once

// The dialogs of the table operations: the table chooser of "Mover" and "Juntar", and
// CancelTableDialog of "Liberar"; RestaurantTableWidgetDialogs shows them for the tables screen,
// and asks before a product goes past its stock.

#include "backend/restaurant_records.h"
#include "backend/table_cancel.h"
#include "restaurant/restaurant_table_operations.h"

#include "ui/sheet_dialog.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvo {

namespace ui {
class SnackBar;
}
class RestaurantOptionRow;

// A grid of 3 columns of candidate tables (name, and the zone or "Salon"); a tap chooses one.
// Closed by its close button or a tap outside, both choosing none.
class RestaurantTableChooserDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    RestaurantTableChooserDialog(std::vector<RestaurantTable> candidates, const QString& title,
                                 QWidget* parent = nullptr);

    const std::optional<RestaurantTable>& chosen() const { return _chosen; }
    void choose(std::size_t index);

private:
    std::vector<RestaurantTable> _candidates;
    std::optional<RestaurantTable> _chosen;
};

// "Liberar <mesa>": a reason, the custom reason text for "Otro motivo", and what happens to the
// stock. "Liberar mesa" ends it with the request; "Volver" with none.
class CancelTableDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    explicit CancelTableDialog(const RestaurantTable& table, QWidget* parent = nullptr);

    const std::optional<CancelTableRequest>& request() const { return _request; }
    const QString& reasonCode() const { return _reasonCode; }
    const QString& stockAction() const { return _stockAction; }
    const QString& lastNotice() const { return _lastNotice; }

    void chooseReason(const QString& code);
    void chooseStockAction(const QString& code);
    void submit();

private:
    void sync();

    QString _reasonCode;
    QString _stockAction;
    QString _customReason;
    QString _lastNotice;
    std::optional<CancelTableRequest> _request;
    RestaurantOptionRow* _reasons;
    RestaurantOptionRow* _stock;
    QWidget* _customBox;
    QLineEdit* _custom;
    QLabel* _note;
    QPushButton* _confirm;
    ui::SnackBar* _snack;
};

class RestaurantTableWidgetDialogs : public RestaurantTableDialogs {
public:
    explicit RestaurantTableWidgetDialogs(QWidget* parent) : _parent(parent) {}

    QCoro::Task<std::optional<RestaurantTable>> chooseTable(std::vector<RestaurantTable> candidates,
                                                            QString title) override;
    QCoro::Task<std::optional<CancelTableRequest>> cancelTable(RestaurantTable table) override;
    // "Stock insuficiente": "Agregar igual" or "Volver".
    QCoro::Task<bool> confirmOverStock(Product product, double quantity) override;

private:
    QPointer<QWidget> _parent;
};

}  // namespace tarvo
