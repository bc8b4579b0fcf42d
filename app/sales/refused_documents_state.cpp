/*
 * Holds the till's refused documents, the cashier's choice among them and the last outcome
 * message, and turns retry and set-aside requests into till calls. Every change ends in a changed
 * signal that the views redraw from. reload reads the list at construction and after each sync.
 * Actions run through actOnSelected, which reloads afterwards but keeps its own message.
 * RefusedDocumentsModel copies the list into rows only when a compared field differs. The free
 * functions build the texts a row shows.
 */
#include "sales/refused_documents_state.h"

#include "backend/payment_types.h"
#include "core/error.h"
#include "core/json_value.h"
#include "core/value_helpers.h"
#include "sales/sales_log.h"
#include "till/till.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>

namespace tarvo {

namespace {

const QString kChooseOne = QStringLiteral("Elige un documento de la lista.");
const QString kGone = QStringLiteral("El documento ya no esta en la lista de rechazados.");
const QString kRetried =
    QStringLiteral("Documento devuelto a la cola de envio. Se enviara con la sincronizacion.");
const QString kReasonNeeded = QStringLiteral("Escribe el motivo para apartar el documento.");
const QString kSetAside = QStringLiteral("Documento apartado. Sigue en la lista.");

// The microsecond instant is truncated to whole milliseconds for QDateTime; 1,500,999 µs becomes
// 1,500 ms.
QString localLabel(Microseconds instant) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch());
    return shortLabel(QDateTime::fromMSecsSinceEpoch(ms.count()));
}

// The app's own Error supplies its message(); any other exception falls back to what(), read as
// UTF-8.
QString messageOf(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error)) return own->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

QString refusedDocumentTitle(const RefusedDocument& document) {
    const PendingOfflineItem& item = document.item;
    if (item.isSale()) {
        const QString type = textOr(item.payload, "voucher_type", QString());
        return QStringLiteral("Venta - ") + voucherTypeLabelFromApi(type);
    }
    if (item.isQuotation()) return QStringLiteral("Cotizacion");
    // A type the queue cannot send shows its raw name cut to 40 characters, or "sin tipo" when the
    // name is blank.
    return QStringLiteral("Documento (%1)")
        .arg(ifBlank(item.type, QStringLiteral("sin tipo")).left(40));
}

QString refusedDocumentNumber(const RefusedDocument& document) {
    // Uses the first 8 characters of the client UUID; a shorter one is used whole, and an empty
    // one gives "sin numero".
    const QString uuid = document.item.clientUuid.left(8);
    if (uuid.isEmpty()) return QStringLiteral("sin numero");
    if (document.item.isQuotation()) return QStringLiteral("COT-OFF-") + uuid;
    return QStringLiteral("OFF-") + uuid;
}

QString refusedDocumentMadeText(const RefusedDocument& document) {
    return QStringLiteral("Hecha ") + localLabel(document.item.createdAt) + QStringLiteral(" - ") +
           refusedDocumentNumber(document);
}

QString refusedDocumentSetAsideText(const RefusedDocument& document) {
    if (!document.setAsideReason) return {};
    QString text = QStringLiteral("Apartado");
    // Without a set-aside time the text reads "Apartado: <reason>".
    if (document.setAsideAt) text += QStringLiteral(" ") + localLabel(*document.setAsideAt);
    return text + QStringLiteral(": ") + *document.setAsideReason;
}

QString refusedDocumentsButtonText(int count) {
    // Only 1 is singular; zero gives "0 rechazados".
    return count == 1 ? QStringLiteral("1 rechazado") : QStringLiteral("%1 rechazados").arg(count);
}

RefusedDocumentsState::RefusedDocumentsState(Till& till, QObject* parent)
    : QObject(parent), _till(till) {
    // The list is read again after every sync, because a retried document may come back refused or
    // be confirmed and leave the list.
    connect(&till, &Till::syncFinished, this, [this] { reload(); });
    reload();
}

int RefusedDocumentsState::openCount() const {
    return int(std::count_if(_documents.begin(), _documents.end(),
                             [](const RefusedDocument& d) { return !d.isSetAside(); }));
}

const RefusedDocument* RefusedDocumentsState::selected() const {
    if (!_selectedId) return nullptr;
    const auto found =
        std::find_if(_documents.begin(), _documents.end(),
                     [this](const RefusedDocument& d) { return d.id == *_selectedId; });
    return found == _documents.end() ? nullptr : &*found;
}

void RefusedDocumentsState::select(std::optional<std::int64_t> id) {
    // Choosing the same id again does nothing, so the message survives and no extra changed is
    // emitted.
    if (id == _selectedId) return;
    _selectedId = id;
    // Choosing a different document clears the last outcome's message.
    _message.reset();
    emit changed();
}

