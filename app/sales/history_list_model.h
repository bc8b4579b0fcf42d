#pragma once

// The rows of the "Mis ventas" and "Cotizaciones" lists, loaded a page of 25 at a time: the first
// page when the list opens (or is refreshed), each next page when the view scrolls to the end
// (QAbstractItemModel::fetchMore). A page that comes back with fewer than 25 documents is the
// last one. Documents that moved to a later page while the user scrolled (new sales came in) are
// not shown twice.

#include "backend/sales_records.h"
#include "backend/tarvo_api.h"

#include <QAbstractListModel>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarvo {

// One list row, with its texts ready to draw.
struct HistoryRow {
    std::int64_t id = 0;
    QString label;  // the document's number as the print job names it
    QString title;
    QString subtitle;
    bool muted = false;  // a cancelled sale: grey badge

    bool operator==(const HistoryRow&) const = default;
};

// "B-1001 - $12.990"; "Boleta  Efectivo  01/05/24 13:45  completada  DTE 39 folio 1234".
HistoryRow saleHistoryRow(const Sale& sale, const Clock& clock = Clock::system());
// "COT-7 - $4.500"; "Sin cliente  1 item  issued  01/05/24 13:45".
HistoryRow quotationHistoryRow(const Quotation& quotation, const Clock& clock = Clock::system());

struct HistoryPage {
    std::vector<HistoryRow> rows;
    bool last = true;
};

inline constexpr int kHistoryPageSize = 25;

// Page 1 is exactly fetchSales / fetchQuotations; later pages ask the same list for that page.
QCoro::Task<HistoryPage> fetchSalesHistoryPage(TarvoApi api, int page);
QCoro::Task<HistoryPage> fetchQuotationsHistoryPage(TarvoApi api, int page);

class HistoryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SubtitleRole = Qt::UserRole + 1, MutedRole, PrintingRole, IdRole };
    enum class State { loading, ready, failed };

    using PageFetch = std::function<QCoro::Task<HistoryPage>(TarvoApi api, int page)>;

    // failureText is shown when a page fails for a reason that has no message of its own.
    HistoryListModel(TarvoApi api, PageFetch fetch, QString failureText, QObject* parent = nullptr);

    // Drops the rows and loads the first page again; a page still loading is ignored when it
    // arrives.
    void reload();

    State state() const { return _state; }
    // The failure of the first page (state failed) or of the latest next page.
    QString errorMessage() const { return _error; }
    bool isLoadingMore() const { return _loadingMore; }
    bool hasMorePages() const { return _hasMore; }
    // A next page failed; retryMore() asks for it again.
    bool moreFailed() const { return _moreFailed; }
    void retryMore();

    const HistoryRow& rowAt(int row) const { return _rows.at(static_cast<std::size_t>(row)); }
    // A print of that document is running (its button is shown busy and ignores taps).
    void setPrinting(std::int64_t id, bool printing);
    bool isPrinting(std::int64_t id) const { return _printing.contains(id); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // state, errorMessage, isLoadingMore or moreFailed changed.
    void stateChanged();

private:
    void loadPage(int page);
    QCoro::Task<> runLoad(int page, int generation);
    void applyPage(int page, HistoryPage result);
    void applyFailure(int page, const QString& message);

    TarvoApi _api;
    PageFetch _fetch;
    QString _failureText;
    std::vector<HistoryRow> _rows;
    QSet<std::int64_t> _ids;
    QSet<std::int64_t> _printing;
    State _state = State::loading;
    QString _error;
    int _loadedPages = 0;
    bool _hasMore = false;
    bool _loadingMore = false;
    bool _moreFailed = false;
    int _generation = 0;
};

}  // namespace tarvo
