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
    // Each free-sale line has its own id (minus the time in microseconds). Two lines made within
    // the same microsecond (or a clock set back) would share one, and the quantity buttons of
    // one would act on the other: the id moves down until no line holds it.
    Product product = Product::freeSale(name, price, _till.clock());
    while (std::any_of(_cart.begin(), _cart.end(),
                       [&](const CartItem& line) { return line.product.id == product.id; }))
        --product.id;
    _cart.push_back(CartItem{std::move(product), 1});
    afterCartChange();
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
