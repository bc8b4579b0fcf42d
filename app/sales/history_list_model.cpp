/*
 * Builds the list rows for sales and quotations, fetches them a page at a time and keeps the paged
 * model behind the history lists. The two page fetchers pick the API call by page number and turn
 * the records into a HistoryPage through pageOf. The model runs its PageFetch through loadPage and
 * runLoad, which catch every failure and hand the outcome to applyPage or applyFailure. reload
 * bumps _generation so a page still in flight is dropped, and fetchMore and retryMore only ask for
 * page _loadedPages + 1 while no load is running. The busy marks in _printing are kept apart from
 * the rows, and reload does not clear them.
 */
#include "sales/history_list_model.h"

#include "sales/sales_log.h"

#include "backend/api_exception.h"
#include "core/value_helpers.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tarvo {

namespace {

// Separator between the parts of a subtitle: two spaces.
const QString kJoin = QStringLiteral("  ");

template <typename Record>
HistoryPage pageOf(const std::vector<Record>& records,
                   HistoryRow (*toRow)(const Record&, const Clock&)) {
    HistoryPage page;
    for (const Record& record : records) page.rows.push_back(toRow(record, Clock::system()));
    // The record count is taken before any duplicate is dropped. 25 records give last = false and
    // 12 give last = true. A final page of exactly 25 costs one more fetch, which returns 0
    // records and ends the list.
    page.last = static_cast<int>(records.size()) < kHistoryPageSize;
    return page;
}

// A later page of a document list: the request fetchSales / fetchQuotations make for page 1,
// with the page number changed, read by the same list rule.
template <typename Record>
QCoro::Task<std::vector<Record>> fetchLaterPage(TarvoApi api, QString path, int page) {
    // The same list request with an explicit page and page size; only the path and the page vary
    // between sales and quotations.
    Json query = Json::object();
    query["page"] = page;
    query["per_page"] = kHistoryPageSize;
    const ApiReply reply = co_await api.get(path, true, query);
    const Json decoded = TarvoApi::decode(reply);
    TarvoApi::ensureSuccess(reply, decoded);
    std::vector<Record> records;
    // Items that are not JSON objects are skipped, so a page can hold fewer rows than the server
    // sent.
    for (const Json& item : listAt(decoded, "data")) {
        if (item.is_object()) records.push_back(Record::fromJson(item));
    }
    co_return records;
}

}  // namespace

HistoryRow saleHistoryRow(const Sale& sale, const Clock& clock) {
    HistoryRow row;
    row.id = sale.id;
    row.label = sale.voucherNumberLabel();
    row.title = row.label + QStringLiteral(" - ") + formatClp(sale.total);
    QStringList parts{sale.voucherTypeLabel(), sale.paymentMethodLabel(),
                      sale.createdAtLabel(clock), sale.status};
    // The DTE part is appended only when the sale has one, so a subtitle has four or five parts.
    if (const std::optional<QString> dte = sale.dteLabel()) parts.append(*dte);
    row.subtitle = parts.join(kJoin);
    // Only the exact status text "cancelada" greys the badge.
    row.muted = sale.status == QStringLiteral("cancelada");
    return row;
}

HistoryRow quotationHistoryRow(const Quotation& quotation, const Clock& clock) {
    HistoryRow row;
    row.id = quotation.id;
    row.label = quotation.numberLabel();
    row.title = row.label + QStringLiteral(" - ") + formatClp(quotation.total);
    const auto count = static_cast<qsizetype>(quotation.items.size());
    // Singular only for exactly one item: 1 gives "1 item", while 0 and 3 give "0 items" and "3
    // items".
    const QString items =
        QString::number(count) + QStringLiteral(" item") + (count == 1 ? QString() : "s");
    row.subtitle = QStringList{quotation.customerLabel(), items, quotation.status,
                               quotation.createdAtLabel(clock)}
                       .join(kJoin);
    return row;
}

QCoro::Task<HistoryPage> fetchSalesHistoryPage(TarvoApi api, int page) {
    std::vector<Sale> sales;
    // Any page number up to 1, including 0 or a negative one, uses the plain first-page call.
    if (page <= 1)
        sales = co_await api.fetchSales();
    else
        sales = co_await fetchLaterPage<Sale>(api, QStringLiteral("sales"), page);
    co_return pageOf<Sale>(sales, &saleHistoryRow);
}

QCoro::Task<HistoryPage> fetchQuotationsHistoryPage(TarvoApi api, int page) {
    std::vector<Quotation> quotations;
    if (page <= 1)
        quotations = co_await api.fetchQuotations();
    else
        quotations = co_await fetchLaterPage<Quotation>(api, QStringLiteral("quotations"), page);
    co_return pageOf<Quotation>(quotations, &quotationHistoryRow);
}

