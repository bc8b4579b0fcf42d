#include "printing/escpos_interpreter.h"
#include "printing/escpos_builder.h"
#include "printing/printing_fonts.h"
#include "support/escpos_decoder.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QFontInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using testing::DecodedEscPos;
using testing::decodeEscPos;

int darkPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += qGray(image.pixel(x, y)) < 128;
    return count;
}

TEST(EscPosInterpreter, ReadsCommandsInStepIncludingForeignOnes) {
    QByteArray stream("\x1b@\x1bt\x02", 5);
    stream +=
        "Ca\xa4"
        "a\r\n";  // code page 850 text, a carriage return
    stream += QByteArray(
        "\x1b-\x01\x1d"
        "B\x01",
        6);                                        // underline, reverse: skipped in step
    stream += QByteArray("\x1bp\x00\x19\xfa", 5);  // drawer pulse, pin as a number
    stream += QByteArray("\x1bp1\x32\x64", 5);     // and pin 5 as a digit
    stream += QByteArray(
        "\x1b!\x38\x1b"
        "a2",
        6);  // print mode, alignment as a digit
    stream += QByteArray(
        "\x1dV\x01\x1d"
        "v0\x00\x01\x00\x02\x00\xff",
        12);  // cut, short raster
    const QStringList commands = decodeEscPos(stream).commandList();
    EXPECT_EQ(commands,
              (QStringList{"ESC @", "ESC t 2", "TEXT \"Caña\"", "OTHER 0D", "LF", "OTHER 1B 2D 01",
                           "OTHER 1D 42 01", "ESC p 0 25 250", "ESC p 1 50 100", "ESC ! 56",
                           "ESC a 2", "GS V 1", "RASTER 8x2 (incompleto)"}));
    const auto rasters = decodeEscPos(stream).rasters();
    ASSERT_EQ(rasters.size(), 1u);
    EXPECT_EQ(qGray(rasters[0].pixel(0, 0)), 0);
    EXPECT_EQ(qGray(rasters[0].pixel(0, 1)), 255);  // missing data stays blank paper

    EXPECT_EQ(decodeEscPos(QByteArray("\x1b", 1)).commandList(),
              QStringList{"OTHER incompleto: 1B"});
}

// The same byte is a different character in each table; ESC @ goes back to table 0 (PC437).
TEST(EscPosInterpreter, TextFollowsTheSelectedCharacterTable) {
    struct Case {
        QByteArray stream;
        QString text;
    };
    const std::vector<Case> cases{
        {QByteArray("\x1bt\x02\xa7\xf8\xb5", 6), QStringLiteral("º°Á")},
        {QByteArray("\xa7\xf8\xb5", 3), QStringLiteral("º°╡")},  // power-on table PC437
        {QByteArray("\x1bt\x02\x1b@\xa7", 6), QStringLiteral("º")},
        {QByteArray("\x1bt\x02\x1b@\xf8", 6), QStringLiteral("°")},
        {QByteArray("\x1bt\x02\x1b@\xb5", 6), QStringLiteral("╡")},
        {QByteArray("\x1bt\x13\xd5\xa4", 5), QStringLiteral("€ñ")},  // PC858
        {QByteArray("\x1bt\x01\xa4", 4), QString(QChar(QChar::ReplacementCharacter))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeEscPos(c.stream).textLines(), QStringList{c.text})
            << c.stream.toHex().toStdString();
    }
}

