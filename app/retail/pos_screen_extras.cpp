// The counter's ways into the cart besides a tapped product: a free-sale line and a code read by
// the camera.

#include "backend/api_exception.h"
#include "platform/clock.h"
#include "retail/pos_screen_state.h"
#include "retail/retail_log.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace tarvo {

void PosScreenState::addFreeSale(const QString& name, double price) {
    // Always a line of its own (addProduct never merges free-sale lines and gives each its own
    // id), and like a product it closes an open panel: the panel then never shows an old total.
    addProduct(Product::freeSale(name, price, _till.clock()));
}

QCoro::Task<> PosScreenState::openScannedCode(QString code) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) co_return;
    if (offline()) {
        if (const std::optional<Product> found = findLocalProductByBarcode(trimmed)) {
            addProduct(*found);
        } else {
            showMessage(QStringLiteral("No se encontro el codigo ") + trimmed +
                        QStringLiteral(" en el catalogo local."));
        }
        co_return;
    }
    QPointer<PosScreenState> self(this);
    const TarvoApi api = _till.api();
    const double taxRate = settings().taxRate;
    QString failure;
    try {
        auto lookup = api.findProductByBarcode(trimmed, taxRate);
        const Product product = co_await std::move(lookup);
        if (!self) co_return;
        addProduct(product);
        co_return;
    } catch (const ApiException& error) {
        // A rejected session is shown like any other answer: the scanner never logs out.
        failure = error.message();
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "scanned code lookup failed:" << error.what();
        failure = QStringLiteral("No se pudo buscar el codigo ") + trimmed + QStringLiteral(".");
    } catch (...) {
        failure = QStringLiteral("No se pudo buscar el codigo ") + trimmed + QStringLiteral(".");
    }
    if (!self) co_return;
    showMessage(failure);
}

}  // namespace tarvo
