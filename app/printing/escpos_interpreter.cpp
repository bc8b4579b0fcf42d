/*
 * Turns a raw ESC/POS byte stream into a picture of the 80 mm paper it would print. Parser walks
 * the bytes once with a forward-only cursor and produces a list of EscPosCommand values, tracking
 * the selected character table so each text run is decoded as the printer would show it. Paper
 * then replays those commands in order, keeping the print state (alignment, bold, character scale)
 * and one pending line of glyphs, and turns them into rows of known height. draw() adds up the row
 * heights and paints the rows top to bottom; escPosPaperPng encodes the result as a grayscale PNG.
 */
#include "printing/escpos_interpreter.h"

#include "platform/code_pages.h"
#include "printing/printing_fonts.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tarvo {

namespace {

using Type = EscPosCommand::Type;

constexpr char kEsc = 0x1B;
constexpr int kMaxRasterWidth = 576;     // the paper's printable dots
constexpr int kMaxRasterHeight = 30000;  // the tallest paper picture drawn
constexpr char kGs = 0x1D;

// Arguments of the commands that are recognised but do not change the picture, so that a job
// written by another program still parses in step.
int escArgumentCount(char command) {
    // Number of argument bytes that follow ESC and the command byte, so the parser can skip the
    // command whole: ESC - n takes 3 bytes and ESC $ nL nH takes 4. An unknown command gives 0,
    // and only ESC and the command byte are consumed.
    switch (command) {
        case '-':
        case '3':
        case 'M':
        case 'G':
        case 'V':
        case '{':
        case 'R':
        case 'U':
        case ' ':
        case 'c':
        case 'r':
            return 1;
        case '$':
        case '\\':
            return 2;
        default:
            return 0;
    }
}

// The GS counterpart: GS L and GS W carry nL nH (2 bytes), while the others listed carry one.
int gsArgumentCount(char command) {
    switch (command) {
        case 'B':
        case 'H':
        case 'h':
        case 'w':
        case 'f':
        case 'b':
            return 1;
        case 'L':
        case 'W':
            return 2;
        default:
            return 0;
    }
}

// Text shown for unrecognised commands: for example the bytes 1b 70 become "1B 70".
QString hexBytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Printed text as the selected character table shows it: 0 (PC437, the power-on table), 2
// (PC850) and 19 (PC858, PC850 with the euro sign) are known; the upper half of any other table
// shows as U+FFFD rather than as characters the paper would not carry.
QString decodeText(const QByteArray& bytes, int table) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            text.append(QChar(value));
        } else if (table == 0) {
            text.append(QChar(codepage::toUnicode(codepage::Table::cp437, value)));
        } else if (table == 19 && value == 0xD5) {
            text.append(QChar(0x20AC));
        } else if (table == 2 || table == 19) {
            text.append(QChar(codepage::toUnicode(codepage::Table::cp850, value)));
        } else {
            text.append(QChar(QChar::ReplacementCharacter));
        }
    }
    return text;
}

// Each step consumes at least one byte (text runs, single control bytes, truncated commands, and
// raster commands of at least 8 bytes), so run() always ends. Parser holds only a reference to the
// bytes, so it must not outlive them.
class Parser {
public:
    Parser(const QByteArray& bytes, RasterPictures pictures) : _bytes(bytes), _pictures(pictures) {}

    std::vector<EscPosCommand> run() {
        while (_at < _bytes.size()) step();
        return std::move(_commands);
    }

private:
    int byteAt(qsizetype index) const { return static_cast<unsigned char>(_bytes.at(index)); }
    qsizetype left() const { return _bytes.size() - _at; }

    // Takes the raw slice at the cursor before advancing it; an "other" command with no text of
    // its own gets the hex of its bytes.
    void add(Type type, qsizetype length, int value = 0, QString text = {}) {
        EscPosCommand command;
        command.type = type;
        command.value = value;
        command.raw = _bytes.mid(_at, length);
        command.text = type == Type::other && text.isEmpty() ? hexBytes(command.raw) : text;
        _at += length;
        _commands.push_back(std::move(command));
    }

    // A command cut short by the end of the stream is kept as "other".
    bool need(qsizetype length) {
        if (left() >= length) return true;
        // Consumes everything left in the stream, so the run loop stops right after this entry.
        add(Type::other, left(), 0, QStringLiteral("incompleto: ") + hexBytes(_bytes.mid(_at)));
        return false;
    }

