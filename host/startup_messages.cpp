/*
 * Holds back every Qt message from construction until release() by installing a handler that
 * queues them under a mutex. On release it restores the earlier handler and replays the queue, in
 * arrival order, through Qt's normal output. The object has to exist before QApplication so that
 * QApplication's own messages are caught. If release() is never called, the destructor restores
 * the earlier handler and the queue is never printed.
 */
#include "startup_messages.h"

#include <QList>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tarvo::host {

namespace {

struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};

std::mutex heldMutex;
QList<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;
bool holding = false;

void holdingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        StartupMessages::fail(QStringLiteral("no se pudo crear la ventana: ") +
                              text.section(QLatin1Char('\n'), 0, 0));
        // _Exit skips destructors and atexit handlers, so the held messages are never printed and
        // the single line above is the only output, with exit code 1.
        std::_Exit(1);
    }
    const std::lock_guard lock(heldMutex);
    held.append({type, QString::fromUtf8(context.category ? context.category : ""), text});
}

}  // namespace

StartupMessages::StartupMessages() {
    holding = true;
    previousHandler = qInstallMessageHandler(holdingHandler);
}

StartupMessages::~StartupMessages() {
    if (holding) qInstallMessageHandler(previousHandler);
}

void StartupMessages::release() {
    if (!holding) return;
    holding = false;
    qInstallMessageHandler(previousHandler);
    QList<HeldMessage> messages;
    {
        const std::lock_guard lock(heldMutex);
        messages.swap(held);
    }
    for (const HeldMessage& message : messages) {
        const QByteArray category = message.category.toUtf8();
        // A message that had no category is replayed under "default", so Qt's category filtering
        // still sees a name.
        const QMessageLogContext context(nullptr, 0, nullptr,
                                         category.isEmpty() ? "default" : category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

void StartupMessages::fail(const QString& reason) {
    std::fprintf(stderr, "TarvoPOSRestaurante: %s\n", reason.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace tarvo::host
