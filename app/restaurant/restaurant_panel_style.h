#pragma once

#include <QFrame>
#include <QString>

namespace tarvo::restaurant_style {

// The white rounded panels of the tables screen.
inline void makePanel(QFrame* frame, const QString& objectName) {
    frame->setObjectName(objectName);
    frame->setAttribute(Qt::WA_StyledBackground, true);
    // Scroll areas inside take the panel's white, not the page's colour.
    QPalette white = frame->palette();
    white.setColor(QPalette::Window, Qt::white);
    frame->setPalette(white);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border-radius: 14px; "
                                        "border: 1px solid rgba(0, 0, 0, 20); }")
                             .arg(objectName));
}

}  // namespace tarvo::restaurant_style