    // Every byte from 0x20 up, the upper half included, joins the same text run, so a line of text
    // between control bytes becomes one command decoded with the table in force.
    void step() {
        const char byte = _bytes.at(_at);
        if (byte == '\n') return add(Type::lineFeed, 1);
        if (byte == kEsc) return escape();
        if (byte == kGs) return groupSeparator();
        if (static_cast<unsigned char>(byte) < 0x20) return add(Type::other, 1);
        qsizetype end = _at;
        while (end < _bytes.size() && static_cast<unsigned char>(_bytes.at(end)) >= 0x20) ++end;
        add(Type::text, end - _at, 0, decodeText(_bytes.mid(_at, end - _at), _table));
    }

    void escape() {
        if (!need(2)) return;
        const char command = _bytes.at(_at + 1);
        if (command == '@') {
            // ESC @ returns to table 0, the power-on table; the voucher's ESC @ ESC t 2 selects
            // table 2 again right after.
            _table = 0;
            return add(Type::initialize, 2);
        }
        if (command == 'p') {
            if (!need(5)) return;
            // The pin is given as 0/1 or as the digits "0"/"1".
            const int pin = byteAt(_at + 2);
            // Byte 0x00 and the digit "0" (0x30) both give pin 0, and 0x01 or "1" give pin 1.
            return add(Type::drawerPulse, 5, pin >= '0' ? pin - '0' : pin);
        }
        Type type = Type::other;
        switch (command) {
            case 't':
                type = Type::codeTable;
                break;
            case 'a':
                type = Type::align;
                break;
            case 'E':
                type = Type::bold;
                break;
            case '!':
                type = Type::printMode;
                break;
            case 'd':
                type = Type::feedLines;
                break;
            case 'J':
                type = Type::feedDots;
                break;
            default:
                break;
        }
        if (type == Type::other) {
            const int arguments = escArgumentCount(command);
            if (!need(2 + arguments)) return;
            return add(Type::other, 2 + arguments);
        }
        if (!need(3)) return;
        int value = byteAt(_at + 2);
        // The same digit rule as the drawer pin: "1" (0x31) and 0x01 both mean centred.
        if (type == Type::align) value = value >= '0' ? value - '0' : value;
        // Only the lowest bit counts, so ESC E 3 turns bold on and ESC E 2 turns it off.
        if (type == Type::bold) value &= 1;
        // Later text runs are decoded with this table, so the order of ESC t and text matters.
        if (type == Type::codeTable) _table = value;
        add(type, 3, value);
    }

    void groupSeparator() {
        if (!need(2)) return;
        const char command = _bytes.at(_at + 1);
        if (command == '!') {
            if (!need(3)) return;
            return add(Type::characterSize, 3, byteAt(_at + 2));
        }
        if (command == 'V') {
            if (!need(3)) return;
            const int mode = byteAt(_at + 2);
            // Modes 65 and 66 carry an extra feed byte: the builder's 1D 56 42 00 is mode 66 and 4
            // bytes long, while 1D 56 00 is 3 bytes.
            const qsizetype length = mode == 65 || mode == 66 ? 4 : 3;
            if (!need(length)) return;
            return add(Type::cut, length, mode);
        }
        // GS v followed by anything other than "0" falls through to the generic path with no
        // arguments.
        if (command == 'v' && left() >= 3 && _bytes.at(_at + 2) == '0') return raster();
        const int arguments = gsArgumentCount(command);
        if (!need(2 + arguments)) return;
        add(Type::other, 2 + arguments);
    }

