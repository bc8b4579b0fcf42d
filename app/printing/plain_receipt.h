#pragma once

// The plain-receipt payload: any text (offline receipts, the test page) as an ESC/POS job with a
// bold centred heading, emphasised document titles and totals, wrapped at 42 columns.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarvo::detail {

inline constexpr int kPlainReceiptWidth = 42;

// The heading printed on top of every plain receipt.
inline QString plainReceiptHeading() {
    return QStringLiteral("TARVOPOS RESTAURANTE");
}

QByteArray buildEscPosPayload(const QString& text);

// Lines of at most 42 characters are kept as they are (indents included); longer ones are
// wrapped at word boundaries.
QStringList wrappedReceiptLines(const QString& text, int width = kPlainReceiptWidth);

// Trimmed text cut at word boundaries into lines no longer than width; no line for blank text.
QStringList wrapReceiptText(const QString& text, int width);

// Accented vowels and eñe become plain letters, anything beyond Latin-1 or missing from code page
// 850 becomes "?"; the inverted marks stay (and print as code page 850 bytes 0xA8 and 0xAD).
QString plainReceiptText(const QString& text);

}  // namespace tarvo::detail
