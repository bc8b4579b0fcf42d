#include "printing/escpos_emulator.h"

#include "platform/clock.h"
#include "printing/escpos_interpreter.h"
#include "printing/printer_backend.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

namespace tarvo {

namespace {

// Each file is replaced whole, so a reader never sees half of a job.
void writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw PrinterBackendError(QStringLiteral("No se pudo escribir %1: %2")
                                      .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

}  // namespace

QString emulatorLabel() {
    return QStringLiteral("Emulador ESC/POS 80mm");
}

QString emulatorFolder() {
    const QDir temp(QDir::tempPath());
    return QDir::toNativeSeparators(QDir(temp.filePath(QStringLiteral("TarvoPOS Zevuruzezuv")))
                                        .filePath(QStringLiteral("ESC POS Emulator")));
}

QString emulatorFileStem(const QString& jobId) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_-]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString stem = jobId;
    stem.replace(outside, QStringLiteral("_"));
    stem.replace(underscores, QStringLiteral("_"));
    // A stem left with nothing but separators names no job.
    while (stem.startsWith(QLatin1Char('_'))) stem.remove(0, 1);
    while (stem.endsWith(QLatin1Char('_'))) stem.chop(1);
    return stem.isEmpty() ? QStringLiteral("voucher") : stem;
}

Json emulatorDevice(const QString& backend, bool selected) {
    Json emulator = Json::object();
    emulator["id"] = toStd(emulatorDevicePath());
    emulator["backend"] = toStd(backend);
    emulator["label"] = toStd(emulatorLabel());
    emulator["devicePath"] = toStd(emulatorDevicePath());
    emulator["detail"] = "Guarda el mismo binario RAW sin usar papel";
    emulator["available"] = true;
    emulator["ready"] = true;
    emulator["selected"] = selected;
    emulator["requiresPermission"] = false;
    return emulator;
}

QString writeEmulatorJob(const QByteArray& bytes, const QString& previewText, const QString& jobId,
                         const Clock& clock) {
    const QString folderPath = emulatorFolder();
    const QDir folder(QDir::fromNativeSeparators(folderPath));
    if (!QDir().mkpath(folder.absolutePath())) {
        throw PrinterBackendError(
            QStringLiteral("No se pudo crear la carpeta del emulador %1.").arg(folderPath));
    }
    writeWhole(folder.filePath(QStringLiteral("last_voucher.bin")), bytes);
    writeWhole(folder.filePath(QStringLiteral("last_voucher.txt")), previewText.toUtf8());
    const qint64 milliseconds = clock.microsecondsSinceEpoch() / 1000;
    writeWhole(
        folder.filePath(QStringLiteral("%1_%2.bin").arg(emulatorFileStem(jobId)).arg(milliseconds)),
        bytes);
    // A picture of the paper, so the job can be checked without a printer.
    writeWhole(folder.filePath(QStringLiteral("last_voucher.png")), escPosPaperPng(bytes));
    return folderPath;
}

}  // namespace tarvo
