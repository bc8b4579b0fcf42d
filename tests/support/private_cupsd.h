#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarvo::testing {

// A free loopback port, high in the ephemeral range (0 when none could be had).
int freeLoopbackPort();

// A private CUPS scheduler for one test: its own configuration, spool, state and logs in a
// temporary folder, listening on a loopback port only; the system's scheduler and its files are
// never touched. It serves three raw queues: "Caja" (the default, "Caja mostrador"), "Barra" and
// "Cocina" (stopped, "Sin papel"). Their device is a small backend that writes each job's bytes
// to a file, so a job can be read back exactly as the printer would get it. (A file: device
// would not do: the scheduler writes to it only through a filter, and a raw queue runs none.)
// The scheduler is stopped when this object goes, and killed with the test program if that
// ends first.
class PrivateCupsd {
public:
    PrivateCupsd() = default;
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // Starts the scheduler; on failure the reason says why (tests are then skipped).
    bool start(QString* reason);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return _port; }

    // What the queue's device received (empty until the job has been delivered).
    QByteArray delivered(const QString& queue) const;

    QString errorLogTail() const;

private:
    QTemporaryDir _root;
    QProcess _process;
    int _port = 0;
};

}  // namespace tarvo::testing