    void raster() {
        if (!need(8)) return;
        const int mode = byteAt(_at + 3);
        // Header GS v 0 m xL xH yL yH: xL=72, xH=0 gives 72 bytes per row (576 dots), and yL=100
        // gives 100 rows, so wanted is 8 + 7200 bytes.
        const int bytesPerRow = byteAt(_at + 4) + 256 * byteAt(_at + 5);
        const int height = byteAt(_at + 6) + 256 * byteAt(_at + 7);
        const qsizetype wanted = 8 + static_cast<qsizetype>(bytesPerRow) * height;
        // A stream that ends early yields a shorter command marked truncated instead of running
        // past the end.
        const qsizetype length = std::min(wanted, left());

        EscPosCommand command;
        command.type = Type::raster;
        command.value = mode;
        command.raw = _bytes.mid(_at, length);
        command.truncated = length < wanted;
        // A printer drops what lies beyond its 576 dots, and no paper picture is taller than
        // kMaxRasterDots: only that part is drawn, whatever size the header claims. The data is
        // still read in full so the stream stays in step.
        const int width = std::min(bytesPerRow * 8, kMaxRasterWidth);
        const int shownHeight = std::min(height, kMaxRasterHeight);
        // For example, 80 bytes per row claims 640 dots, which are shown as 576 and reported in
        // the command text.
        command.clipped = width < bytesPerRow * 8 || shownHeight < height;
        if (command.clipped) {
            command.text = QStringLiteral("imagen de %1x%2 puntos recortada a %3x%4")
                               .arg(bytesPerRow * 8)
                               .arg(height)
                               .arg(width)
                               .arg(shownHeight);
        }
        // Pictures are skipped when only the command list is wanted; a zero width or height leaves
        // the image null, and Paper then adds no row for it.
        if (width > 0 && shownHeight > 0 && _pictures == RasterPictures::draw) {
            QImage image(width, shownHeight, QImage::Format_Grayscale8);
            if (image.isNull()) {
                throw PrinterBackendError(
                    QStringLiteral("No hay memoria para una imagen de %1x%2 puntos.")
                        .arg(width)
                        .arg(shownHeight));
            }
            image.fill(255);
            const qsizetype shownBytes = 8 + static_cast<qsizetype>(bytesPerRow) * shownHeight;
            // Only data bytes that are present and belong to the shown rows are read; rows beyond
            // the height cap are never touched.
            for (qsizetype offset = 8; offset < std::min(length, shownBytes); ++offset) {
                const int bits = byteAt(_at + offset);
                if (bits == 0) continue;
                const qsizetype index = offset - 8;
                // With 72 bytes per row, data index 150 lands on row 2, byte 6, which covers dots
                // 48 to 55.
                const int y = static_cast<int>(index / bytesPerRow);
                const int xByte = static_cast<int>(index % bytesPerRow);
                // Bytes of columns beyond the clipped width are skipped so no dot is written past
                // the image edge.
                if (xByte * 8 >= width) continue;
                uchar* row = image.scanLine(y);
                for (int bit = 0; bit < 8; ++bit) {
                    // The most significant bit is the leftmost dot; a set bit turns the white
                    // (255) pixel black (0).
                    if (bits & (0x80 >> bit)) row[xByte * 8 + bit] = 0;
                }
            }
            command.image = image;
        }
        // The cursor moves past the whole data block, clipped part included, so the next command
        // starts where the printer would read it.
        _at += length;
        _commands.push_back(std::move(command));
    }

    const QByteArray& _bytes;
    const RasterPictures _pictures;
    qsizetype _at = 0;
    int _table = 0;  // the character table text is printed in (ESC t), reset by ESC @
    std::vector<EscPosCommand> _commands;
};

// ---- Paper -----------------------------------------------------------------------------------

constexpr int kPaperDots = 576;
// A 12-dot cell gives 48 columns of 576 dots at scale 1; kMargin is the white border on each side
// of the picture and above and below it.
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 24;
constexpr int kLineGap = 6;
constexpr int kMargin = 24;
constexpr int kMaxPaperHeight = 30000;

// One character on the pending line, with its x offset in dots and the style in force when it was
// added.
struct Glyph {
    QChar character;
    int x = 0;
    bool bold = false;
    int widthScale = 1;
    int heightScale = 1;
};

// One horizontal band of paper; space rows draw nothing and only advance y by their height.
struct Row {
    enum class Kind { text, image, space, cut, note } kind = Kind::space;
    int height = 0;
    int offset = 0;  // horizontal start of the text or image inside the printable width
    std::vector<Glyph> glyphs;
    QImage image;
};

