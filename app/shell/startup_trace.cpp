#include "shell/startup_trace.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace tarvo {

StartupTrace::StartupTrace(QWidget* page, QString name) : QObject(page), _name(std::move(name)) {}

void StartupTrace::watch(QWidget* page, const QString& name) {
    // The page itself may be covered entirely by its children, so watch every paint in the
    // application until one inside the page has happened.
    qApp->installEventFilter(new StartupTrace(page, name));
}

bool StartupTrace::eventFilter(QObject* watched, QEvent* event) {
    if (_reported || event->type() != QEvent::Paint || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* page = static_cast<QWidget*>(parent());
    auto* widget = static_cast<QWidget*>(watched);
    if ((widget == page || page->isAncestorOf(widget)) && widget->isVisible()) {
        _reported = true;
        qApp->removeEventFilter(this);
        // Report once the paint in progress has finished and reached the window.
        QTimer::singleShot(0, this, [this] {
            std::fprintf(stdout, "tarvopos: %s painted\n", qPrintable(_name));
            std::fflush(stdout);
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tarvo
