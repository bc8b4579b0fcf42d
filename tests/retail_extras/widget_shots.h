#pragma once

// Pictures of widgets for people reviewing the screens: when TARVO_SHOTS_DIR is set, a test saves
// what the widget looks like there as <name>.png. Without it nothing is written.

#include <QString>

class QWidget;

namespace tarvo::testing {

void saveShot(QWidget& widget, const QString& name);

}  // namespace tarvo::testing
