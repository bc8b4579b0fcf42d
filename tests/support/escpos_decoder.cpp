/*
 * Renders ESC/POS commands, as parseEscPos returns them, in forms a test can compare. describe
 * turns one command into a mnemonic line such as "ESC a 1". commandList builds on it and merges
 * each text command followed by a line feed into one LINE entry. textLines keeps only the printed
 * text, split at line feeds, and rasters collects the images in stream order.
 */
#include "support/escpos_decoder.h"

namespace tarvo::testing {

namespace {

using Type = EscPosCommand::Type;

QString quoted(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// value is the command's numeric argument. A cut shows raw byte 3 only when the raw bytes run past
// three. The drawer pulse shows raw bytes 3 and 4. A raster shows width x height, adds "
// (incompleto)" when truncated, and adds its text in parentheses when clipped.
QString describe(const EscPosCommand& command) {
    switch (command.type) {
        case Type::initialize:
            return QStringLiteral("ESC @");
        case Type::codeTable:
            return QStringLiteral("ESC t %1").arg(command.value);
        case Type::align:
            return QStringLiteral("ESC a %1").arg(command.value);
        case Type::bold:
            return QStringLiteral("ESC E %1").arg(command.value);
        case Type::printMode:
            return QStringLiteral("ESC ! %1").arg(command.value);
        case Type::characterSize:
            return QStringLiteral("GS ! %1").arg(command.value);
        case Type::feedLines:
            return QStringLiteral("ESC d %1").arg(command.value);
        case Type::feedDots:
            return QStringLiteral("ESC J %1").arg(command.value);
        case Type::lineFeed:
            return QStringLiteral("LF");
        case Type::text:
            return QStringLiteral("TEXT ") + quoted(command.text);
        case Type::raster:
            return QStringLiteral("RASTER %1x%2%3%4")
                .arg(command.image.width())
                .arg(command.image.height())
                .arg(command.truncated ? QStringLiteral(" (incompleto)") : QString())
                .arg(command.clipped ? QStringLiteral(" (") + command.text + QLatin1Char(')')
                                     : QString());
        case Type::cut: {
            const QByteArray& raw = command.raw;
            return raw.size() > 3 ? QStringLiteral("GS V %1 %2")
                                        .arg(command.value)
                                        .arg(static_cast<unsigned char>(raw.at(3)))
                                  : QStringLiteral("GS V %1").arg(command.value);
        }
        case Type::drawerPulse:
            return QStringLiteral("ESC p %1 %2 %3")
                .arg(command.value)
                .arg(static_cast<unsigned char>(command.raw.at(3)))
                .arg(static_cast<unsigned char>(command.raw.at(4)));
        case Type::other:
            return QStringLiteral("OTHER ") + command.text;
    }
    // Reached only for a type value outside the listed cases; it yields an empty line.
    return QString();
}

}  // namespace

DecodedEscPos decodeEscPos(const QByteArray& bytes) {
    return DecodedEscPos{parseEscPos(bytes)};
}

QStringList DecodedEscPos::commandList() const {
    QStringList lines;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const EscPosCommand& command = commands[i];
        // Text and the line feed that ends it read as one printed line.
        if (command.type == Type::text && i + 1 < commands.size() &&
            commands[i + 1].type == Type::lineFeed) {
            lines.append(QStringLiteral("LINE ") + quoted(command.text));
            // Skips the line feed already folded into the LINE entry.
            ++i;
            continue;
        }
        lines.append(describe(command));
    }
    return lines;
}

// Text commands between line feeds are joined, and other commands such as bold or align do not
// break the line. TEXT "a", bold, TEXT "b", LF, LF gives "ab" and "". Trailing text with no line
// feed is still returned, but nothing is added after a final line feed.
QStringList DecodedEscPos::textLines() const {
    QStringList lines;
    QString pending;
    bool hasPending = false;
    for (const EscPosCommand& command : commands) {
        if (command.type == Type::text) {
            pending += command.text;
            hasPending = true;
        } else if (command.type == Type::lineFeed) {
            lines.append(pending);
            pending.clear();
            hasPending = false;
        }
    }
    if (hasPending) lines.append(pending);
    return lines;
}

std::vector<QImage> DecodedEscPos::rasters() const {
    std::vector<QImage> images;
    for (const EscPosCommand& command : commands) {
        if (command.type == Type::raster) images.push_back(command.image);
    }
    return images;
}

}  // namespace tarvo::testing
