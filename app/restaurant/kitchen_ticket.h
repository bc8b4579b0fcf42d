#pragma once

// What a kitchen ticket (comanda) holds and how it is printed. A table's ticket carries the lines
// added or raised since its last ticket, and, in a block "ANULAR", the lines lowered or deleted,
// so the kitchen stops cooking them. The difference is taken line by line (the server's line id)
// between what was sent and the order the server holds now.

#include "backend/restaurant_records.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace tarvo {

// One line as the kitchen last heard of it.
struct SentKitchenLine {
    std::int64_t itemId = 0;
    QString name;
    double quantity = 0;
    bool weighted = false;

    bool operator==(const SentKitchenLine&) const = default;
};

// One printed line: how much to cook (or to stop cooking) of what.
struct KitchenTicketLine {
    QString name;
    double quantity = 0;
    bool weighted = false;

    bool operator==(const KitchenTicketLine&) const = default;
};

struct KitchenTicket {
    std::vector<KitchenTicketLine> added;
    std::vector<KitchenTicketLine> cancelled;

    bool empty() const { return added.empty() && cancelled.empty(); }
};

// The order's lines the kitchen may hear of: those the server has confirmed. An estimated line
// (shown before the server answers an add) has no id of its own yet.
std::vector<SentKitchenLine> confirmedKitchenLines(const std::vector<TableOrderItem>& items);

// New and raised lines (only the difference) in the order's order, then lowered and deleted
// lines in the order they were sent.
KitchenTicket kitchenTicketDiff(const std::vector<SentKitchenLine>& sent,
                                const std::vector<SentKitchenLine>& current);

// "2", "1.5" (a free item in parts), "0.350 kg" for a weighted line.
QString kitchenQuantityText(double quantity, bool weighted);

struct KitchenTicketHeading {
    QString tableName;
    QDateTime time;
    QString userName;
};

struct RenderedKitchenTicket {
    QByteArray bytes;
    QString preview;
};

// The ESC/POS ticket: the table's name large, the time and the waiter, one double-height line
// "cantidad x nombre" per line, the "ANULAR" block when there is one, and a cut.
RenderedKitchenTicket renderKitchenTicket(const KitchenTicket& ticket,
                                          const KitchenTicketHeading& heading);

}  // namespace tarvo
