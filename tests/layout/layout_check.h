#pragma once

// What a cashier's finger and eye need from every screen, checked on the live widget tree: each
// visible widget lies inside the window (a widget may leave its parent only inside a panel that
// scrolls that way), no two visible controls overlap, every control is at least 44 px in both
// directions, no label or button text is cut, and the window's minimum size fits the window.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace tarvo::testing {

inline constexpr int kTouchTarget = 44;

// The problems found in the window (meant to be `expected` large) and every dialog or popup
// shown over it; empty when none.
QStringList layoutProblems(QWidget* window, const QSize& expected);

// What holds the window bigger in that direction: from the window down, each widget's minimum
// and its shown children's, following the largest.
QString minimumChain(QWidget* window, bool horizontal);

// The window as the cashier sees it: the window with every dialog and popup over it drawn at
// its place.
QImage windowPicture(QWidget* window);

}  // namespace tarvo::testing
