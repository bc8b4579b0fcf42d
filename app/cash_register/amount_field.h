#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;

namespace tarvo {

// An outlined amount field in the app's look: its label above, the "$ " prefix and digits only.
// A tap on it selects the whole text, so the next key replaces the amount instead of adding to it.
class AmountField : public QFrame {
    Q_OBJECT

public:
    AmountField(const QString& label, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return _edit; }

    // Replaces the text only when it differs, keeping the cursor where the user left it.
    void setText(const QString& text);
    // Focus with the whole text selected.
    void focusAndSelectAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void repolish();

    QLabel* _label;
    QLineEdit* _edit;
};

}  // namespace tarvo
