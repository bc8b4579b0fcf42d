/*
 * Tests the ESC/POS text helpers and EscPosBuilder: turning Spanish text into what code page 850
 * can print, word wrapping, truncation, fixed 48-column layouts, thousands-dotted amounts, the
 * builder's command bytes and images packed into raster dots. Results are checked either as exact
 * bytes or by decoding the builder's bytes back with decodeEscPos and comparing text lines.
 * preview() is checked to mirror the printed text line for line.
 */
#include "printing/escpos_builder.h"
#include "support/escpos_decoder.h"
#include "support/qt_printers.h"

#include <QImage>

#include <gtest/gtest.h>

namespace tarvo::detail {
namespace {

using testing::decodeEscPos;

TEST(TextHelpers, PlainKeepsWhatCodePage850PrintsAndFlattensSpanish) {
    struct Case {
        QString input;
        QString expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("Ñandú ¿Sí?"), QStringLiteral("Nandu Si?")},
        {QStringLiteral("ÁÉÍÓÚÜ áéíóúü ¡ya!"), QStringLiteral("AEIOUU aeiouu ya!")},
        {QStringLiteral("10 €"), QStringLiteral("10 ?")},
        {QStringLiteral("1º piso"), QStringLiteral("1º piso")},
        {QStringLiteral("N° 12 ½"), QStringLiteral("N° 12 ½")},
        {QStringLiteral("a\u0085b"), QStringLiteral("a?b")},  // a C1 control: not on paper
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("??")},  // outside the basic plane
    };
    // The input is streamed on failure, so the failing case can be identified.
    for (const Case& c : cases) EXPECT_EQ(plain(c.input), c.expected) << c.input.toStdString();
}

