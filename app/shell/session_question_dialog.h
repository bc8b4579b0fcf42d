#pragma once

// A question of the shell about the session's documents: a title, the text and two buttons,
// the one that goes on ("Cerrar sesion igual") and the one that goes back ("Volver"). Accepted
// by the first, rejected by the second (or by closing it). Shown window-modal with open(),
// never with a nested event loop.

#include "ui/sheet_dialog.h"

class QLabel;
class QPushButton;

namespace tarvo {

struct SessionQuestion {
    QString objectName;  // the dialog's; its buttons are objectName + "Confirm" / "Back"
    QString title;
    QString text;
    QString confirmText;
    QString backText;  // empty: only the confirming button
};

class SessionQuestionDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    explicit SessionQuestionDialog(const SessionQuestion& question, QWidget* parent = nullptr);

    QString text() const;
    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* backButton() const { return _back; }

private:
    QLabel* _text;
    QPushButton* _confirm;
    QPushButton* _back;
};

}  // namespace tarvo
