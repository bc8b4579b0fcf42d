#pragma once

#include "ui/sheet_dialog.h"

#include <QDialog>

class QToolButton;
class QVBoxLayout;

namespace tarvo {

// The frame both cash-register dialogs share: a white rounded card with the title and a close
// button ("Volver") on top. It is modal and leaves only through its own buttons: Escape and the
// close button count as "Volver", and neither works while the dialog is busy with its request;
// a tap beside the card does nothing.
class CashRegisterDialogFrame : public ui::SheetDialog {
    Q_OBJECT

public:
    CashRegisterDialogFrame(const QString& title, QWidget* parent = nullptr);

    // While busy, leaving without result is disabled.
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

    QToolButton* closeButton() const { return _closeButton; }

    void reject() override;

protected:
    // Where the dialog puts its content, under the title.
    QVBoxLayout* body() const { return _body; }
    // Enter belongs to the amount fields (it submits); no button of the dialog takes it over.
    void noDefaultButtons();
    void closeEvent(QCloseEvent* event) override;

private:
    QToolButton* _closeButton;
    QVBoxLayout* _body;
    bool _busy = false;
};

}  // namespace tarvo