TEST(TextHelpers, WrapBreaksAtWordsAndCutsLongWords) {
    const QString word49(49, QLatin1Char('x'));
    // Forty-nine characters at width 48 are cut into 48 characters and a leftover "x" line.
    EXPECT_EQ(wrap(word49, 48), (QStringList{QString(48, 'x'), QStringLiteral("x")}));
    EXPECT_EQ(wrap(QString(48, 'y'), 48), QStringList{QString(48, 'y')});
    EXPECT_EQ(wrap(QStringLiteral("uno dos tres"), 7),
              (QStringList{QStringLiteral("uno dos"), QStringLiteral("tres")}));
    // Both "\r\n" and "\n" end a line, a blank line in between stays as an empty entry, and
    // trailing spaces are dropped.
    EXPECT_EQ(wrap(QStringLiteral("a\r\n\nb   "), 10),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    // Empty input gives one empty line, not an empty list.
    EXPECT_EQ(wrap(QString(), 10), QStringList{QString()});
    // A space at position 0 is no break point: the line is cut at the width.
    EXPECT_EQ(wrap(QStringLiteral(" abcdefgh"), 4),
              (QStringList{QStringLiteral(" abc"), QStringLiteral("defg"), QStringLiteral("h")}));
}

TEST(TextHelpers, TruncateAndColumns) {
    // The text is trimmed first. At width 5 two characters plus "..." fit, while at width 3 or
    // less the text is just cut, since the ellipsis alone would fill it.
    EXPECT_EQ(truncate(QStringLiteral("barato"), 5), QStringLiteral("ba..."));
    EXPECT_EQ(truncate(QStringLiteral("barato"), 3), QStringLiteral("bar"));
    EXPECT_EQ(truncate(QStringLiteral("barato"), 0), QString());
    EXPECT_EQ(truncate(QStringLiteral("  pan  "), 3), QStringLiteral("pan"));
    // truncateLeft trims and keeps the rightmost characters: the last 9 of "2 x 1.234.567" are
    // "1.234.567".
    EXPECT_EQ(truncateLeft(QStringLiteral(" 2 x 1.234.567 "), 9), QStringLiteral("1.234.567"));

    const QString line = columns(QStringLiteral("DESC. ARTICULO"), QStringLiteral("CANT./V.UNIT"),
                                 QStringLiteral("VALOR"));
    EXPECT_EQ(line.size(), 48);
    // Left text from column 0, middle text from column 24 (14 + 10 spaces), right text ending at
    // column 48 (36 + 7 spaces + 5).
    EXPECT_EQ(line, QStringLiteral("DESC. ARTICULO          CANT./V.UNIT       VALOR"));
}

TEST(TextHelpers, ClpRoundsHalvesAwayFromZero) {
    // A half rounds away from zero, so 1234.5 becomes 1235 and -1234.5 becomes -1235, with a dot
    // every three digits.
    EXPECT_EQ(clp(1234.5), QStringLiteral("1.235"));
    EXPECT_EQ(clp(-1234.5), QStringLiteral("-1.235"));
    EXPECT_EQ(clp(999), QStringLiteral("999"));
    EXPECT_EQ(clp(0), QStringLiteral("0"));
    // -0.4 rounds to zero and prints "0", with no minus sign.
    EXPECT_EQ(clp(-0.4), QStringLiteral("0"));
    EXPECT_EQ(clp(1234567), QStringLiteral("1.234.567"));
    // clpCurrency prefixes "$" with no space.
    EXPECT_EQ(clpCurrency(15900), QStringLiteral("$15.900"));
}

TEST(EscPosBuilderTest, CommandsAndTextBytes) {
    EscPosBuilder builder;
    builder.initialize();
    builder.center();
    builder.bold(true);
    builder.text(QStringLiteral("Ñandú ¿Sí? 1º"));
    builder.bold(false);
    builder.left();
    builder.text(QStringLiteral("   "));  // blank text prints nothing, not even a line feed
    builder.feed(2);
    builder.cut();

    // The expected stream follows the builder calls one by one: initialize, center and bold first,
    // then the text, then bold off and left.
    QByteArray expected("\x1b\x40\x1b\x74\x02\x1b\x61\x01\x1b\x45\x01", 11);
    expected += QByteArray("Nandu Si? 1") + char(0xA7) + '\n';  // "º" in code page 850
    expected += QByteArray("\x1b\x45\x00\x1b\x61\x00", 6);
    expected += "\n\n";
    expected += QByteArray("\x1d\x56\x42\x00", 4);
    EXPECT_EQ(builder.bytes(), expected);
    // The preview keeps "º" as text, while the bytes carry its code page 850 value.
    EXPECT_EQ(builder.preview(), QStringLiteral("Nandu Si? 1º"));
}

// ESC t 2 selects code page 850, so every character goes out as its byte there; the plain-receipt
// form keeps the inverted marks.
TEST(TextHelpers, PrinterBytesAreCodePage850) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const std::vector<Case> cases{
        {QStringLiteral("N°"), QByteArray("N\xf8")},
        {QStringLiteral("1º 1ª"), QByteArray("1\xa7 1\xa6")},
        {QStringLiteral("¿¡"), QByteArray("\xa8\xad")},
        {QStringLiteral("ÑñÁé"), QByteArray("\xa5\xa4\xb5\x82")},
        {QStringLiteral("€ ─"), QByteArray("? \xc4")},
        {QStringLiteral("Caja 1"), QByteArray("Caja 1")},
    };
    // The text is streamed on failure, so the failing case can be identified.
    for (const Case& c : cases) EXPECT_EQ(printerBytes(c.text), c.bytes) << c.text.toStdString();

    EscPosBuilder builder;
    builder.text(QStringLiteral("Pedido N° 7"));
    // text() appends a single line feed after the converted bytes.
    EXPECT_EQ(builder.bytes(), QByteArray("Pedido N\xf8 7\n"));
    // Prefixing the code page select lets the decoder read the byte back as "°"; it would
    // otherwise use its power-on table.
    EXPECT_EQ(decodeEscPos(QByteArray("\x1bt\x02", 3) + builder.bytes()).textLines(),
              QStringList{QStringLiteral("Pedido N° 7")});
}