class Paper {
public:
    // Commands that move the paper down flush the pending line first, so text already sent stays
    // above them.
    void apply(const EscPosCommand& command) {
        switch (command.type) {
            case Type::initialize:
                flushIfPending();
                _align = 0;
                _bold = false;
                _widthScale = _heightScale = 1;
                break;
            case Type::align:
                _align = std::clamp(command.value, 0, 2);
                break;
            case Type::bold:
                _bold = command.value != 0;
                break;
            case Type::printMode:
                // ESC ! bits: 0x08 bold, 0x10 double height, 0x20 double width; 0x38 gives bold
                // text at 2x2.
                _bold = command.value & 0x08;
                _heightScale = command.value & 0x10 ? 2 : 1;
                _widthScale = command.value & 0x20 ? 2 : 1;
                break;
            case Type::characterSize:
                // The high nibble is the width and the low nibble the height, each plus one: 0x11
                // gives 2x2 and 0x00 gives 1x1.
                _widthScale = std::clamp(((command.value >> 4) & 0x07) + 1, 1, 8);
                _heightScale = std::clamp((command.value & 0x07) + 1, 1, 8);
                break;
            case Type::lineFeed:
                // A line feed with nothing pending still adds a blank text row, so empty lines
                // keep their height.
                flushLine();
                break;
            case Type::feedLines:
                flushIfPending();
                // ESC d n adds n blank rows of 30 dots each, the height of one normal text line.
                for (int i = 0; i < command.value; ++i) space(kCellHeight + kLineGap);
                break;
            case Type::feedDots:
                flushIfPending();
                space(command.value);
                break;
            case Type::text:
                addText(command.text);
                break;
            case Type::raster:
                flushIfPending();
                if (!command.image.isNull()) {
                    Row row;
                    row.kind = Row::Kind::image;
                    row.image = command.image;
                    row.height = command.image.height();
                    // Images follow the current alignment, centred within the 576 dots when ESC a
                    // 1 is in force.
                    row.offset = alignedOffset(command.image.width(), _align);
                    push(std::move(row));
                }
                break;
            case Type::cut: {
                flushIfPending();
                Row row;
                row.kind = Row::Kind::cut;
                row.height = kCellHeight + kLineGap;
                push(std::move(row));
                break;
            }
            case Type::drawerPulse: {
                // Nothing reaches the paper; the marker shows where the drawer opened.
                flushIfPending();
                Row row;
                row.kind = Row::Kind::note;
                row.height = kCellHeight + kLineGap;
                push(std::move(row));
                break;
            }
            case Type::codeTable:
            case Type::other:
                break;
        }
    }

    // Rows past the height cap are cut off: the paper is at most kMaxPaperHeight tall, and
    // painting stops at the first row that starts below it.
    QImage draw() {
        flushIfPending();
        int height = 2 * kMargin;
        for (const Row& row : _rows) height += row.height;
        height = std::min(height, kMaxPaperHeight);

        QImage paper(kPaperDots + 2 * kMargin, height, QImage::Format_RGB32);
        if (paper.isNull()) {
            throw PrinterBackendError(
                QStringLiteral("No hay memoria para un papel de %1x%2 puntos.")
                    .arg(paper.width())
                    .arg(height));
        }
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const QFont regular = printingFont(PrintingFace::mono, 20);
        const QFont bold = printingFont(PrintingFace::monoBold, 20);
        const QFontMetricsF metrics(regular);
        // Centres the font's ascent plus descent in the 24-dot cell: an ascent of 16 and a descent
        // of 4 give a baseline at 18.
        const double baseline =
            (kCellHeight - (metrics.ascent() + metrics.descent())) / 2.0 + metrics.ascent();

        int y = kMargin;
        for (const Row& row : _rows) {
            if (y >= height) break;
            switch (row.kind) {
                case Row::Kind::text:
                    for (const Glyph& glyph : row.glyphs) {
                        painter.save();
                        // Glyphs in a row share one bottom edge: in a 54-dot row with a
                        // double-height glyph, a normal glyph's top is y + 54 - 6 - 24 = y + 24.
                        const int glyphTop =
                            y + row.height - kLineGap - kCellHeight * glyph.heightScale;
                        painter.translate(kMargin + row.offset + glyph.x, glyphTop);
                        // Scaling after the translation makes the cell grow from its top-left
                        // corner, so a double-width glyph fills its 24-dot slot.
                        painter.scale(glyph.widthScale, glyph.heightScale);
                        painter.setFont(glyph.bold ? bold : regular);
                        painter.setPen(Qt::black);
                        painter.drawText(QPointF(0, baseline), QString(glyph.character));
                        painter.restore();
                    }
                    break;
                case Row::Kind::image:
                    painter.drawImage(kMargin + row.offset, y, row.image);
                    break;
                case Row::Kind::cut: {
                    QPen pen(QColor(120, 120, 120));
                    pen.setWidth(2);
                    pen.setStyle(Qt::DashLine);
                    painter.setPen(pen);
                    const int middle = y + row.height / 2;
                    // The cut line runs across the full picture width, margins included.
                    painter.drawLine(0, middle, paper.width(), middle);
                    break;
                }
                case Row::Kind::note: {
                    painter.setFont(regular);
                    painter.setPen(QColor(120, 120, 120));
                    painter.drawText(QRect(0, y, paper.width(), kCellHeight), Qt::AlignCenter,
                                     drawerOpenedMarker());
                    break;
                }
                case Row::Kind::space:
                    break;
            }
            y += row.height;
        }
        painter.end();
        return paper;
    }

private:
    // Offset of a block inside the 576 dots: 240 dots centred start at 168; a block wider than the
    // paper starts at 0.
    static int alignedOffset(int width, int align) {
        const int free = std::max(0, kPaperDots - width);
        if (align == 1) return free / 2;
        if (align == 2) return free;
        return 0;
    }