// Neither fail nor tell emits; each caller emits changed once, after all its updates.
void RefusedDocumentsState::fail(const QString& text) {
    _message = text;
    _messageIsError = true;
}

void RefusedDocumentsState::tell(const QString& text) {
    _message = text;
    _messageIsError = false;
}

void RefusedDocumentsState::reload() {
    try {
        _documents = _till.refusedDocuments();
    } catch (const std::exception& error) {
        qCWarning(lcSales) << "refused documents cannot be read:" << error.what();
        // On a failed read _documents keeps the previous list, and the error becomes the message.
        fail(messageOf(error));
    }
    // A document the server has since confirmed is gone; so is the choice of it.
    if (_selectedId && selected() == nullptr) _selectedId.reset();
    // Emitted even when nothing changed; the model's refresh then skips its reset.
    emit changed();
}

bool RefusedDocumentsState::retrySelected() {
    const RefusedDocument* document = selected();
    if (document == nullptr) {
        fail(kChooseOne);
        emit changed();
        return false;
    }
    // Only the id goes into the action, because the pointer points into _documents, which reload
    // replaces.
    const std::int64_t id = document->id;
    return actOnSelected([this, id] { return _till.retryRefused(id); }, kRetried,
                         "refused document not put back:");
}

bool RefusedDocumentsState::setAsideSelected(const QString& reason) {
    const RefusedDocument* document = selected();
    if (document == nullptr) {
        fail(kChooseOne);
        emit changed();
        return false;
    }
    // A reason of only whitespace counts as none, but the untrimmed text is what goes to the till.
    if (reason.trimmed().isEmpty()) {
        fail(kReasonNeeded);
        emit changed();
        return false;
    }
    const std::int64_t id = document->id;
    return actOnSelected([this, id, reason] { return _till.setAsideRefused(id, reason); },
                         kSetAside, "refused document not set aside:");
}

bool RefusedDocumentsState::actOnSelected(const std::function<bool()>& action,
                                          const QString& doneText, const char* failureLog) {
    bool done = false;
    try {
        done = action();
        // A false result from the till means the document had already left the list, which is
        // reported as kGone.
        done ? tell(doneText) : fail(kGone);
    } catch (const std::exception& error) {
        qCWarning(lcSales) << failureLog << error.what();
        fail(messageOf(error));
    }
    // The list is read again; the outcome's message stays over whatever the read said.
    const std::optional<QString> outcome = _message;
    const bool outcomeIsError = _messageIsError;
    reload();
    _message = outcome;
    _messageIsError = outcomeIsError;
    emit changed();
    // Returns false when the till said false or threw.
    return done;
}

RefusedDocumentsModel::RefusedDocumentsModel(const RefusedDocumentsState& state, QObject* parent)
    : QAbstractListModel(parent), _state(state) {
    refresh();
}

int RefusedDocumentsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so any valid parent has no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant RefusedDocumentsModel::data(const QModelIndex& index, int role) const {
    // An index outside the current rows yields an empty QVariant.
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_rows.size())) return {};
    const RefusedDocument& document = _rows[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return refusedDocumentTitle(document);
        case TotalRole:
            return formatClp(document.total);
        case MadeRole:
            return refusedDocumentMadeText(document);
        case ReasonRole:
            return document.reason;
        case SetAsideRole:
            return refusedDocumentSetAsideText(document);
        case IdRole:
            // Stored as qint64 so the dialog's toLongLong reads back the full id.
            return QVariant::fromValue<qint64>(document.id);
        default:
            return {};
    }
}

int RefusedDocumentsModel::rowOf(std::int64_t id) const {
    const auto found = std::find_if(_rows.begin(), _rows.end(),
                                    [id](const RefusedDocument& d) { return d.id == id; });
    return found == _rows.end() ? -1 : int(found - _rows.begin());
}

void RefusedDocumentsModel::refresh() {
    const auto& documents = _state.documents();
    // Rows are compared in order on id, the server's reason, and the set-aside reason and time.
    // When all of them match, no reset happens and the view keeps its selection and scroll
    // position.
    const bool same = documents.size() == _rows.size() &&
                      std::equal(documents.begin(), documents.end(), _rows.begin(),
                                 [](const RefusedDocument& a, const RefusedDocument& b) {
                                     return a.id == b.id && a.reason == b.reason &&
                                            a.setAsideReason == b.setAsideReason &&
                                            a.setAsideAt == b.setAsideAt;
                                 });
    if (same) return;
    // The whole list is reset at once, which drops the view's selection. The dialog's render
    // restores it.
    beginResetModel();
    _rows = documents;
    endResetModel();
}

}  // namespace tarvo