// A header may claim up to 65535 x 65535 bytes: only what fits on the paper is drawn, the data is
// still read in step, and the tool says it clipped the picture instead of failing.
TEST(EscPosInterpreter, OversizedRasterIsClippedToThePaper) {
    QByteArray stream("\x1d\x76\x30\x00\xff\xff\xff\xff", 8);
    stream += QByteArray(1000, '\xff');
    const DecodedEscPos decoded = decodeEscPos(stream);
    ASSERT_EQ(decoded.commands.size(), 1u);
    const EscPosCommand& raster = decoded.commands.front();
    EXPECT_TRUE(raster.truncated);
    EXPECT_TRUE(raster.clipped);
    EXPECT_EQ(raster.image.size(), QSize(576, 30000));
    EXPECT_EQ(raster.text, QStringLiteral("imagen de 524280x65535 puntos recortada a 576x30000"));
    // The first 1000 data bytes fill the first row's 72 visible bytes; the rest is off paper.
    EXPECT_EQ(qGray(raster.image.pixel(575, 0)), 0);
    EXPECT_EQ(qGray(raster.image.pixel(0, 1)), 255);
    EXPECT_FALSE(escPosPaperPng(stream).isEmpty());

    // A header wider than the paper, then text that must still be read as text.
    QByteArray wide("\x1d\x76\x30\x00\x50\x00\x01\x00", 8);
    wide += QByteArray(80, '\x0f') + "OK\n";
    EXPECT_EQ(
        decodeEscPos(wide).commandList(),
        (QStringList{"RASTER 576x1 (imagen de 640x1 puntos recortada a 576x1)", "LINE \"OK\""}));

    QTemporaryDir dir;
    const QString job = dir.filePath(QStringLiteral("enorme.bin"));
    QFile file(job);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stream);
    file.close();
    QProcess tool;
    tool.start(QStringLiteral(TARVO_ESCPOS_TO_PNG), {job});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(tool.readAllStandardError().contains("recortada a 576x30000"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("enorme.png"))));
}

TEST(EscPosInterpreter, BundledFacesAreUsed) {
    for (const PrintingFace face :
         {PrintingFace::sansBold, PrintingFace::mono, PrintingFace::monoBold}) {
        const QFont font = printingFont(face, 20);
        EXPECT_TRUE(QFontInfo(font).family().startsWith(QStringLiteral("Liberation")))
            << QFontInfo(font).family().toStdString();
    }
    EXPECT_EQ(QFontInfo(printingFont(PrintingFace::mono, 20)).family(),
              QStringLiteral("Liberation Mono"));
}

TEST(EscPosPaper, DrawsTextSizesAlignmentImagesAndTheCut) {
    detail::EscPosBuilder builder;
    builder.initialize();
    builder.center();
    builder.text(QStringLiteral("AB"));
    builder.left();
    QImage block(576, 20, QImage::Format_RGB32);
    block.fill(Qt::black);
    builder.raster(block);
    builder.text(QStringLiteral("X"));
    builder.cut();
    QByteArray bytes = builder.bytes();
    bytes += detail::escpos::doubleSize() + QByteArray("W\n");

    const QImage paper = renderEscPosPaper(bytes);
    // 24-dot margins around 576 dots of paper; lines of 24 dots plus 6 of spacing.
    ASSERT_EQ(paper.width(), 624);
    const int margin = 24;
    // "AB" centred: columns 23 and 24 of 48 (dots 276..299).
    EXPECT_GT(darkPixels(paper, QRect(margin + 276, margin, 24, 24)), 20);
    EXPECT_EQ(darkPixels(paper, QRect(margin, margin, 200, 24)), 0);
    // The raster right below it, full width.
    EXPECT_EQ(darkPixels(paper, QRect(margin, margin + 30, 576, 20)), 576 * 20);
    // "X" at the left margin on the next line.
    EXPECT_GT(darkPixels(paper, QRect(margin, margin + 50, 12, 24)), 10);
    // The dashed cut line runs across the whole picture.
    const int cutY = margin + 80 + 15;
    EXPECT_GT(darkPixels(paper, QRect(0, cutY - 1, paper.width(), 3)), 200);
    // Double size: one character 24 dots wide and 48 high.
    const QRect big(margin, margin + 110, 24, 48);
    EXPECT_GT(darkPixels(paper, big),
              4 * darkPixels(paper, QRect(margin, margin + 50, 12, 24)) / 2);
    EXPECT_EQ(paper.height(), 2 * margin + 30 + 20 + 30 + 30 + 54);
}

TEST(EscPosToPngTool, WritesTheSamePictureAsTheEmulator) {
    QTemporaryDir dir;
    const QString job = dir.filePath(QStringLiteral("job 1.bin"));
    detail::EscPosBuilder builder;
    builder.initialize();
    builder.text(QStringLiteral("TOTAL $ 1.000"));
    builder.cut();
    QFile file(job);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(builder.bytes());
    file.close();

    QProcess tool;
    tool.start(QStringLiteral(TARVO_ESCPOS_TO_PNG), {job});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QFile png(dir.filePath(QStringLiteral("job 1.png")));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_EQ(png.readAll(), escPosPaperPng(builder.bytes()));

    tool.start(QStringLiteral(TARVO_ESCPOS_TO_PNG), {dir.filePath(QStringLiteral("missing.bin"))});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
}

}  // namespace
}  // namespace tarvo
