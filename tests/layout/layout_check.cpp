/*
 * Checks a shown window for layout faults and turns each fault into one readable line: a size that
 * differs from the expected one, widgets that reach past their parent, lists that scroll sideways,
 * cut text, controls smaller than kTouchTarget, and controls that overlap. layoutProblems runs
 * checkTree over the window and then over every other visible top-level (menus, popups and
 * dialogs, but not tooltips), which must also lie inside the window's frame. minimumChain explains
 * an oversized minimum by following the child with the largest minimum down the tree, and
 * windowPicture paints the same popups over a grab of the window.
 */
#include "layout_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScroller>
#include <QSlider>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace tarvo::testing {

namespace {

QString describe(const QWidget* widget);

// Layouts round to whole pixels.
constexpr int kTolerance = 1;

// These are the widgets a finger is meant to hit; labels, item views and plain containers are not
// checked as touch targets.
bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QSlider*>(widget) != nullptr;
}

// Parts of a composite control (a field's clear button, a spin box's arrows) are not controls of
// their own.
bool insideControl(const QWidget* widget) {
    // The walk stops at the window, so the widget a dialog belongs to never makes the dialog's own
    // widgets parts of a control.
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && !parent->isWindow();
         parent = parent->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(parent) != nullptr ||
            qobject_cast<const QAbstractSpinBox*>(parent) != nullptr ||
            qobject_cast<const QComboBox*>(parent) != nullptr) {
            return true;
        }
    }
    return false;
}

// What a tap reaches: a field inside the app's text field box is focused by a tap anywhere on
// the box.
const QWidget* touchArea(const QWidget* widget) {
    // Only line edits get a wider area; the box is found by its "tarvoField" property, searched no
    // further up than the window.
    if (qobject_cast<const QLineEdit*>(widget) == nullptr) return widget;
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && !parent->isWindow();
         parent = parent->parentWidget()) {
        if (parent->property("tarvoField").toBool()) return parent;
    }
    return widget;
}

QString describe(const QWidget* widget) {
    // Unnamed widgets fall back to their class name.
    QString name = widget->objectName().isEmpty()
                       ? QString::fromLatin1(widget->metaObject()->className())
                       : widget->objectName();
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = label->text();
    }
    text = text.simplified();
    // A 50-character text is shown as its first 40 characters followed by "...".
    if (text.size() > 40) text = text.left(40) + QStringLiteral("...");
    if (!text.isEmpty()) name += QStringLiteral(" \"%1\"").arg(text);
    // The nearest named ancestor tells where it is.
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr;
         parent = parent->parentWidget()) {
        // Names starting with "qt_" belong to Qt's internal widgets and are skipped; the walk ends
        // at the window so the place is never taken from another window.
        if (!parent->objectName().isEmpty() &&
            !parent->objectName().startsWith(QLatin1String("qt_"))) {
            name += QStringLiteral(" in ") + parent->objectName();
            break;
        }
        if (parent->isWindow()) break;
    }
    return name;
}

QRect inWindow(const QWidget* widget) {
    const QWidget* window = widget->window();
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The part of the widget its ancestors let through, in window coordinates.
QRect visiblePart(const QWidget* widget) {
    // Each ancestor clips the rectangle in turn; a widget at x 900, 200 px wide, in a 1000 px wide
    // parent keeps x 900 to 999, 100 px.
    QRect part = inWindow(widget);
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr;
         parent = parent->parentWidget()) {
        part &= inWindow(parent);
        if (parent->isWindow()) break;
    }
    return part;
}

bool isAncestor(const QWidget* ancestor, const QWidget* widget) {
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr;
         parent = parent->parentWidget()) {
        if (parent == ancestor) return true;
    }
    return false;
}

// Per direction, whether children may extend past their parent there.
struct Overflow {
    bool horizontal = false;
    bool vertical = false;
};

// Where the children of this widget may reach beyond it: inside a scroll area's viewport, in
// the directions a scroll bar or a finger (a kinetic scroller) can bring them back.
Overflow allowedOverflow(const QWidget* parent) {
    // Only the viewport itself, the scroll area's direct child, allows overflow; the scroll area's
    // other children get none.
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
    if (area == nullptr || area->viewport() != parent) return {};
    // hasScroller takes a non-const widget, so constness is cast away only for the lookup.
    const bool kinetic = QScroller::hasScroller(const_cast<QWidget*>(parent));
    return {kinetic || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff,
            kinetic || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff};
}

