#pragma once

// What a kitchen ticket (comanda) holds and how it is printed. A ticket carries the dishes this
// till added or raised since its last ticket for the order, and, in a block "ANULAR", those it
// lowered or deleted, so the kitchen stops cooking them (the journal of kitchen_journal.h says
// which).

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

namespace tarvo {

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
