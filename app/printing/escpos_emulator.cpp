#include "printing/escpos_emulator.h"

#include "platform/clock.h"
#include "printing/escpos_interpreter.h"
#include "printing/printer_backend.h"
#include "printing/printing_fonts.h"
#include "printing/printing_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>

#ifdef _WIN32
#include <QFileInfo>
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

#include <exception>

namespace tarvo {

namespace {

const QString kAppFolder = QStringLiteral("TarvoPOS Zevuruzezuv");
const QString kEmulatorFolder = QStringLiteral("ESC POS Emulator");

[[noreturn]] void refuse(const QString& message) {
    throw PrinterBackendError(message);
}

QString ownFolderName() {
#ifdef _WIN32
    return kAppFolder;
#else
    return kAppFolder + QStringLiteral("-%1").arg(::geteuid());
#endif
}

// A name for a file that only this call will ever use.
QString scratchName(const QString& name) {
    return QStringLiteral(".%1.%2.tmp")
        .arg(name)
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

#ifndef _WIN32

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// A folder of this user's only, held open while it is written to, so nothing can swap it in the
// meantime: created 0700 when missing and narrowed to 0700 when it is ours with a wider mode.
// A symbolic link, another user's folder or anything but a folder is refused.
class OwnFolder {
public:
    // The top folder, in the temporary folder `temp` (the system's, or the TMPDIR the user set,
    // followed as it is).
    OwnFolder(const QString& temp, const QString& name) {
        _tempFd = ::open(QFile::encodeName(temp).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (_tempFd < 0) {
            refuse(QStringLiteral("No se pudo abrir la carpeta temporal %1: %2")
                       .arg(QDir::toNativeSeparators(temp), systemError(errno)));
        }
        open(_tempFd, temp, name);
    }
    OwnFolder(const OwnFolder& parent, const QString& name) {
        open(parent._fd, parent._path, name);
    }

    ~OwnFolder() { closeAll(); }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    const QString& path() const { return _path; }

    // Writes a new file 0600 that did not exist before; false when the name is taken (by a file
    // or by a link, which is never followed).
    bool create(const QString& name, const QByteArray& bytes) const {
        const int file =
            ::openat(_fd, QFile::encodeName(name).constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (file < 0) {
            if (errno == EEXIST) return false;
            failed(name, errno);
        }
        const int code = writeAll(file, bytes);
        ::close(file);
        if (code != 0) {
            ::unlinkat(_fd, QFile::encodeName(name).constData(), 0);
            failed(name, code);
        }
        return true;
    }

    // Replaces the file in one step: the bytes go to a new file of their own, which is then
    // renamed over the name; a link planted there is replaced, never followed.
    void replace(const QString& name, const QByteArray& bytes) const {
        QString scratch = scratchName(name);
        while (!create(scratch, bytes)) scratch = scratchName(name);
        if (::renameat(_fd, QFile::encodeName(scratch).constData(), _fd,
                       QFile::encodeName(name).constData()) != 0) {
            const int code = errno;
            ::unlinkat(_fd, QFile::encodeName(scratch).constData(), 0);
            failed(name, code);
        }
    }

private:
    void open(int base, const QString& baseName, const QString& name) {
        _path = QDir(baseName).filePath(name);
        const QString shown = QDir::toNativeSeparators(_path);
        const QByteArray native = QFile::encodeName(name);

        if (::mkdirat(base, native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
            const int code = errno;
            closeAll();
            refuse(QStringLiteral("No se pudo crear la carpeta del emulador %1: %2")
                       .arg(shown, systemError(code)));
        }
        _fd = ::openat(base, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (_fd < 0) {
            const int code = errno;
            struct stat link {};
            const bool isLink =
                ::fstatat(base, native.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode);
            closeAll();
            if (isLink) {
                refuse(QStringLiteral("La carpeta del emulador %1 es un enlace simbolico; no se "
                                      "escribe en ella.")
                           .arg(shown));
            }
            if (code == ENOTDIR) {
                refuse(QStringLiteral("La ruta del emulador %1 no es una carpeta.").arg(shown));
            }
            refuse(QStringLiteral("No se pudo abrir la carpeta del emulador %1: %2")
                       .arg(shown, systemError(code)));
        }
        struct stat info {};
        if (::fstat(_fd, &info) != 0) {
            const int code = errno;
            closeAll();
            refuse(QStringLiteral("No se pudo revisar la carpeta del emulador %1: %2")
                       .arg(shown, systemError(code)));
        }
        if (info.st_uid != ::geteuid()) {
            closeAll();
            refuse(QStringLiteral("La carpeta del emulador %1 pertenece a otro usuario; no se "
                                  "escribe en ella.")
                       .arg(shown));
        }
        if ((info.st_mode & 07777) != S_IRWXU && ::fchmod(_fd, S_IRWXU) != 0) {
            const int code = errno;
            closeAll();
            refuse(QStringLiteral("No se pudo proteger la carpeta del emulador %1: %2")
                       .arg(shown, systemError(code)));
        }
    }

    // Everything written, the mode exactly 0600 whatever the umask; 0 or the error number.
    static int writeAll(int file, const QByteArray& bytes) {
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(file, data, static_cast<size_t>(left));
            if (written < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            data += written;
            left -= written;
        }
        return ::fchmod(file, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    }

    [[noreturn]] void failed(const QString& name, int code) const {
        refuse(QStringLiteral("No se pudo escribir %1: %2")
                   .arg(QDir::toNativeSeparators(QDir(_path).filePath(name)), systemError(code)));
    }

    void closeAll() {
        if (_fd >= 0) ::close(_fd);
        if (_tempFd >= 0) ::close(_tempFd);
        _fd = _tempFd = -1;
    }

    QString _path;
    int _fd = -1;
    int _tempFd = -1;
};

#else

// The user's temporary folder is private on Windows; links are still refused.
class OwnFolder {
public:
    OwnFolder(const QString& temp, const QString& name) : _path(QDir(temp).filePath(name)) {
        check();
    }
    OwnFolder(const OwnFolder& parent, const QString& name)
        : _path(QDir(parent._path).filePath(name)) {
        check();
    }

    const QString& path() const { return _path; }

    bool create(const QString& name, const QByteArray& bytes) const {
        QFile file(QDir(_path).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists()) return false;
            failed(file);
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) failed(file);
        return true;
    }

    void replace(const QString& name, const QByteArray& bytes) const {
        QSaveFile file(QDir(_path).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            failed(file);
        }
    }

private:
    void check() const {
        const QString shown = QDir::toNativeSeparators(_path);
        const QFileInfo info(_path);
        if (info.isSymLink() || info.isJunction()) {
            refuse(QStringLiteral("La carpeta del emulador %1 es un enlace simbolico; no se "
                                  "escribe en ella.")
                       .arg(shown));
        }
        if (info.exists() && !info.isDir())
            refuse(QStringLiteral("La ruta del emulador %1 no es una carpeta.").arg(shown));
        if (!QDir().mkpath(_path))
            refuse(QStringLiteral("No se pudo crear la carpeta del emulador %1.").arg(shown));
    }

    [[noreturn]] static void failed(const QFileDevice& file) {
        refuse(QStringLiteral("No se pudo escribir %1: %2")
                   .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }

    QString _path;
};

#endif

// The paper pictures are drawn here, one job after another, so the newest job's picture is the
// one left in last_voucher.png.
QThreadPool& picturePool() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool();
        created->setMaxThreadCount(1);
        // The pictures still queued are finished before the application takes its fonts away.
        qAddPostRoutine(waitForEmulatorPictures);
        return created;
    }();
    return *pool;
}

// `temp` is the temporary folder of the job's time, not of the moment the picture is done.
void drawPicture(const QByteArray& bytes, const QString& temp) {
    try {
        const QByteArray png = escPosPaperPng(bytes);
        const OwnFolder top(temp, ownFolderName());
        const OwnFolder emulator(top, kEmulatorFolder);
        emulator.replace(QStringLiteral("last_voucher.png"), png);
    } catch (const PrinterBackendError& error) {
        qCWarning(printingLog).noquote()
            << "El emulador no pudo dibujar el papel:" << error.message();
    } catch (const std::exception& error) {
        qCWarning(printingLog).noquote() << "El emulador no pudo dibujar el papel:" << error.what();
    }
}

}  // namespace

QString emulatorLabel() {
    return QStringLiteral("Emulador ESC/POS 80mm");
}

QString emulatorFolder() {
    return QDir::toNativeSeparators(
        QDir(QDir(QDir::tempPath()).filePath(ownFolderName())).filePath(kEmulatorFolder));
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

QString emulatorText(const QByteArray& bytes, const QString& previewText) {
    QStringList before;
    QStringList after;
    bool printed = false;
    for (const EscPosCommand& command : parseEscPos(bytes, RasterPictures::skip)) {
        switch (command.type) {
            case EscPosCommand::Type::drawerPulse:
                (printed ? after : before).append(drawerOpenedMarker());
                break;
            case EscPosCommand::Type::text:
            case EscPosCommand::Type::lineFeed:
            case EscPosCommand::Type::raster:
                printed = true;
                break;
            default:
                break;
        }
    }
    if (before.isEmpty() && after.isEmpty()) return previewText;
    QStringList lines = before;
    if (!previewText.isEmpty()) lines.append(previewText);
    lines.append(after);
    return lines.join(QLatin1Char('\n'));
}

QString writeEmulatorJob(const QByteArray& bytes, const QString& previewText, const QString& jobId,
                         const Clock& clock) {
    const QString temp = QDir::tempPath();
    const OwnFolder top(temp, ownFolderName());
    const OwnFolder emulator(top, kEmulatorFolder);
    emulator.replace(QStringLiteral("last_voucher.bin"), bytes);
    emulator.replace(QStringLiteral("last_voucher.txt"), emulatorText(bytes, previewText).toUtf8());
    const QString stem = emulatorFileStem(jobId);
    const qint64 milliseconds = clock.microsecondsSinceEpoch() / 1000;
    // Two jobs of one id in one millisecond keep both copies.
    QString name = QStringLiteral("%1_%2.bin").arg(stem).arg(milliseconds);
    for (int copy = 2; !emulator.create(name, bytes); ++copy)
        name = QStringLiteral("%1_%2_%3.bin").arg(stem).arg(milliseconds).arg(copy);

    // The fonts are registered here, on the application's thread, before the worker draws.
    printingFont(PrintingFace::mono, 20);
    picturePool().start([bytes, temp] { drawPicture(bytes, temp); });
    return QDir::toNativeSeparators(emulator.path());
}

void waitForEmulatorPictures() {
    picturePool().waitForDone();
}

}  // namespace tarvo