// The text a label or button shows is not all there.
std::optional<QString> cutText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QString text = label->text();
        // Rich text is not measured at all; blank text cannot be cut.
        if (text.trimmed().isEmpty() || label->textFormat() == Qt::RichText) return std::nullopt;
        // A U+2026 character in the text is taken as a sign that it was elided.
        if (text.contains(QChar(0x2026))) return QStringLiteral("is cut with an ellipsis");
        const QSize needed = label->sizeHint();
        if (label->wordWrap()) {
            // A wrapping label is judged only by the height it needs at its current width, never
            // by its width.
            const int height = label->heightForWidth(label->width());
            if (height > label->height() + kTolerance)
                return QStringLiteral("needs %1 px of height, has %2")
                    .arg(height)
                    .arg(label->height());
            return std::nullopt;
        }
        if (needed.width() > label->width() + kTolerance)
            return QStringLiteral("needs %1 px of width, has %2")
                .arg(needed.width())
                .arg(label->width());
        // Even when the width is enough, a label whose contents area is lower than one line of its
        // font clips the text.
        if (label->fontMetrics().height() > label->contentsRect().height() + kTolerance)
            return QStringLiteral("needs %1 px of height, has %2")
                .arg(label->fontMetrics().height())
                .arg(label->contentsRect().height());
        return std::nullopt;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        const QString text = button->text();
        if (text.trimmed().isEmpty()) return std::nullopt;
        // Icon-only tool buttons do not show their text, so it cannot be cut.
        if (const auto* tool = qobject_cast<const QToolButton*>(button);
            tool != nullptr && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) {
            return std::nullopt;
        }
        if (text.contains(QChar(0x2026))) return QStringLiteral("is cut with an ellipsis");
        int needed = 0;
        // A text of several lines needs the width of its widest line.
        for (const QString& line : text.split(QLatin1Char('\n')))
            needed = std::max(needed, button->fontMetrics().horizontalAdvance(line));
        const auto* tool = qobject_cast<const QToolButton*>(button);
        const bool iconBeside =
            tool == nullptr || tool->toolButtonStyle() != Qt::ToolButtonTextUnderIcon;
        if (!button->icon().isNull() && iconBeside) needed += button->iconSize().width() + 4;
        // The 4 px allow for the button's margins: a 24 px icon beside an 80 px text needs 108 px,
        // so a 110 px button (room 106) is reported.
        if (needed > button->width() - 4)
            return QStringLiteral("needs %1 px of width, has %2").arg(needed).arg(button->width());
    }
    return std::nullopt;
}

void checkTree(QWidget* top, QStringList& problems) {
    std::vector<QWidget*> controls;
    const QList<QWidget*> all = top->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        // Dialogs are windows of their own, checked on their own.
        if (!widget->isVisible() || widget->window() != top) continue;
        QWidget* parent = widget->parentWidget();
        const QRect place = widget->geometry();
        // geometry() is in the parent's coordinates, so it is compared with the parent's rect();
        // with a 1000 px wide parent, a right edge at 1001 is out and one at 1000 is allowed.
        const QRect room = parent->rect();
        const Overflow overflow = allowedOverflow(parent);
        const bool outHorizontally =
            place.left() < room.left() - kTolerance || place.right() > room.right() + kTolerance;
        const bool outVertically =
            place.top() < room.top() - kTolerance || place.bottom() > room.bottom() + kTolerance;
        // Inside a scrolling panel the widget only needs to be reachable there.
        const bool reachable = !visiblePart(parent).isEmpty();
        if (reachable &&
            ((outHorizontally && !overflow.horizontal) || (outVertically && !overflow.vertical))) {
            problems << QStringLiteral("%1 lies outside its parent (%2,%3 %4x%5 in %6x%7)")
                            .arg(describe(widget))
                            .arg(place.x())
                            .arg(place.y())
                            .arg(place.width())
                            .arg(place.height())
                            .arg(room.width())
                            .arg(room.height());
        }
        // The remaining checks only apply to widgets that show at least a pixel.
        if (visiblePart(widget).isEmpty()) continue;
        // A list that scrolls sideways hides the end of its rows (a price, a button).
        if (const auto* view = qobject_cast<const QAbstractItemView*>(widget);
            view != nullptr && view->horizontalScrollBar()->isVisible()) {
            problems << QStringLiteral("%1 scrolls sideways").arg(describe(widget));
        }
        if (const std::optional<QString> cut = cutText(widget)) {
            problems << QStringLiteral("the text of %1 %2").arg(describe(widget), *cut);
        }
        // The touch-target and overlap checks skip non-controls and parts of composite controls.
        if (!isControl(widget) || insideControl(widget)) continue;
        controls.push_back(widget);
        const QWidget* area = touchArea(widget);
        if (area->width() < kTouchTarget || area->height() < kTouchTarget) {
            problems << QStringLiteral("%1 is a touch target of %2x%3 px")
                            .arg(describe(widget))
                            .arg(area->width())
                            .arg(area->height());
        }
    }
    // Every pair of controls is compared once, skipping pairs where one holds the other.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            if (isAncestor(controls[i], controls[j]) || isAncestor(controls[j], controls[i]))
                continue;
            const QRect shared = visiblePart(controls[i]) & visiblePart(controls[j]);
            // Both sides must exceed the tolerance, so controls that only touch along an edge are
            // not reported.
            if (shared.width() > kTolerance && shared.height() > kTolerance) {
                problems << QStringLiteral("%1 and %2 overlap")
                                .arg(describe(controls[i]), describe(controls[j]));
            }
        }
    }
}