TEST(EscPosBuilderTest, AmountKeyValueAndPaymentLayouts) {
    EscPosBuilder builder;
    // "TOTAL $" (7) + 35 spaces + "15.900" (6) fills exactly 48 columns.
    builder.amount(QStringLiteral("TOTAL $"), 15900);
    // Labels are uppercased and cut to 17 characters ("UNA ETIQUETA D..."), then padded so ": "
    // puts the value at column 20. Values too long for the line wrap onto lines indented by 20
    // spaces.
    builder.keyValue(QStringLiteral("Una etiqueta de treinta letras"), QStringLiteral("valor"));
    // An empty value leaves no trailing space after the colon.
    builder.keyValue(QStringLiteral("Notas"), QString());
    // keyValueLine splits at the first colon, so "HORA" is the key and "13:45" the value.
    builder.keyValueLine(QStringLiteral("HORA: 13:45"));
    builder.keyValue(QStringLiteral("Direccion"),
                     QStringLiteral("Avenida Libertador Bernardo O'Higgins 1234, Santiago"));
    // "PAGO 2:" (7) + 24 spaces + the 17-character flattened value = 48, with the value
    // right-aligned.
    builder.paymentLine(QStringLiteral("Pago 2"), QStringLiteral("tarjeta de débito"));
    builder.rule();

    const QStringList lines = decodeEscPos(builder.bytes()).textLines();
    const QStringList expected{
        QStringLiteral("TOTAL $") + QString(35, ' ') + QStringLiteral("15.900"),
        QStringLiteral("UNA ETIQUETA D... : valor"),
        QStringLiteral("NOTAS             :"),
        QStringLiteral("HORA              : 13:45"),
        QStringLiteral("DIRECCION         : Avenida Libertador Bernardo"),
        QStringLiteral("                    O'Higgins 1234, Santiago"),
        QStringLiteral("PAGO 2:") + QString(24, ' ') + QStringLiteral("tarjeta de debito"),
        QString(48, '-'),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines.first().size(), 48);
    EXPECT_EQ(builder.preview(), expected.join('\n'));
}

TEST(EscPosBuilderTest, RasterFollowsTheDotRule) {
    // 300 dots wide: 38 bytes per row, the last four bits of every row stay blank.
    QImage image(300, 3, QImage::Format_ARGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgba(0, 0, 0, 255));        // black: dot
    image.setPixel(1, 0, qRgba(0, 0, 0, 24));         // nearly transparent: no dot
    image.setPixel(2, 0, qRgba(0, 0, 0, 25));         // opaque enough: dot
    image.setPixel(3, 0, qRgba(158, 158, 158, 255));  // luminance 0.6196: dot
    image.setPixel(4, 0, qRgba(159, 159, 159, 255));  // luminance 0.6235: no dot
    image.setPixel(299, 2, qRgba(0, 0, 0, 255));      // last dot of the last row

    EscPosBuilder builder;
    builder.raster(image);
    const QByteArray bytes = builder.bytes();
    // The header is 8 bytes, followed by 38 bytes per row for 3 rows.
    ASSERT_EQ(bytes.size(), 8 + 38 * 3);
    EXPECT_EQ(bytes.left(8), QByteArray("\x1d\x76\x30\x00\x26\x00\x03\x00", 8));
    // Dots are packed most significant bit first: dots 0, 2 and 3 are set and dots 1 and 4 are
    // not, giving 1011 0000.
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(8)), 0b10110000);
    // Byte 37 covers dots 296 to 303; 300 to 303 are padding, and 296 to 299 are white in row 0.
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(8 + 37)), 0);
    // Dot 299 is the fourth dot of byte 37, so in row 2 only bit 4 is set.
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(8 + 38 * 2 + 37)), 0b00010000);
    // Without preview lines, the preview is a placeholder with the image size.
    EXPECT_EQ(builder.preview(), QStringLiteral("[RASTER 300x3]"));

    EscPosBuilder withPreview;
    withPreview.raster(image, {QStringLiteral("R.U.T.: 76.123.456-K"), QStringLiteral("Año")});
    // Preview lines are flattened like plain(), so "Año" becomes "Ano".
    EXPECT_EQ(withPreview.preview(), QStringLiteral("R.U.T.: 76.123.456-K\nAno"));

    // An image without alpha counts as opaque; the decoder reads the same dots back.
    QImage rgb(16, 1, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    rgb.setPixel(9, 0, qRgb(10, 10, 10));
    // rasterCommand is decoded back to an image, and the dark pixel at x = 9 comes back black
    // while its neighbour stays white.
    const auto rasters = decodeEscPos(rasterCommand(rgb)).rasters();
    ASSERT_EQ(rasters.size(), 1u);
    EXPECT_EQ(qGray(rasters[0].pixel(9, 0)), 0);
    EXPECT_EQ(qGray(rasters[0].pixel(8, 0)), 255);
}

}  // namespace
}  // namespace tarvo::detail
