#pragma once

// The ESC/POS stream of an 80 mm receipt printer (576 dots, 48 columns of Font A) and the text
// helpers that lay out columns and amounts. Every printed character is one byte of code page 850,
// the table ESC t 2 selects.
//
// These are the voucher renderer's private tools; they live in `detail` so that tests can check
// the exact bytes.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QImage;

namespace tarvo::detail {

inline constexpr int kLineWidth = 48;

// ESC/POS command bytes shared by the voucher builder and the plain-receipt payload.
namespace escpos {
inline QByteArray alignLeft() {
    return QByteArray("\x1b\x61\x00", 3);
}
inline QByteArray alignCenter() {
    return QByteArray("\x1b\x61\x01", 3);
}
inline QByteArray boldOn() {
    return QByteArray("\x1b\x45\x01", 3);
}
inline QByteArray boldOff() {
    return QByteArray("\x1b\x45\x00", 3);
}
inline QByteArray doubleSize() {
    return QByteArray("\x1d\x21\x11", 3);
}
inline QByteArray normalSize() {
    return QByteArray("\x1d\x21\x00", 3);
}
inline QByteArray feedFourLines() {
    return QByteArray("\x1b\x64\x04", 3);
}
inline QByteArray cut() {
    return QByteArray("\x1d\x56\x42\x00", 4);
}
// ESC @ then ESC t 2: reset, then character table 2.
inline QByteArray initialize() {
    return QByteArray("\x1b\x40\x1b\x74\x02", 5);
}
// ESC p 0 25 250: a pulse on the drawer kick-out connector's pin 2, on for 50 ms and off for
// 500 ms, the timing cash drawers on receipt printers expect.
inline QByteArray drawerPulse() {
    return QByteArray("\x1b\x70\x00\x19\xfa", 5);
}
}  // namespace escpos

// The job with the drawer pulse in it: right after its leading reset (ESC @ ESC t 2), or in
// front when it has none, so the drawer opens as the paper starts to print.
QByteArray withDrawerPulse(const QByteArray& job);

QString trimRight(const QString& text);
QString trimLeft(const QString& text);

enum class InvertedMarks { drop, keep };

// Text reduced to what the paper shows: Spanish accents and eñe become plain letters, "¿" and
// "¡" are dropped or kept, anything beyond Latin-1 or missing from code page 850 becomes "?".
QString plainText(const QString& text, InvertedMarks marks);
// The vouchers' form: the inverted marks are dropped.
QString plain(const QString& text);

// The bytes a printer in code page 850 (ESC t 2) prints the text with; "?" for what it lacks.
QByteArray printerBytes(const QString& text);

// Lines no longer than width where a word allows; a word longer than the width is cut. Every
// line break of the text is kept, and a blank line stays one empty line.
QStringList wrap(const QString& text, int width);

// The trimmed text cut the same way into lines no longer than width; no line for blank text.
QStringList wrapTrimmed(const QString& text, int width);

// Trimmed text cut at the right and marked with "..." when it does not fit.
QString truncate(const QString& text, int width);

// Trimmed text keeping its last width characters.
QString truncateLeft(const QString& text, int width);

// The width of the middle column of columns().
inline constexpr int kMiddleColumnWidth = 14;

// One 48-column line: 22 columns left-aligned, 14 and 12 right-aligned.
QString columns(const QString& first, const QString& second, const QString& third);

// Whole pesos with "." thousands separators and "-" when negative; no currency sign.
QString clp(double value);
QString clpCurrency(double value);

// GS v 0 with the 1-bit form of the image: a pixel prints when it is opaque enough and dark.
QByteArray rasterCommand(const QImage& image);

// Builds one voucher: the byte stream and, beside it, the plain-text preview of the same paper.
class EscPosBuilder {
public:
    void initialize();
    void left();
    void center();
    void bold(bool on);
    // GS ! with each factor from 1 to 8; text stays wrapped at 48 columns, so a caller printing
    // at double width wraps its lines to 24 itself.
    void characterSize(int widthFactor, int heightFactor);
    void feed(int lines = 1);
    void text(const QString& text);
    void keyValue(const QString& label, const QString& value);
    void keyValueLine(const QString& line);
    void paymentLine(const QString& label, const QString& value);
    void amount(const QString& label, double value);
    void rule();
    void raster(const QImage& image, const QStringList& previewLines = {});
    void cut();

    QByteArray bytes() const { return _bytes; }
    // The preview without trailing white space (the last line break included).
    QString preview() const;

private:
    QByteArray _bytes;
    QString _preview;
};

}  // namespace tarvo::detail
