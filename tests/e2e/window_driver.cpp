/*
 * Drives the root widget and any shown dialogs through real mouse and key events, polling with
 * QTest::qWaitFor so each step waits up to _timeoutMs for the widget or state it needs. Lookups go
 * through visible(), which waits for the named widget to show, and every wait that runs out throws
 * StepFailure naming what it waited for. Text reads, clicks, typing and menu picks all share this
 * path, so a test reads as a list of steps that either pass or stop at the first one that cannot
 * go on.
 */
#include "window_driver.h"

#include "ui/metric_pill.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace tarvo::testing {

void WindowDriver::gone(const QString& name) {
    // A widget that is hidden counts as gone as much as a destroyed one, since findVisible skips
    // widgets that are not visible.
    waitUntil([&] { return findVisible<QWidget>(name) == nullptr; },
              QStringLiteral("\"%1\" to close").arg(name));
}

void WindowDriver::waitUntil(const std::function<bool()>& condition, const QString& what) {
    // qWaitFor keeps processing events while it polls, so the condition sees the effects of timers
    // and queued signals.
    if (!QTest::qWaitFor(condition, _timeoutMs))
        throw StepFailure(QStringLiteral("waited in vain for %1").arg(what));
}

QString WindowDriver::textOf(const QString& name) {
    QWidget* widget = visible(name);
    // The casts are tried in this order and the first match wins; a MetricPill reports its value
    // rather than any label text.
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* field = qobject_cast<QLineEdit*>(widget)) return field->text();
    if (auto* pill = qobject_cast<ui::MetricPill*>(widget)) return pill->value();
    throw StepFailure(QStringLiteral("\"%1\" shows no text").arg(name));
}

void WindowDriver::waitForText(const QString& name, const QString& text) {
    // Holds the most recent text read, so the failure message shows what the widget showed
    // instead; it stays empty when the widget never appeared.
    QString last;
    const bool shown = QTest::qWaitFor(
        [&] {
            QWidget* widget = findVisible<QWidget>(name);
            // Checking first keeps textOf from starting its own full wait inside this poll; once
            // findVisible has found the widget, visible() returns at once.
            if (widget == nullptr) return false;
            last = textOf(name);
            return last == text;
        },
        _timeoutMs);
    if (!shown) {
        throw StepFailure(
            QStringLiteral("\"%1\" never showed \"%2\" (it shows \"%3\")").arg(name, text, last));
    }
}

void WindowDriver::click(const QString& name) {
    QWidget* widget = visible(name);
    // Qt ignores mouse events on disabled widgets, so clicking before this would pass silently
    // without effect.
    waitUntil([widget] { return widget->isEnabled(); },
              QStringLiteral("\"%1\" to be enabled").arg(name));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

int WindowDriver::rowCount(const QString& viewName) {
    auto* view = visible<QAbstractItemView>(viewName);
    // Counts only the model's top-level rows, without waiting; a view with no model gives 0.
    return view->model() ? view->model()->rowCount() : 0;
}

void WindowDriver::clickRow(const QString& viewName, int row) {
    auto* view = visible<QAbstractItemView>(viewName);
    // The lambda captures view by reference and rechecks the model each turn, so rows loaded later
    // are waited for.
    waitUntil([&] { return view->model() != nullptr && view->model()->rowCount() > row; },
              QStringLiteral("row %1 of \"%2\"").arg(row).arg(viewName));
    const QModelIndex index = view->model()->index(row, 0);
    // Scrolling first puts the row inside the viewport, so visualRect gives a point that can
    // actually be clicked.
    view->scrollTo(index);
    // Item views take mouse input on their viewport, not on the view itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

void WindowDriver::type(const QString& name, const QString& text) {
    auto* field = visible<QLineEdit>(name);
    waitUntil([field] { return field->isEnabled(); },
              QStringLiteral("\"%1\" to be enabled").arg(name));
    QTest::mouseClick(field, Qt::LeftButton);
    // Focus is also set directly, so the key events below reach the field even when the click does
    // not move focus.
    field->setFocus();
    // Ctrl+A selects everything and Backspace deletes it, so the typed text replaces the old one:
    // a field holding "12" then typed "5" ends up with "5".
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

void WindowDriver::press(const QString& name, Qt::Key key) {
    QTest::keyClick(visible(name), key);
}

void WindowDriver::chooseMenuEntry(const QString& buttonName, const QString& entryName) {
    auto* button = visible<QToolButton>(buttonName);
    QString failure = QStringLiteral("the menu never opened");
    // The tool button runs its menu in a nested event loop, so the entry is clicked from a timer
    // that fires inside that loop.
    QTimer picker;
    picker.setInterval(20);
    int attempts = 0;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        // Only a QMenu popup counts; another active popup is treated as no menu yet.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            // Gives up after 101 ticks of 20 ms, about 2 s, leaving failure as "the menu never
            // opened".
            if (++attempts > 100) picker.stop();
            return;
        }
        picker.stop();
        for (QAction* action : menu->actions()) {
            if (action->objectName() != entryName) continue;
            if (!action->isEnabled()) {
                failure =
                    QStringLiteral("\"%1\" is disabled (\"%2\")").arg(entryName, action->text());
                menu->close();
                return;
            }
            failure.clear();
            // Clicking the entry triggers it and closes the menu, which ends the tool button's
            // nested loop.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
        failure = QStringLiteral("the menu has no \"%1\"").arg(entryName);
        // Closing the menu ends the nested loop, so the click on the button below returns and the
        // failure is reported.
        menu->close();
    });
    picker.start();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // Waiting for the timer to stop covers all three ends: a pick, a missing or disabled entry,
    // and no menu at all.
    if (!QTest::qWaitFor([&] { return !picker.isActive(); }, _timeoutMs))
        failure = QStringLiteral("the menu never closed");
    if (!failure.isEmpty()) {
        throw StepFailure(QStringLiteral("menu of \"%1\": %2").arg(buttonName, failure));
    }
}

void WindowDriver::shot(const QString& folder, const QString& stem) {
    // An empty folder turns the call into a no-op, so no picture is taken.
    if (folder.isEmpty()) return;
    // mkpath creates any missing parent folders as well.
    QDir().mkpath(folder);
    // Layouts settle over a few turns of the event loop after the last change of a text.
    QTest::qWait(100);
    const QString path = QDir(folder).filePath(stem + QStringLiteral(".png"));
    if (!_root->grab().save(path))
        throw StepFailure(QStringLiteral("could not write %1").arg(path));
}

}  // namespace tarvo::testing
