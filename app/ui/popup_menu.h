#pragma once

class QMenu;
class QWidget;

namespace tarvo::ui {

// Shows the menu under the anchor (above it when there is no room below), kept inside the
// anchor's window: a menu opened from a button at the window's right edge opens towards the
// left instead of leaving the window. Does not wait for the menu to close.
void popupMenu(QMenu* menu, QWidget* anchor);

}  // namespace tarvo::ui
