#pragma once

// Reads an ESC/POS byte stream back into the commands a receipt printer would execute, and draws
// the paper those commands would produce. The emulator printer uses it to leave a picture of
// every job next to its bytes; tools/escpos_to_png does the same for any saved job.

#include "printing/printer_backend.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace tarvo {

struct EscPosCommand {
    enum class Type {
        initialize,     // ESC @
        codeTable,      // ESC t n                    value = n
        align,          // ESC a n                    value = 0 left, 1 centre, 2 right
        bold,           // ESC E n                    value = 0 or 1
        printMode,      // ESC ! n                    value = n (bold, double height/width bits)
        characterSize,  // GS ! n                     value = n (width x16 + height, minus one)
        feedLines,      // ESC d n                    value = n
        feedDots,       // ESC J n                    value = n
        lineFeed,       // LF
        text,           // printable bytes up to the next command, in the table ESC t chose
        raster,         // GS v 0 m xL xH yL yH data  value = m
        cut,            // GS V m [n]                 value = m
        drawerPulse,    // ESC p m t1 t2              value = m (0: pin 2, 1: pin 5)
        other,          // any other byte or command, kept as it came
    };

    Type type = Type::other;
    int value = 0;
    QByteArray raw;  // the command's bytes exactly as they stood in the stream
    QString text;    // text: the characters; other: a short description

    // raster only: one byte of the image per pixel, 0 for a dot and 255 for blank paper;
    // width is bytes per row x 8.
    // At most 576 x 30000 dots: a header that claims more is drawn clipped to that.
    QImage image;
    bool truncated = false;  // the stream ended inside the raster data
    bool clipped = false;    // the header claimed more than the paper holds; text says how much
};

// What the emulator shows, in its text and on its paper, where a job opened the cash drawer.
inline QString drawerOpenedMarker() {
    return QStringLiteral("[cajon abierto]");
}

// Whether raster commands get their picture (EscPosCommand::image) or are only stepped over.
enum class RasterPictures { draw, skip };

// Raises PrinterBackendError only when a raster's picture cannot be allocated.
std::vector<EscPosCommand> parseEscPos(const QByteArray& bytes,
                                       RasterPictures pictures = RasterPictures::draw);

// The paper a printer with Font A (12 x 24 dots), 576 dots wide, would produce: text in the
// bundled monospace face at printer scale, bold, double size, alignment, raster images, a
// dashed line where the paper is cut and the drawer marker where the cash drawer opens. Needs a
// QGuiApplication (font database). Raises PrinterBackendError when the picture cannot be made.
QImage renderEscPosPaper(const std::vector<EscPosCommand>& commands);
QImage renderEscPosPaper(const QByteArray& bytes);

// The paper picture as PNG bytes.
QByteArray escPosPaperPng(const QByteArray& bytes);

}  // namespace tarvo
