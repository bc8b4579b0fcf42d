#include "shell/startup_trace.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace tarvo {

StartupTrace::StartupTrace(QWidget* page, QString name) : QObject(page), _name(std::move(name)) {}

void StartupTrace::watch(QWidget* page, const QString& name) {
    page->installEventFilter(new StartupTrace(page, name));
}

bool StartupTrace::eventFilter(QObject* watched, QEvent* event) {
    auto* page = static_cast<QWidget*>(watched);
    if (!_reported && event->type() == QEvent::Paint && page->isVisible()) {
        _reported = true;
        // Report once the paint in progress has finished and reached the window.
        QTimer::singleShot(0, this, [this] {
            std::fprintf(stdout, "tarvopos: %s painted\n", qPrintable(_name));
            std::fflush(stdout);
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tarvo
