/*
 * Reduces receipt text to what the printer's code page can show, lays it out in fixed-width
 * columns and turns it, and images, into ESC/POS bytes. EscPosBuilder keeps two buffers in step:
 * _bytes for the printer and _preview, a plain-text picture of the printed lines. The layout
 * methods compose padded strings and print them through text(), which maps accents, wraps at
 * kLineWidth and appends each line to both buffers, while command methods such as bold or cut add
 * bytes only. withDrawerPulse works on a finished job rather than on the builder.
 */
#include "printing/escpos_builder.h"

#include "core/value_helpers.h"
#include "platform/code_pages.h"

#include <QImage>

#include <algorithm>
#include <optional>
#include <string>

namespace tarvo::detail {

namespace {

// Spanish accents and the eñe print as their plain letters; "¿" and "¡" are dropped or kept as
// the caller says; anything the printer's code page lacks becomes "?" (a character beyond the
// basic plane is two units, so two "?").
std::optional<QChar> plainUnit(char16_t unit, InvertedMarks marks) {
    switch (unit) {
        case u'á':
            return u'a';
        case u'é':
            return u'e';
        case u'í':
            return u'i';
        case u'ó':
            return u'o';
        case u'ú':
        case u'ü':
            return u'u';
        case u'Á':
            return u'A';
        case u'É':
            return u'E';
        case u'Í':
            return u'I';
        case u'Ó':
            return u'O';
        case u'Ú':
        case u'Ü':
            return u'U';
        case u'ñ':
            return u'n';
        case u'Ñ':
            return u'N';
        case u'¿':
        case u'¡':
            // With drop the mark produces nothing and the text gets one character shorter; keep
            // passes it through unchanged.
            if (marks == InvertedMarks::drop) return std::nullopt;
            return QChar(unit);
        default:
            // Units above 0xFF, such as "€", never reach the code-page lookup and print as "?"; a
            // Latin-1 unit is kept only when cp850 can encode it.
            if (unit > 0xFF || !codepage::fromUnicode(codepage::Table::cp850, unit))
                return QChar(u'?');
            return QChar(unit);
    }
}

// Cuts one line into pieces no longer than width: after the last space at or before the
// width, or at the width when no space allows; pieces lose the blanks at the cut.
void wrapLineInto(QString line, int width, QStringList& lines) {
    while (line.size() > width) {
        // lastIndexOf searches backwards from index width, so a space exactly at the width counts.
        // Example: width 10 and "hola mundo feliz" cut at the space at index 10, giving "hola
        // mundo", then "feliz".
        qsizetype cut = line.lastIndexOf(QLatin1Char(' '), width);
        // A space at index 0, or none at all, would give an empty cut or none, so the word is
        // split at the width instead.
        if (cut <= 0) cut = width;
        lines.append(trimRight(line.left(cut)));
        line = trimLeft(line.mid(cut));
    }
    lines.append(line);
}

// A pixel prints as a dot when opacity > 24 and (0.299 R + 0.587 G + 0.114 B) / 255 < 0.62;
// the luminance test is done in integers (x 1000) so it is exact and fast.
inline bool isDot(QRgb pixel) {
    if (qAlpha(pixel) <= 24) return false;
    // The threshold is 0.62 x 255 x 1000. Example: a grey of 158 on all channels sums to 158000
    // and prints; a grey of 159 sums to 159000 and stays white.
    return 299 * qRed(pixel) + 587 * qGreen(pixel) + 114 * qBlue(pixel) < 158100;
}

}  // namespace

QString trimRight(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    return text.left(end);
}

QString trimLeft(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace()) ++start;
    return text.mid(start);
}

QString plainText(const QString& text, InvertedMarks marks) {
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        if (const std::optional<QChar> mapped = plainUnit(character.unicode(), marks))
            result.append(*mapped);
    }
    return result;
}

QString plain(const QString& text) {
    return plainText(text, InvertedMarks::drop);
}

QByteArray printerBytes(const QString& text) {
    const std::string bytes = codepage::encode(
        codepage::Table::cp850, std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                    static_cast<std::size_t>(text.size())));
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QStringList wrapTrimmed(const QString& text, int width) {
    QStringList lines;
    const QString trimmed = text.trimmed();
    // Blank text gives an empty list, unlike wrap, which gives one empty line; newlines inside are
    // not split here.
    if (!trimmed.isEmpty()) wrapLineInto(trimmed, std::max(width, 1), lines);
    return lines;
}

