// escpos_to_png <job.bin> [picture.png]
//
// Draws the paper that an 80 mm ESC/POS printer would produce for a saved job. Without a second
// argument the picture is written beside the job with the extension .png.

#include "printing/escpos_interpreter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    // No window is ever shown; the font database needs a platform, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    const QStringList arguments = app.arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        err << "uso: escpos_to_png <trabajo.bin> [imagen.png]\n";
        return 2;
    }
    const QString input = arguments.at(1);
    const QFileInfo info(input);
    const QString output =
        arguments.size() == 3
            ? arguments.at(2)
            : info.dir().filePath(info.completeBaseName() + QStringLiteral(".png"));

    QFile job(input);
    if (!job.open(QIODevice::ReadOnly)) {
        err << "No se pudo leer " << input << ": " << job.errorString() << "\n";
        return 1;
    }
    const QByteArray bytes = job.readAll();
    QByteArray png;
    try {
        // Parts the paper cannot hold are drawn clipped; say so rather than hide it.
        for (const tarvo::EscPosCommand& command : tarvo::parseEscPos(bytes)) {
            if (command.clipped) err << "aviso: " << command.text << "\n";
        }
        png = tarvo::escPosPaperPng(bytes);
    } catch (const tarvo::PrinterBackendError& error) {
        err << "No se pudo dibujar " << input << ": " << error.message() << "\n";
        return 1;
    }
    QFile picture(output);
    if (!picture.open(QIODevice::WriteOnly) || picture.write(png) != png.size()) {
        err << "No se pudo escribir " << output << ": " << picture.errorString() << "\n";
        return 1;
    }
    QTextStream(stdout) << output << "\n";
    return 0;
}
