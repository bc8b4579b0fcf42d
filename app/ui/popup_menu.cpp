/*
 * Computes a menu position within the anchor's window from global rectangles, then pops it up.
 */
#include "ui/popup_menu.h"

#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace tarvo::ui {

void popupMenu(QMenu* menu, QWidget* anchor) {
    const QWidget* window = anchor->window();
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect button(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QSize size = menu->sizeHint();
    int x = button.left();
    // QRect's right() is left plus width minus one, hence the +1; an overflowing menu aligns its
    // right edge with the button's.
    if (x + size.width() > frame.right() + 1) x = button.right() + 1 - size.width();
    x = std::max(x, frame.left());
    int y = button.bottom() + 1;
    if (y + size.height() > frame.bottom() + 1) y = button.top() - size.height();
    y = std::max(y, frame.top());
    menu->popup(QPoint(x, y));
}

}  // namespace tarvo::ui
