#include "printing/plain_receipt.h"

#include "printing/escpos_builder.h"

#include <algorithm>

namespace tarvo::detail {

namespace {

QStringList splitLines(const QString& text) {
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalized.split(QLatin1Char('\n'));
}

void appendLine(QByteArray& bytes, const QString& line) {
    bytes.append(plainReceiptText(line).toLatin1());
    bytes.append('\n');
}

void appendWrapped(QByteArray& bytes, const QString& line) {
    for (const QString& part : wrappedReceiptLines(line)) appendLine(bytes, part);
}

bool startsWithAny(const QString& text, std::initializer_list<const char*> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const char* prefix) { return text.startsWith(QLatin1String(prefix)); });
}

}  // namespace

QString plainReceiptText(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar character : text) {
        switch (character.unicode()) {
            case u'á':
                result.append(u'a');
                break;
            case u'é':
                result.append(u'e');
                break;
            case u'í':
                result.append(u'i');
                break;
            case u'ó':
                result.append(u'o');
                break;
            case u'ú':
                result.append(u'u');
                break;
            case u'ü':
                result.append(u'u');
                break;
            case u'Á':
                result.append(u'A');
                break;
            case u'É':
                result.append(u'E');
                break;
            case u'Í':
                result.append(u'I');
                break;
            case u'Ó':
                result.append(u'O');
                break;
            case u'Ú':
                result.append(u'U');
                break;
            case u'Ü':
                result.append(u'U');
                break;
            case u'ñ':
                result.append(u'n');
                break;
            case u'Ñ':
                result.append(u'N');
                break;
            default:
                result.append(character.unicode() > 0xFF ? QChar(u'?') : character);
        }
    }
    return result;
}

QStringList wrapReceiptText(const QString& text, int width) {
    width = std::max(width, 1);
    QStringList lines;
    QString rest = text.trimmed();
    if (rest.isEmpty()) return lines;
    while (rest.size() > width) {
        qsizetype cut = rest.lastIndexOf(QLatin1Char(' '), width);
        if (cut <= 0) cut = width;
        lines.append(trimRight(rest.left(cut)));
        rest = trimLeft(rest.mid(cut));
    }
    lines.append(rest);
    return lines;
}

QStringList wrappedReceiptLines(const QString& text, int width) {
    QStringList lines;
    for (const QString& line : splitLines(text)) {
        if (line.size() <= width) {
            lines.append(line);
        } else {
            lines.append(wrapReceiptText(line, width));
        }
    }
    return lines;
}

QByteArray buildEscPosPayload(const QString& text) {
    QByteArray bytes = escpos::initialize();
    bytes.append(escpos::alignCenter());
    bytes.append(escpos::boldOn());
    appendLine(bytes, plainReceiptHeading());
    bytes.append(escpos::boldOff());
    bytes.append(escpos::alignLeft());
    appendLine(bytes, QString());

    for (const QString& line : splitLines(text)) {
        const QString upper = line.trimmed().toUpper();
        if (startsWithAny(upper, {"COMPROBANTE", "BOLETA", "FACTURA"}) ||
            upper == QLatin1String("COTIZACION")) {
            bytes.append(escpos::alignCenter());
            bytes.append(escpos::boldOn());
            bytes.append(escpos::doubleSize());
            appendLine(bytes, line.trimmed());
            bytes.append(escpos::normalSize());
            bytes.append(escpos::boldOff());
            bytes.append(escpos::alignLeft());
        } else if (startsWithAny(upper, {"TOTAL", "DIFERENCIA"}) ||
                   upper == QLatin1String("PAGOS")) {
            bytes.append(escpos::boldOn());
            appendWrapped(bytes, line);
            bytes.append(escpos::boldOff());
        } else if (upper.startsWith(QLatin1String("MUCHAS GRACIAS")) ||
                   upper.contains(QLatin1String("TIMBRE ELECTRONICO"))) {
            bytes.append(escpos::alignCenter());
            appendWrapped(bytes, line);
            bytes.append(escpos::alignLeft());
        } else {
            appendWrapped(bytes, line);
        }
    }

    appendLine(bytes, QString());
    bytes.append(escpos::feedFourLines());
    bytes.append(escpos::cut());
    return bytes;
}

}  // namespace tarvo::detail
