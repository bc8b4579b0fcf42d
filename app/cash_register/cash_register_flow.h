#pragma once

// Opening and closing the cash register from a working screen. The screen state owns one flow and
// implements CashRegisterHost; the view implements CashRegisterDialogs and hands it over with
// setDialogs. The register's state lives in the till, so both screens show and use the same
// one; the flow keeps the busy flag that disables the account menu's cash-register entry and
// gives that entry its label.
//
// An opening or closing whose outcome is unknown is kept with the account (it outlives a logout
// or a restart) and sent again with its own UUID: an opening by the next opening dialog, a
// closing by the next closing flow, before anything else when the register it closed is no
// longer the open one, so its report still prints and the register is never closed twice.

#include "backend/client_uuid_attempt.h"
#include "backend/tarvo_api.h"
#include "cash_register/cash_register_host.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarvo {

class Till;

// The account menu's cash-register entry.
struct CashRegisterMenuEntry {
    QString label;      // "Abrir caja", "Cerrar caja" or "Procesando caja..."
    bool enabled;       // false while a flow runs
    bool registerOpen;  // the known session is open (the open-register icon)
};

class CashRegisterFlow : public QObject {
    Q_OBJECT

public:
    // The host is the screen state that owns this flow; the till outlives both.
    CashRegisterFlow(CashRegisterHost& host, Till& till, QObject* parent = nullptr);

    // The view's dialogs; without them every dialog counts as left by the user.
    void setDialogs(CashRegisterDialogs* dialogs) { _dialogs = dialogs; }

    // An opening or closing runs (the screens' _cashRegisterBusy).
    bool busy() const { return _cashRegisterBusy; }
    CashRegisterMenuEntry menuEntry() const;

    // The menu entry: closing when the known session is open, opening otherwise. Like the two
    // flows below it does nothing while a flow runs, never fails, and may be started without
    // waiting.
    QCoro::Task<> openCashRegisterMenu();
    QCoro::Task<> openCashRegisterOpen();
    QCoro::Task<> openCashRegisterClose();

    // Before a payment in cash (a sale at the counter, a table's bill): true when it may go on.
    // With the register closed the view asks "La caja esta cerrada": "Abrir caja" runs the
    // opening and goes on once the register is open, "Vender igual" goes on, closing the
    // question does not. Without dialogs nobody is asked and it goes on. Never fails.
    QCoro::Task<bool> mayTakeCash();

signals:
    // busy() and with it the menu entry changed.
    void changed();

private:
    void setBusy(bool busy);
    // The register of this context becomes the till's; the screen keeps the rest.
    void adoptContext(const RestaurantPosContext& context);
    // The refused documents the closing dialog names (set-aside ones were dealt with).
    std::vector<RefusedDocument> refusedNotDealtWith() const;
    void showClosed(const CashRegisterCloseOutcome& outcome);
    // The register's openings and closings whose outcome is unknown, kept with the account.
    std::shared_ptr<UnsettledDocuments> unsettledDocuments() const;

    CashRegisterHost& _host;
    Till& _till;
    CashRegisterDialogs* _dialogs = nullptr;
    bool _cashRegisterBusy = false;
};

// The texts of the flows, shared with their tests.
namespace cash_register_text {
inline const QString kOpenOffline = QStringLiteral("Conecta internet antes de abrir la caja.");
inline const QString kAlreadyOpen = QStringLiteral("La caja ya se encuentra abierta.");
inline const QString kOpened = QStringLiteral("Caja abierta correctamente.");
inline const QString kOpenFailed = QStringLiteral("No se pudo abrir la caja.");
inline const QString kCloseOffline = QStringLiteral("Conecta internet antes de cerrar la caja.");
inline const QString kClosePending =
    QStringLiteral("Sincroniza las ventas pendientes antes de cerrar la caja.");
inline const QString kNothingToClose = QStringLiteral("No hay una caja abierta para cerrar.");
inline const QString kClosedAndPrinted =
    QStringLiteral("Caja cerrada e informe impreso correctamente.");
inline const QString kClosedNotPrinted = QStringLiteral("Caja cerrada, pero no se pudo imprimir: ");
inline const QString kCloseFailed = QStringLiteral("No se pudo cerrar la caja.");
inline const QString kMenuOpen = QStringLiteral("Abrir caja");
inline const QString kMenuClose = QStringLiteral("Cerrar caja");
inline const QString kMenuBusy = QStringLiteral("Procesando caja...");
}  // namespace cash_register_text

}  // namespace tarvo