QStringList wrap(const QString& text, int width) {
    // Raised to at least 1 so each round of the wrapping loop shortens the line.
    width = std::max(width, 1);
    QStringList lines;
    QString withoutReturns = text;
    // Carriage returns are removed, so CRLF text splits like LF text; blank lines are kept as
    // empty entries.
    withoutReturns.remove(QLatin1Char('\r'));
    for (const QString& rawLine : withoutReturns.split(QLatin1Char('\n'))) {
        const QString line = trimRight(rawLine);
        if (line.isEmpty()) {
            lines.append(QString());
        } else {
            wrapLineInto(line, width, lines);
        }
    }
    return lines;
}

// Example: width 8 turns "Empanada de pino" into "Empan..."; at width 3 or less the text is cut
// with no dots, so width 3 gives "Emp".
QString truncate(const QString& text, int width) {
    if (width < 1) return QString();
    const QString value = text.trimmed();
    if (value.size() <= width) return value;
    if (width > 3) return value.left(width - 3) + QStringLiteral("...");
    return value.left(width);
}

// Keeps the right end, so an amount too wide loses its leading digits: "1.234.567" at width 5
// becomes "4.567". A negative width yields an empty string.
QString truncateLeft(const QString& text, int width) {
    const QString value = text.trimmed();
    if (value.size() > width) return value.right(std::max(width, 0));
    return value;
}

// The first column is 22 characters, cut with "..." and padded on the right; the other two are
// right-aligned with their left ends dropped, 12 for the last.
QString columns(const QString& first, const QString& second, const QString& third) {
    return truncate(first, 22).leftJustified(22, QLatin1Char(' ')) +
           truncateLeft(second, kMiddleColumnWidth)
               .rightJustified(kMiddleColumnWidth, QLatin1Char(' ')) +
           truncateLeft(third, 12).rightJustified(12, QLatin1Char(' '));
}

QString clp(double value) {
    // The screens' peso form ("$1.234", "-$1.234") without its currency sign.
    return formatClp(value).remove(QLatin1Char('$'));
}

QString clpCurrency(double value) {
    return QStringLiteral("$") + clp(value);
}

QByteArray rasterCommand(const QImage& source) {
    // RGB32 (opaque) and ARGB32 are read as they are; anything else is converted once, with the
    // colours unpremultiplied so the luminance test sees the real colour.
    const bool direct =
        source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32;
    const QImage image = direct ? source : source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    // Rounded up to whole bytes: a width of 100 gives 13 bytes per row, the last holding 4 pixels
    // in its high bits and zeros below.
    const int bytesPerRow = (width + 7) / 8;
    QByteArray command;
    command.reserve(8 + bytesPerRow * height);
    // After these four fixed bytes come the row length and the height, each as two bytes low
    // first; 13 bytes by 300 rows gives 0D 00 2C 01.
    command.append("\x1d\x76\x30\x00", 4);
    command.append(static_cast<char>(bytesPerRow & 0xFF));
    command.append(static_cast<char>((bytesPerRow >> 8) & 0xFF));
    command.append(static_cast<char>(height & 0xFF));
    command.append(static_cast<char>((height >> 8) & 0xFF));
    const qsizetype dataStart = command.size();
    // The raster area is zero-filled, so the bits past the image width stay blank.
    command.resize(dataStart + static_cast<qsizetype>(bytesPerRow) * height, '\0');
    auto* data = reinterpret_cast<unsigned char*>(command.data() + dataStart);
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        unsigned char* row = data + static_cast<qsizetype>(y) * bytesPerRow;
        for (int x = 0; x < width; x += 8) {
            unsigned char bits = 0;
            const int end = std::min(8, width - x);
            for (int bit = 0; bit < end; ++bit) {
                // The leftmost pixel of each group of eight takes the highest bit.
                if (isDot(pixels[x + bit])) bits |= static_cast<unsigned char>(0x80 >> bit);
            }
            row[x >> 3] = bits;
        }
    }
    return command;
}

QByteArray withDrawerPulse(const QByteArray& job) {
    const QByteArray reset = escpos::initialize();
    QByteArray pulsed;
    pulsed.reserve(job.size() + escpos::drawerPulse().size());
    // The pulse goes right after a leading initialize sequence, or first when the job has none;
    // the rest of the job is unchanged.
    if (job.startsWith(reset)) {
        pulsed.append(reset);
        pulsed.append(escpos::drawerPulse());
        pulsed.append(job.mid(reset.size()));
    } else {
        pulsed.append(escpos::drawerPulse());
        pulsed.append(job);
    }
    return pulsed;
}

