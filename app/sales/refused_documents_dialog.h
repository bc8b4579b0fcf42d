#pragma once

// "Documentos rechazados": the documents the server refused, one painted row each (a list of
// any length costs one delegate), the full reason of the chosen one, and what the cashier can
// do with it: "Reintentar envio" (back to the queue and sent at once) or "Apartar" with a reason
// typed here. Nothing is deleted from here. Opened from the counter's header and the tables
// screen's top bar; its parent must be the screen, which the till outlives.

#include "ui/sheet_dialog.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tarvo {

class RefusedDocumentsModel;
class RefusedDocumentsState;
class Till;

class RefusedDocumentsDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 84;

    explicit RefusedDocumentsDialog(Till& till, QWidget* parent = nullptr);

    RefusedDocumentsState& state() { return *_state; }
    QListView* listView() const { return _list; }

private:
    void render();

    RefusedDocumentsState* _state;
    RefusedDocumentsModel* _model;
    QStackedWidget* _pages;
    QListView* _list;
    QLabel* _detail;
    QLineEdit* _reason;
    QLabel* _message;
    QPushButton* _retry;
    QPushButton* _setAside;
};

}  // namespace tarvo
