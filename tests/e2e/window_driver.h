#pragma once

// Drives the real root widget the way a cashier does: every widget is found by its object name
// and reached only through real mouse and key events. A step that cannot go on throws
// StepFailure with what it was waiting for, so the failing step names itself.

#include <QAbstractItemView>
#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <string>

namespace tarvo::testing {

class StepFailure : public std::runtime_error {
public:
    explicit StepFailure(const QString& what) : std::runtime_error(what.toStdString()) {}
};

class WindowDriver {
public:
    explicit WindowDriver(QWidget* root, int timeoutMs = 15000)
        : _root(root), _timeoutMs(timeoutMs) {}

    QWidget* root() const { return _root; }

    // The visible widget of that name and type (searched in the root and in every top-level
    // window, so dialogs count), once it shows; StepFailure when it never does.
    template <typename T = QWidget>
    T* visible(const QString& name) {
        T* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = findVisible<T>(name);
                return found != nullptr;
            },
            _timeoutMs);
        if (!shown) throw StepFailure(QStringLiteral("\"%1\" never showed").arg(name));
        return found;
    }
    // Waits until no visible widget has that name.
    void gone(const QString& name);
    // Waits for the condition; StepFailure saying `what` when it never holds.
    void waitUntil(const std::function<bool()>& condition, const QString& what);
    // Waits until the label, button or field of that name shows exactly `text`.
    void waitForText(const QString& name, const QString& text);
    // The text the label, button or field of that name shows now.
    QString textOf(const QString& name);

    // A left click in the middle of the widget, once it is visible and enabled.
    void click(const QString& name);
    // The number of rows the list or grid view of that name shows.
    int rowCount(const QString& viewName);
    // A click on the middle of a row of a list or grid view.
    void clickRow(const QString& viewName, int row);
    // Selects the field's text and types over it (real key events).
    void type(const QString& name, const QString& text);
    void press(const QString& name, Qt::Key key);
    // Opens the menu of the tool button and clicks the entry with that object name, as a finger
    // on the popup would.
    void chooseMenuEntry(const QString& buttonName, const QString& entryName);

    // The root's picture, written as <folder>/<stem>.png when a folder is set.
    void shot(const QString& folder, const QString& stem);

private:
    template <typename T>
    T* findVisible(const QString& name) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            if (auto* self = qobject_cast<T*>(top); self && top->objectName() == name) return self;
            for (T* candidate : top->findChildren<T*>(name)) {
                if (candidate->isVisible()) return candidate;
            }
        }
        return nullptr;
    }

    QWidget* _root;
    int _timeoutMs;
};

}  // namespace tarvo::testing
