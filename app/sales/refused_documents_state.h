#pragma once

// The documents the server refused, as the cashier deals with them: what each one is, when it
// was made, its total and the server's reason. A document goes back to the queue (and is sent
// at once) or is set aside with the cashier's own reason; it stays listed either way until the
// server confirms it. Nothing here deletes a document. Shared by the counter and the tables
// screen; tested headless against the fake server.

#include "offline/offline_queue.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarvo {

class Till;

// The texts of one refused document as its row shows them.
// "Venta - Comprobante", "Cotizacion"; a type the queue cannot send: "Documento (devolucion)".
QString refusedDocumentTitle(const RefusedDocument& document);
// The number printed on its provisional receipt: "OFF-1a2b3c4d", "COT-OFF-1a2b3c4d".
QString refusedDocumentNumber(const RefusedDocument& document);
// "Hecha 04/05/26 09:00 - OFF-1a2b3c4d" (local time).
QString refusedDocumentMadeText(const RefusedDocument& document);
// "Apartado 04/05/26 10:00: cliente anulo la compra"; empty when not set aside.
QString refusedDocumentSetAsideText(const RefusedDocument& document);

// The indicator that opens the list: "1 rechazado", "3 rechazados".
QString refusedDocumentsButtonText(int count);

class RefusedDocumentsState : public QObject {
    Q_OBJECT

public:
    // The till outlives this state. Reads the list at once and again after every run that sent
    // the queue (a retried document may come back refused).
    explicit RefusedDocumentsState(Till& till, QObject* parent = nullptr);

    const std::vector<RefusedDocument>& documents() const { return _documents; }
    // Refused documents not set aside.
    int openCount() const;

    // The document the buttons act on (by the queue's number), none when nothing is chosen.
    const std::optional<std::int64_t>& selectedId() const { return _selectedId; }
    const RefusedDocument* selected() const;
    void select(std::optional<std::int64_t> id);

    // The outcome of the last action (success colour) or its failure (error colour).
    const std::optional<QString>& message() const { return _message; }
    bool messageIsError() const { return _messageIsError; }

    // Reads the list again; a storage failure becomes the error message and keeps the list.
    void reload();
    // "Reintentar envio": back to the queue, then a sync. False (with the message why) when it
    // could not be done.
    bool retrySelected();
    // "Apartar" with the cashier's reason (required).
    bool setAsideSelected(const QString& reason);

signals:
    void changed();

private:
    void fail(const QString& text);
    void tell(const QString& text);
    // Runs what the cashier asked on the selected document (false: it is no longer there), says
    // how it went and reads the list again.
    bool actOnSelected(const std::function<bool()>& action, const QString& doneText,
                       const char* failureLog);

    Till& _till;
    std::vector<RefusedDocument> _documents;
    std::optional<std::int64_t> _selectedId;
    std::optional<QString> _message;
    bool _messageIsError = false;
};

// The list as rows for a view: DisplayRole is the title; the other roles below.
class RefusedDocumentsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        TotalRole = Qt::UserRole + 1,  // "$3.500"
        MadeRole,                      // refusedDocumentMadeText
        ReasonRole,                    // the server's reason
        SetAsideRole,                  // refusedDocumentSetAsideText, empty when open
        IdRole,                        // the queue's number (qint64)
    };

    explicit RefusedDocumentsModel(const RefusedDocumentsState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The row of a document, -1 when it is not listed.
    int rowOf(std::int64_t id) const;
    // Takes the state's list in (one reset).
    void refresh();

private:
    const RefusedDocumentsState& _state;
    std::vector<RefusedDocument> _rows;
};

}  // namespace tarvo