std::vector<QWidget*> shownOver(QWidget* window) {
    std::vector<QWidget*> result;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible()) continue;
        // Tooltips come and go with the pointer, so they are left out of both the checks and the
        // picture.
        if (top->windowType() == Qt::ToolTip) continue;
        result.push_back(top);
    }
    return result;
}

}  // namespace

// What holds the window bigger: from the window down, the shown child with the largest minimum
// in that direction, each with its minimum.
QString minimumChain(QWidget* window, bool horizontal) {
    QStringList chain;
    const auto extent = [horizontal](const QWidget* widget) {
        // The larger of the size hint's minimum and an explicit minimum size is what the layout
        // honours.
        const QSize minimum = widget->minimumSizeHint().expandedTo(widget->minimumSize());
        return horizontal ? minimum.width() : minimum.height();
    };
    QWidget* current = window;
    // The depth limit of 24 bounds the chain even in very deep trees.
    for (int depth = 0; current != nullptr && depth < 24; ++depth) {
        QWidget* largest = nullptr;
        QStringList children;
        for (QObject* object : current->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child == nullptr || child->isWindow() || child->isHidden()) continue;
            children << QStringLiteral("%1 %2")
                            .arg(child->objectName().isEmpty()
                                     ? QString::fromLatin1(child->metaObject()->className())
                                     : child->objectName())
                            .arg(extent(child));
            // Ties keep the first child, since only a strictly larger minimum replaces it.
            if (largest == nullptr || extent(child) > extent(largest)) largest = child;
        }
        // The list of siblings is added only when there is more than one, so the line shows what
        // the chosen child competed with.
        chain << QStringLiteral("%1 (%2)%3")
                     .arg(describe(current))
                     .arg(extent(current))
                     .arg(children.size() > 1
                              ? QStringLiteral(" [") + children.join(QStringLiteral(", ")) +
                                    QStringLiteral("]")
                              : QString());
        current = largest;
    }
    return chain.join(QStringLiteral("\n    > "));
}

QStringList layoutProblems(QWidget* window, const QSize& expected) {
    QStringList problems;
    const QSize size = window->size();
    // What the content needs, before the window bounds its minimum by the screen.
    const QSize minimum = (window->layout() != nullptr ? window->layout()->totalMinimumSize()
                                                       : window->minimumSizeHint())
                              .expandedTo(window->minimumSize());
    if (minimum.width() > expected.width() || minimum.height() > expected.height() ||
        size != expected) {
        problems << QStringLiteral("the window is %1x%2 with a minimum of %3x%4, for %5x%6")
                        .arg(size.width())
                        .arg(size.height())
                        .arg(minimum.width())
                        .arg(minimum.height())
                        .arg(expected.width())
                        .arg(expected.height());
        // A chain is given only for a direction whose minimum exceeds the expected size.
        if (minimum.width() > expected.width())
            problems << QStringLiteral("widest: ") + minimumChain(window, true);
        if (minimum.height() > expected.height())
            problems << QStringLiteral("tallest: ") + minimumChain(window, false);
    }
    checkTree(window, problems);
    const QRect frame = window->geometry();
    for (QWidget* top : shownOver(window)) {
        // Both geometries are in screen coordinates; the reported position is made relative to the
        // window's top-left.
        if (!frame.contains(top->geometry())) {
            const QRect place = top->geometry().translated(-frame.topLeft());
            problems << QStringLiteral("%1 (%2,%3 %4x%5) does not fit the %6x%7 window")
                            .arg(describe(top))
                            .arg(place.x())
                            .arg(place.y())
                            .arg(place.width())
                            .arg(place.height())
                            .arg(frame.width())
                            .arg(frame.height());
        }
        if (auto* menu = qobject_cast<QMenu*>(top)) {
            for (QAction* action : menu->actions()) {
                if (action->isSeparator() || !action->isVisible()) continue;
                const QRect entry = menu->actionGeometry(action);
                // Separators and hidden entries are skipped; any other entry lower than
                // kTouchTarget is reported.
                if (entry.height() < kTouchTarget) {
                    problems << QStringLiteral("menu entry \"%1\" is %2 px high")
                                    .arg(action->text())
                                    .arg(entry.height());
                }
            }
        }
        checkTree(top, problems);
    }
    // The same line can come from more than one pass, and it is listed only once.
    problems.removeDuplicates();
    return problems;
}

QImage windowPicture(QWidget* window) {
    QImage picture = window->grab().toImage();
    QPainter painter(&picture);
    const QPoint origin = window->geometry().topLeft();
    for (QWidget* top : shownOver(window)) {
        // Each popup is drawn at its offset from the window, so parts lying outside the window
        // fall off the picture.
        painter.drawPixmap(top->geometry().topLeft() - origin, top->grab());
    }
    return picture;
}

}  // namespace tarvo::testing