    void addText(const QString& text) {
        for (const QChar character : text) {
            const int width = kCellWidth * _widthScale;
            // The line wraps before a glyph would pass 576 dots: after 48 glyphs at scale 1, or 24
            // at double width.
            if (_lineWidth + width > kPaperDots) flushLine();
            // The first glyph fixes the line's alignment, so an ESC a received mid-line only
            // affects the next line.
            if (_line.empty()) _lineAlign = _align;
            _line.push_back(Glyph{character, _lineWidth, _bold, _widthScale, _heightScale});
            _lineWidth += width;
        }
    }

    void flushIfPending() {
        if (!_line.empty()) flushLine();
    }

    void flushLine() {
        Row row;
        row.kind = Row::Kind::text;
        // An empty line takes the current height scale, and a full one takes its tallest glyph:
        // one double-height glyph makes the row 2 * 24 + 6 = 54 dots.
        int scale = _line.empty() ? _heightScale : 1;
        for (const Glyph& glyph : _line) scale = std::max(scale, glyph.heightScale);
        row.height = kCellHeight * scale + kLineGap;
        // A printer justifies a line by the alignment in force when the line began.
        row.offset = alignedOffset(_lineWidth, _line.empty() ? _align : _lineAlign);
        row.glyphs = std::move(_line);
        _line.clear();
        _lineWidth = 0;
        push(std::move(row));
    }

    void space(int height) {
        Row row;
        row.height = height;
        push(std::move(row));
    }

    void push(Row row) { _rows.push_back(std::move(row)); }

    int _align = 0;
    int _lineAlign = 0;
    bool _bold = false;
    int _widthScale = 1;
    int _heightScale = 1;
    std::vector<Glyph> _line;
    int _lineWidth = 0;
    std::vector<Row> _rows;
};

}  // namespace

std::vector<EscPosCommand> parseEscPos(const QByteArray& bytes, RasterPictures pictures) {
    return Parser(bytes, pictures).run();
}

// Commands are applied in order, and style state carries from one to the next.
QImage renderEscPosPaper(const std::vector<EscPosCommand>& commands) {
    Paper paper;
    for (const EscPosCommand& command : commands) paper.apply(command);
    return paper.draw();
}

QImage renderEscPosPaper(const QByteArray& bytes) {
    return renderEscPosPaper(parseEscPos(bytes));
}

QByteArray escPosPaperPng(const QByteArray& bytes) {
    // Encoded as grayscale; a failed PNG encoding throws PrinterBackendError rather than returning
    // empty bytes.
    const QImage paper = renderEscPosPaper(bytes).convertToFormat(QImage::Format_Grayscale8);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!paper.save(&buffer, "PNG"))
        throw PrinterBackendError(QStringLiteral("No se pudo escribir la imagen del papel."));
    return png;
}

}  // namespace tarvo
