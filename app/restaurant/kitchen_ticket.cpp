/*
 * Formats kitchen quantities and renders a kitchen ticket into ESC/POS bytes together with a
 * preview. The heading is centred and bold, with the table name at double size, followed by the
 * time and the attending user. Added lines come next, then an "ANULAR" block for cancelled lines,
 * and the ticket ends with a rule, a feed and a cut. Quantity lines print at double height.
 */
#include "restaurant/kitchen_ticket.h"

#include "printing/escpos_builder.h"

#include <cmath>

namespace tarvo {

namespace {

// Quantities are compared at the gram: weights come back from the server with three decimals.
constexpr double kQuantityEpsilon = 0.0005;

// The heading prints at double width: 24 columns.
constexpr int kLargeWidth = detail::kLineWidth / 2;

void largeLines(detail::EscPosBuilder& builder, const QString& text) {
    // Wrapping uses the double-size width because each enlarged character takes two columns.
    for (const QString& line : detail::wrap(detail::plain(text), kLargeWidth)) builder.text(line);
}

void ticketLines(detail::EscPosBuilder& builder, const std::vector<KitchenTicketLine>& lines) {
    // Double height only; the size is reset afterwards so the next text prints at normal size.
    builder.characterSize(1, 2);
    for (const KitchenTicketLine& line : lines) {
        builder.text(kitchenQuantityText(line.quantity, line.weighted) + QStringLiteral(" x ") +
                     line.name);
    }
    builder.characterSize(1, 1);
}

}  // namespace

QString kitchenQuantityText(double quantity, bool weighted) {
    // Examples: weighted 0.5 gives "0.500 kg", 2.0002 gives "2", and 1.25 gives "1.250", which is
    // trimmed to "1.25".
    if (weighted) return QString::number(quantity, 'f', 3) + QStringLiteral(" kg");
    const double whole = std::round(quantity);
    if (std::abs(quantity - whole) < kQuantityEpsilon) return QString::number(whole, 'f', 0);
    QString text = QString::number(quantity, 'f', 3);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    return text;
}

RenderedKitchenTicket renderKitchenTicket(const KitchenTicket& ticket,
                                          const KitchenTicketHeading& heading) {
    detail::EscPosBuilder builder;
    builder.initialize();
    builder.center();
    builder.bold(true);
    builder.text(QStringLiteral("COMANDA"));
    builder.characterSize(2, 2);
    largeLines(builder, heading.tableName);
    builder.characterSize(1, 1);
    builder.bold(false);
    builder.text(QStringLiteral("Hora: ") +
                 heading.time.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    if (!heading.userName.trimmed().isEmpty())
        builder.text(QStringLiteral("Atiende: ") + heading.userName.trimmed());
    builder.left();
    builder.rule();

    // With both lists empty the ticket still carries the heading, a rule and the cut.
    if (!ticket.added.empty()) {
        builder.bold(true);
        ticketLines(builder, ticket.added);
        builder.bold(false);
    }
    if (!ticket.cancelled.empty()) {
        // The separating rule appears only when both sections print.
        if (!ticket.added.empty()) builder.rule();
        builder.center();
        builder.bold(true);
        builder.characterSize(2, 2);
        builder.text(QStringLiteral("ANULAR"));
        builder.characterSize(1, 1);
        builder.left();
        ticketLines(builder, ticket.cancelled);
        builder.bold(false);
    }
    builder.rule();
    builder.feed(3);
    builder.cut();
    return RenderedKitchenTicket{builder.bytes(), builder.preview()};
}

}  // namespace tarvo
