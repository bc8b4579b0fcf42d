#pragma once

// RestaurantTableOperations: the operations on a whole open table of the tables screen. "Mover"
// takes its order to a free table, "Juntar" joins it with another open table, "Liberar" frees it
// without a sale, with a reason and a decision about the stock. The choices are asked through
// RestaurantTableDialogs (the screen shows real dialogs, tests answer directly); the requests run
// through the tables state's single action slot, so they never overlap another table action.
// Each acts only on the order the waiter saw when tapping the button (TableOrderGuard): another
// till may have paid it and opened the table for new guests while the dialog was open.

#include "backend/catalogue_records.h"
#include "backend/restaurant_records.h"
#include "backend/table_cancel.h"
#include "restaurant/table_order_guard.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace tarvo {

class RestaurantTablesState;

class RestaurantTableDialogs {
public:
    virtual ~RestaurantTableDialogs() = default;

    // The table chosen among `candidates` (shown in the given order), or none when closed.
    virtual QCoro::Task<std::optional<RestaurantTable>> chooseTable(
        std::vector<RestaurantTable> candidates, QString title) = 0;
    // How to free `table`, or none when the waiter goes back.
    virtual QCoro::Task<std::optional<CancelTableRequest>> cancelTable(RestaurantTable table) = 0;
    // Whether to add `product` although the table would then hold `quantity` of it, more than
    // the catalogue's stock. The sale is never blocked: without a dialog that asks, it goes on.
    virtual QCoro::Task<bool> confirmOverStock(Product product, double quantity);
};

class RestaurantTableOperations : public QObject {
    Q_OBJECT

public:
    // A child of `state`.
    explicit RestaurantTableOperations(RestaurantTablesState& state);

    // The dialogs may be replaced or cleared (null) at any time, also while one is open.
    void setDialogs(RestaurantTableDialogs* dialogs) { _dialogs = dialogs; }
    RestaurantTableDialogs* dialogs() const { return _dialogs; }

    QCoro::Task<> moveTable();
    QCoro::Task<> mergeTable();
    QCoro::Task<> cancelTable();

    void startMoveTable();
    void startMergeTable();
    void startCancelTable();

    // Free tables other than `table`, in list order (targets of a move).
    std::vector<RestaurantTable> moveCandidates(const RestaurantTable& table) const;
    // Occupied tables other than `table`, in list order (targets of a merge).
    std::vector<RestaurantTable> mergeCandidates(const RestaurantTable& table) const;

private:
    QCoro::Task<std::optional<RestaurantTable>> chooseTable(std::vector<RestaurantTable> candidates,
                                                            QString title);
    QCoro::Task<> moveAction(ShownTable shown, std::int64_t targetId, QString targetName);
    QCoro::Task<> mergeAction(ShownTable shown, std::int64_t targetId, QString targetName);
    QCoro::Task<> cancelAction(ShownTable shown, CancelTableRequest request);

    RestaurantTablesState& _state;
    RestaurantTableDialogs* _dialogs = nullptr;
};

}  // namespace tarvo
