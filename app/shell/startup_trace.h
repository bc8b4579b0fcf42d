#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace tarvo {

// Writes "tarvopos: <name> painted" to standard output once, after page (or a widget in it) is
// first painted on screen. Used when TARVOPOS_STARTUP_TRACE=1 so that a benchmark or a check in
// another process can tell when the login screen reached the screen.
class StartupTrace : public QObject {
    Q_OBJECT

public:
    static void watch(QWidget* page, const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StartupTrace(QWidget* page, QString name);

    QString _name;
    bool _reported = false;
};

}  // namespace tarvo