HistoryListModel::HistoryListModel(TarvoApi api, PageFetch fetch, QString failureText,
                                   QObject* parent)
    : QAbstractListModel(parent),
      _api(std::move(api)),
      _fetch(std::move(fetch)),
      _failureText(std::move(failureText)) {}

void HistoryListModel::reload() {
    // The generation is bumped first, so a runLoad already waiting sees a mismatch and discards
    // its page.
    ++_generation;
    beginResetModel();
    _rows.clear();
    _ids.clear();
    endResetModel();
    _state = State::loading;
    _error.clear();
    _loadedPages = 0;
    _hasMore = false;
    _loadingMore = false;
    _moreFailed = false;
    emit stateChanged();
    loadPage(1);
}

void HistoryListModel::retryMore() {
    // Retries only a failed next page of a ready list, and never while another page is loading.
    // The page number is still _loadedPages + 1 because the failure did not advance _loadedPages.
    if (_state != State::ready || !_moreFailed || _loadingMore) return;
    _moreFailed = false;
    _error.clear();
    _loadingMore = true;
    emit stateChanged();
    loadPage(_loadedPages + 1);
}

void HistoryListModel::setPrinting(std::int64_t id, bool printing) {
    // Returns early when nothing changes, so no dataChanged is emitted for a repeat call.
    if (printing == _printing.contains(id)) return;
    if (printing)
        _printing.insert(id);
    else
        _printing.remove(id);
    // Every row with that id is repainted; a document that is not in the list keeps only its mark
    // in the set.
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].id != id) continue;
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed, {PrintingRole});
    }
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const HistoryRow& row = rowAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case Qt::ToolTipRole:
        // The tooltip shows the same text as the subtitle.
        case SubtitleRole:
            return row.subtitle;
        case MutedRole:
            return row.muted;
        case PrintingRole:
            return _printing.contains(row.id);
        case IdRole:
            return QVariant::fromValue<qint64>(row.id);
        default:
            return {};
    }
}

bool HistoryListModel::canFetchMore(const QModelIndex& parent) const {
    // This blocks scrolling fetches while the first page loads or has failed, while a next page is
    // on its way, and after a next page fails until retryMore.
    return !parent.isValid() && _state == State::ready && _hasMore && !_loadingMore && !_moreFailed;
}

void HistoryListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    _loadingMore = true;
    emit stateChanged();
    loadPage(_loadedPages + 1);
}

void HistoryListModel::loadPage(int page) {
    // Started without waiting: runLoad catches every failure itself.
    runLoad(page, _generation);
}

// api and fetch are copied into locals because this object may be destroyed during the await.
// After the await, self is reached only through the QPointer.
QCoro::Task<> HistoryListModel::runLoad(int page, int generation) {
    QPointer<HistoryListModel> self(this);
    const TarvoApi api = _api;
    const PageFetch fetch = _fetch;
    std::optional<HistoryPage> result;
    std::optional<QString> apiMessage;
    try {
        result = co_await fetch(api, page);
    } catch (const ApiException& error) {
        // A message from the API is shown as is. Other failures are only logged and fall back to
        // _failureText.
        apiMessage = error.message();
    } catch (const std::exception& error) {
        qCWarning(lcSales) << "history page" << page << "unreadable:" << error.what();
    } catch (...) {
        qCWarning(lcSales) << "history page" << page << "failed";
    }
    // The list was closed or reloaded while this page was on its way.
    if (!self || generation != self->_generation) co_return;
    if (result) {
        self->applyPage(page, std::move(*result));
    } else {
        self->applyFailure(page, apiMessage.value_or(self->_failureText));
    }
}

// Rows whose id is already listed are skipped. For example, if a new sale pushes the document on
// the last row of page 1 onto page 2, it is not added a second time.
void HistoryListModel::applyPage(int page, HistoryPage result) {
    std::vector<HistoryRow> fresh;
    for (HistoryRow& row : result.rows) {
        if (_ids.contains(row.id)) continue;
        _ids.insert(row.id);
        fresh.push_back(std::move(row));
    }
    if (!fresh.empty()) {
        const int first = static_cast<int>(_rows.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(fresh.size()) - 1);
        for (HistoryRow& row : fresh) _rows.push_back(std::move(row));
        endInsertRows();
    }
    // The page counts as loaded even when all its rows were duplicates, and _hasMore follows the
    // undeduplicated count.
    _loadedPages = page;
    _hasMore = !result.last;
    _loadingMore = false;
    _moreFailed = false;
    _state = State::ready;
    _error.clear();
    emit stateChanged();
}

void HistoryListModel::applyFailure(int page, const QString& message) {
    _error = message;
    // A failed first page fails the whole list. A later page leaves the state ready, keeps the
    // rows and _loadedPages, and sets moreFailed so retryMore can ask for the same page.
    if (page <= 1) {
        _state = State::failed;
    } else {
        _loadingMore = false;
        _moreFailed = true;
    }
    emit stateChanged();
}

}  // namespace tarvo
