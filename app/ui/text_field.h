#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tarvo::ui {

// The app's text field: a white box with a thin outline and rounded corners (a red outline two
// pixels wide while focused), a leading icon, the field's label above the text, an optional
// trailing icon button and the validation message under the box.
class TextField : public QWidget {
    Q_OBJECT

public:
    TextField(const QString& label, const QString& iconName, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return _edit; }
    QString text() const;

    // Shows message under the field and outlines it in red; an empty message hides it.
    void setErrorText(const QString& message);
    QString errorText() const;

    // A touch-sized icon button at the end of the box (for example a show/hide toggle).
    QToolButton* addTrailingButton(const QString& objectName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void repolishFrame();

    QFrame* _frame;
    QLabel* _label;
    QLineEdit* _edit;
    QLabel* _error;
};

}  // namespace tarvo::ui
