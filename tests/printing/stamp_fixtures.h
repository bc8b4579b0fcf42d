#pragma once

// Stamp data shared by the printing tests: a TED document shaped like the SII's (with an accented
// name, so the UTF-8 bytes matter) and a decoder that reads a printed PDF417 stamp back.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace tarvo::testing {

QString sampleTed();

// The bytes that the PDF417 symbol in a printed raster carries, or none when nothing decodes.
std::optional<QByteArray> readPdf417(const QImage& raster);

}  // namespace tarvo::testing
