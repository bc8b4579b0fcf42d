#pragma once

// "Venta libre": the cashier types a name and a gross price for an article that is not in the
// catalogue. The dialog closes with the entry (accepted) or with nothing (rejected); a price that
// cannot be used keeps it open with the reason under the price field.
//
// Typical use from a screen (the dialog deletes itself when closed):
//     auto* dialog = new FreeSaleDialog(this);
//     connect(dialog, &FreeSaleDialog::entryChosen, this, [this](const FreeSaleEntry& entry) {
//         ... add entry.cartItem() as a new cart line ...
//     });
//     dialog->open();

#include "retail/free_sale_price.h"
#include "ui/sheet_dialog.h"

#include <QDialog>

#include <optional>

class QPushButton;

namespace tarvo::ui {
class TextField;
}

namespace tarvo {

class FreeSaleDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    explicit FreeSaleDialog(QWidget* parent = nullptr);

    // The chosen entry once the dialog was accepted.
    const std::optional<FreeSaleEntry>& entry() const { return _entry; }

    ui::TextField* nameField() const { return _name; }
    ui::TextField* priceField() const { return _price; }

signals:
    // Emitted once, just before the dialog closes accepted.
    void entryChosen(const tarvo::FreeSaleEntry& entry);

private:
    void submit();

    ui::TextField* _name;
    ui::TextField* _price;
    std::optional<FreeSaleEntry> _entry;
};

}  // namespace tarvo
