#pragma once

// Turns an ESC/POS byte stream back into something a test can read: the command list (one line
// per command, the form the golden files keep), the printed text lines and the raster images.
// It parses with the same interpreter the emulator printer uses.

#include "printing/escpos_interpreter.h"

#include <QImage>
#include <QStringList>

#include <vector>

namespace tarvo::testing {

struct DecodedEscPos {
    std::vector<EscPosCommand> commands;

    // "ESC @", "ESC a 1", "LINE \"TOTAL $ ...\"", "RASTER 576x160", "GS V 66 0" ...
    QStringList commandList() const;
    // The printed lines of text, in order (an empty line for a bare line feed).
    QStringList textLines() const;
    // Every raster image, 0 for a dot and 255 for paper.
    std::vector<QImage> rasters() const;
};

DecodedEscPos decodeEscPos(const QByteArray& bytes);

}  // namespace tarvo::testing
