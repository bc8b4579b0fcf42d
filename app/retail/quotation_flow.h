#pragma once

// The counter's quotations: the quotation body, recording it on the server and, without a
// connection, queuing it in the till's offline queue with a provisional "COT-OFF-" print. Every
// quotation prints through the till's receipt queue, after whatever documents were queued
// before it.
//
// It belongs to its PosScreenState (a child object) and changes that state only through the
// state's own operations (the submitting flag, the lines of a recorded quotation).

#include "backend/cart_item.h"
#include "backend/catalogue_records.h"
#include "backend/customer_info.h"
#include "backend/sales_records.h"
#include "core/json_value.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace tarvo {

class PosScreenState;

class QuotationFlow : public QObject {
    Q_OBJECT

public:
    explicit QuotationFlow(PosScreenState& state);

    // Records the cart as a quotation for that customer (queued offline without a connection).
    // Never fails: every failure ends as a notice, and the cart stays unless the quotation was
    // recorded or queued. A second call while one is on its way does nothing.
    QCoro::Task<> submitQuotation(QuotationCustomerInfo customer);

    // The body posted to "quotations" and stored in the offline queue.
    Json quotationPayload(const QString& clientUuid,
                          const std::optional<QuotationCustomerInfo>& customer,
                          const std::vector<CartItem>& lines) const;

    // Queues the quotation body, removes its lines from the cart, closes the panel and prints the
    // provisional quotation. Ends the session instead when offline work is no longer allowed.
    // Raises when the offline store cannot be written (nothing was queued then).
    QCoro::Task<> storeOfflineQuotation(QString clientUuid,
                                        std::optional<QuotationCustomerInfo> customer,
                                        std::vector<CartItem> lines);

    // Print jobs on the screen's chain; a failure is a cart notice, the document stays recorded.
    void enqueueQuotationPrint(Quotation quotation);
    void enqueueOfflineQuotationPrint(QString clientUuid, std::vector<CartItem> lines,
                                      VoucherSettings settings);

private:
    PosScreenState& _state;
};

}  // namespace tarvo
