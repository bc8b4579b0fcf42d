#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tarvo::ui {

// One of the app's own monochrome icons (app/ui/icons/<name>.svg) in a colour, drawn sharp for
// the screen's device pixel ratio. Unknown names give an empty icon.
QIcon icon(const QString& name, const QColor& color, int size = 24);

// The same icon as a pixmap of size x size logical pixels.
QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio);

}  // namespace tarvo::ui
