/*
 * Builds the bar's label and button and keeps them in step with the tables state and the ticket
 * sender. Both changed signals, and every show, call sync. sync hides the bar while the sender is
 * unavailable; otherwise it picks the summary for the selected table and asks the sender whether
 * the button may be pressed. A click goes straight to the sender's sendSelected.
 */
#include "restaurant/kitchen_send_bar.h"

#include "restaurant/kitchen_ticket_sender.h"
#include "restaurant/restaurant_tables_state.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tarvo {

KitchenSendBar::KitchenSendBar(RestaurantTablesState& state, KitchenTicketSender& sender,
                               QWidget* parent)
    : QFrame(parent), _state(state), _sender(sender) {
    setObjectName(QStringLiteral("kitchenSendBar"));
    _summary = new QLabel(this);
    _summary->setObjectName(QStringLiteral("kitchenPendingSummary"));
    _summary->setFont(ui::appFont(14, QFont::Medium));
    _summary->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    _send = new QPushButton(ui::icon(QStringLiteral("printer"), Qt::white),
                            QStringLiteral("Enviar a cocina"), this);
    _send->setObjectName(QStringLiteral("sendToKitchenButton"));
    _send->setMinimumHeight(48);
    _send->setCursor(Qt::PointingHandCursor);
    ui::setButtonKind(_send, ui::ButtonKind::filled);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(_summary, 1);
    row->addWidget(_send);

    // The bar does not track the send itself. It reflects its progress only through the sender's
    // changed signal.
    connect(_send, &QPushButton::clicked, &_sender, &KitchenTicketSender::sendSelected);
    connect(&_state, &RestaurantTablesState::changed, this, &KitchenSendBar::sync);
    connect(&_sender, &KitchenTicketSender::changed, this, &KitchenSendBar::sync);
    sync();
}

void KitchenSendBar::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    sync();
}

void KitchenSendBar::sync() {
    const bool available = _sender.available();
    // Shown and hidden through the property only, so showEvent does not loop back here.
    if (isHidden() == available) setVisible(available);
    if (!available) return;
    // With no table selected, the pending ticket is empty and the summary reads "Cocina al dia.".
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    const KitchenTicket pending = table ? _sender.pendingFor(*table) : KitchenTicket{};
    QString text;
    // A ticket on its way is reported before any pending count.
    if (table && _sender.sending(table->id)) {
        text = QStringLiteral("Enviando comanda...");
    } else if (pending.empty()) {
        text = QStringLiteral("Cocina al dia.");
    } else {
        QStringList parts;
        // The counts are ticket lines, one per netted dish, rather than journal entries.
        if (!pending.added.empty())
            parts.append(QStringLiteral("Nuevas: %1").arg(pending.added.size()));
        if (!pending.cancelled.empty())
            parts.append(QStringLiteral("Anular: %1").arg(pending.cancelled.size()));
        text = parts.join(QStringLiteral("  \u00b7  "));
    }
    _summary->setText(text);
    // Enabling is decided by the sender alone, separately from the text shown.
    _send->setEnabled(_sender.canSendSelected());
}

}  // namespace tarvo
