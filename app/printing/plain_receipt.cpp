/*
 * Turns free text into one ESC/POS job. A bold centred heading comes first. Each line is then
 * sorted by its trimmed upper-case start: titles are drawn double size and centred, totals bold,
 * and closing lines centred. Every line becomes printer bytes ended by LF, and the job ends with a
 * feed and a cut.
 */
#include "printing/plain_receipt.h"

#include "printing/escpos_builder.h"

#include <algorithm>

namespace tarvo::detail {

namespace {

QStringList splitLines(const QString& text) {
    QString normalized = text;
    // CRLF is replaced before lone CR so it gives one line break, not two.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalized.split(QLatin1Char('\n'));
}

void appendLine(QByteArray& bytes, const QString& line) {
    bytes.append(printerBytes(plainReceiptText(line)));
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
    return plainText(text, InvertedMarks::keep);
}

QStringList wrapReceiptText(const QString& text, int width) {
    return wrapTrimmed(text, width);
}

QStringList wrappedReceiptLines(const QString& text, int width) {
    QStringList lines;
    for (const QString& line : splitLines(text)) {
        // Lines that fit are kept verbatim with their indents; only longer ones go through
        // wrapReceiptText, which trims, so a 50-character indented line loses its indent.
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
        // Matching uses the trimmed upper-case text, so "  boleta electronica" is a title, while
        // "Cotizacion" is one only as the whole line.
        const QString upper = line.trimmed().toUpper();
        if (startsWithAny(upper, {"COMPROBANTE", "BOLETA", "FACTURA"}) ||
            upper == QLatin1String("COTIZACION")) {
            bytes.append(escpos::alignCenter());
            bytes.append(escpos::boldOn());
            bytes.append(escpos::doubleSize());
            // The title is written trimmed and unwrapped; the attributes are then undone in
            // reverse order, so the next line starts normal and left-aligned.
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

    // One blank line, then the four-line feed, then the cut.
    appendLine(bytes, QString());
    bytes.append(escpos::feedFourLines());
    bytes.append(escpos::cut());
    return bytes;
}

}  // namespace tarvo::detail
