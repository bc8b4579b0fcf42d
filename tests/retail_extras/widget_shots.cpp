/*
 * Saves a PNG of a widget into the folder named by TARVO_SHOTS_DIR, creating the folder first; it
 * does nothing when the variable is unset or empty.
 */
#include "widget_shots.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace tarvo::testing {

void saveShot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TARVO_SHOTS_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace tarvo::testing