void EscPosBuilder::initialize() {
    _bytes.append(escpos::initialize());
}

void EscPosBuilder::left() {
    _bytes.append(escpos::alignLeft());
}

void EscPosBuilder::center() {
    _bytes.append(escpos::alignCenter());
}

void EscPosBuilder::bold(bool on) {
    _bytes.append(on ? escpos::boldOn() : escpos::boldOff());
}

// Each factor is clamped to 1..8 and stored minus one, width in the high four bits; factors 2 and
// 3 give the byte 0x12, and 0 or 9 act as 1 and 8.
void EscPosBuilder::characterSize(int widthFactor, int heightFactor) {
    const int width = std::clamp(widthFactor, 1, 8) - 1;
    const int height = std::clamp(heightFactor, 1, 8) - 1;
    _bytes.append("\x1d\x21", 2);
    _bytes.append(static_cast<char>((width << 4) | height));
}

// Also adds blank lines to the preview, which text() cannot do because it skips blank values.
void EscPosBuilder::feed(int lines) {
    for (int i = 0; i < lines; ++i) {
        _bytes.append('\n');
        _preview.append(QLatin1Char('\n'));
    }
}

void EscPosBuilder::text(const QString& value) {
    // Blank or all-whitespace values add nothing to either buffer.
    if (value.trimmed().isEmpty()) return;
    for (const QString& line : wrap(plain(value), kLineWidth)) {
        _bytes.append(printerBytes(line));
        _bytes.append('\n');
        _preview.append(line);
        _preview.append(QLatin1Char('\n'));
    }
}

void EscPosBuilder::keyValue(const QString& label, const QString& value) {
    // Labels take 17 columns plus " : ", so the value gets kLineWidth minus 20 columns and its
    // continuation lines are indented by 20 spaces to start under it.
    const QString key = truncate(plain(label).toUpper(), 17).leftJustified(17, QLatin1Char(' ')) +
                        QStringLiteral(" : ");
    const int valueWidth = std::max(1, kLineWidth - static_cast<int>(key.size()));
    const QStringList lines = wrap(plain(value).trimmed(), valueWidth);
    const QString indent(key.size(), QLatin1Char(' '));
    for (qsizetype i = 0; i < lines.size(); ++i) text((i == 0 ? key : indent) + lines.at(i));
}

void EscPosBuilder::keyValueLine(const QString& line) {
    // Only the first colon splits, so "Hora: 12:30" gives the label "Hora" and the value "12:30"
    // after trimming.
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        text(line);
        return;
    }
    keyValue(line.left(colon), line.mid(colon + 1));
}

void EscPosBuilder::paymentLine(const QString& label, const QString& value) {
    const QString shownValue = plain(value).trimmed();
    // The value is never cut; the label gets what is left, at least one column.
    const int labelWidth = std::max(1, kLineWidth - static_cast<int>(shownValue.size()));
    const QString shownLabel = truncate(plain(label).toUpper() + QLatin1Char(':'), labelWidth)
                                   .leftJustified(labelWidth, QLatin1Char(' '));
    text(shownLabel + shownValue);
}

void EscPosBuilder::amount(const QString& label, double value) {
    const QString amountText = clp(value);
    const int n = static_cast<int>(amountText.size());
    // The label is cut one column short of its padding, so at least one space separates it from
    // the amount; with an amount of "12.345" it keeps at most kLineWidth - 7 characters.
    const QString shownLabel = truncate(plain(label), std::max(1, kLineWidth - 1 - n))
                                   .leftJustified(kLineWidth - n, QLatin1Char(' '));
    text(shownLabel + amountText);
}

void EscPosBuilder::rule() {
    text(QString(kLineWidth, QLatin1Char('-')));
}

void EscPosBuilder::raster(const QImage& image, const QStringList& previewLines) {
    _bytes.append(rasterCommand(image));
    if (previewLines.isEmpty()) {
        // Without preview lines the preview shows only the image size, such as "[RASTER 384x120]".
        _preview.append(QStringLiteral("[RASTER %1x%2]\n").arg(image.width()).arg(image.height()));
        return;
    }
    for (const QString& line : previewLines) {
        _preview.append(plain(line));
        _preview.append(QLatin1Char('\n'));
    }
}

void EscPosBuilder::cut() {
    _bytes.append(escpos::cut());
}

// Trailing newlines and spaces of the last lines are dropped; the byte buffer is left as is.
QString EscPosBuilder::preview() const {
    return trimRight(_preview);
}

}  // namespace tarvo::detail
