/*
 * Builds the shared history sheet, which has four parts. A stack of loading, list, empty and
 * failed pages follows the model's state. A status line and a retry button cover the next page, an
 * overlay bar reports prints, and subclasses fill an action row. The model starts loading in the
 * constructor, and showState picks the page on each state change. A row's print tap reaches
 * printRow, which starts runPrint without waiting; runPrint counts itself in _printsRunning.
 * Closing only marks the dialog closed, and the dialog deletes itself when its last print ends.
 */
#include "sales/history_dialog.h"

#include "sales/sales_log.h"

#include "backend/api_exception.h"
#include "printing/printer_backend.h"
#include "printing/printer_records.h"
#include "sales/history_row_delegate.h"
#include "ui/error_banner.h"
#include "ui/progress_spinner.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo {

namespace {

// How long a success or failure bar message stays before the timer hides it.
constexpr int kBarMessageMs = 4000;

// Indices into _pages, which must match the order in which the constructor adds the four pages.
enum Page { loadingPage, listPage, emptyPage, failedPage };

QWidget* centred(QWidget* child, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

}  // namespace

HistoryDialog::HistoryDialog(TarvoApi api, VoucherPrinter& printer,
                             HistoryListModel::PageFetch fetch, PrintJob printJob, Texts texts,
                             QSize contentSize, QWidget* parent)
    : ui::SheetDialog(parent),
      _api(api),
      _printer(&printer),
      _printJob(std::move(printJob)),
      _texts(std::move(texts)),
      _model(new HistoryListModel(std::move(api), std::move(fetch), _texts.loadFailure, this)),
      _delegate(new HistoryRowDelegate(_texts.badgeIcon, _texts.printTip, this)),
      _pages(new QStackedWidget(this)),
      _list(new QListView(this)),
      _moreStatus(new QLabel(this)),
      _retryMore(new QPushButton(QStringLiteral("Reintentar"), this)),
      _error(new ui::ErrorBanner(this)),
      // Over the bottom of the list, as a snack bar: the dialog keeps its size.
      _bar(new QLabel(_pages)),
      _barTimer(new QTimer(this)),
      _actions(new QHBoxLayout) {
    const QString prefix = _texts.objectPrefix;
    setObjectName(prefix + QStringLiteral("Dialog"));
    setWindowTitle(_texts.title);
    setModal(true);

    auto* title = new QLabel(_texts.title, this);
    title->setFont(ui::appFont(22, QFont::Bold));
    title->setObjectName(prefix + QStringLiteral("Title"));

    // Loading: a centred brand-red spinner.
    auto* spinner = new ui::ProgressSpinner(40, ui::color(ui::colors::brandRed), this);
    spinner->setObjectName(prefix + QStringLiteral("Spinner"));
    _pages->addWidget(centred(spinner, _pages));

    // The list and, under it, the state of the next page.
    _list->setObjectName(prefix + QStringLiteral("List"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setStyleSheet(QStringLiteral("QListView { background: white; }"));
    // A print tap arrives from the delegate with the row's index; printRow checks the row is still
    // in range.
    connect(_delegate, &HistoryRowDelegate::printRequested, this,
            [this](const QModelIndex& index) { printRow(index.row()); });
    _moreStatus->setObjectName(prefix + QStringLiteral("MoreStatus"));
    _moreStatus->setFont(ui::appFont(13));
    _moreStatus->setWordWrap(true);
    _retryMore->setObjectName(prefix + QStringLiteral("RetryMore"));
    ui::setButtonKind(_retryMore, ui::ButtonKind::text);
    _retryMore->setAutoDefault(false);
    // A retry of a failed next page goes straight to the model, and the dialog follows it through
    // stateChanged.
    connect(_retryMore, &QPushButton::clicked, _model, &HistoryListModel::retryMore);
    auto* more = new QHBoxLayout;
    more->setContentsMargins(16, 0, 8, 0);
    more->addWidget(_moreStatus, 1);
    more->addWidget(_retryMore);
    auto* listPageWidget = new QWidget(_pages);
    auto* listLayout = new QVBoxLayout(listPageWidget);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    listLayout->addWidget(_list, 1);
    listLayout->addLayout(more);
    _pages->addWidget(listPageWidget);

    auto* empty = new QLabel(_texts.emptyText, this);
    empty->setObjectName(prefix + QStringLiteral("Empty"));
    empty->setFont(ui::appFont(16, QFont::Medium));
    empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    _pages->addWidget(centred(empty, _pages));

    _error->setObjectName(prefix + QStringLiteral("Error"));
    auto* failed = new QWidget(_pages);
    auto* failedLayout = new QVBoxLayout(failed);
    failedLayout->setContentsMargins(0, 0, 0, 0);
    failedLayout->addWidget(_error);
    failedLayout->addStretch(1);
    _pages->addWidget(failed);
    // The list takes the content size the window has room for; it scrolls what does not fit.
    _pages->setMinimumSize(0, 0);
    // With a zero minimum, the stack can shrink below its pages' hints, leaving the size to the
    // card size rule.
    _pages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // The bar message of a print: its progress while it runs, then its outcome for a few
    // seconds (green, or brand red with the reason).
    _bar->setObjectName(prefix + QStringLiteral("BarMessage"));
    _bar->setWordWrap(true);
    // Plain text, so a server or printer failure message is shown literally and never read as rich
    // text.
    _bar->setTextFormat(Qt::PlainText);
    _bar->setFont(ui::appFont(14, QFont::Medium));
    _bar->hide();
    _barTimer->setSingleShot(true);
    _barTimer->setInterval(kBarMessageMs);
    // Only outcome messages start the timer; a progress message stops it.
    connect(_barTimer, &QTimer::timeout, _bar, &QLabel::hide);

    _actions->setSpacing(8);
    _actions->addStretch(1);

    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(_pages, 1);
    layout->addLayout(_actions);
    // The content's size plus the title and the actions, within the window.
    setCardSizeRule([contentSize, title, this](const QSize&) {
        // The height adds the layout's 20 top and 16 bottom margins and its two 12-pixel spacings;
        // the width adds the 24-pixel side margins. For example, 820x520 content with a 30-pixel
        // title and 40-pixel actions gives 868x650.
        return QSize(contentSize.width() + 48, contentSize.height() + title->sizeHint().height() +
                                                   _actions->sizeHint().height() + 20 + 16 + 24);
    });

    connect(_model, &HistoryListModel::stateChanged, this, &HistoryDialog::showState);
    // Closing only hides the dialog; it goes once its prints have ended.
    connect(this, &QDialog::finished, this, [this] {
        // The flag is set first, so endOfPrint can delete the dialog later if prints are still
        // running. With none running, it goes at once.
        _closed = true;
        if (_printsRunning == 0) deleteLater();
    });
    // The first page starts loading as soon as the dialog exists, before it is opened.
    _model->reload();
}

HistoryDialog::~HistoryDialog() = default;

void HistoryDialog::addCloseButton() {
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(_texts.objectPrefix + QStringLiteral("Close"));
    ui::setButtonKind(close, ui::ButtonKind::text);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    _actions->addWidget(close);
}

// Empty while the bar is hidden, including after the timer has hidden an outcome.
QString HistoryDialog::barMessage() const {
    return _bar->isHidden() ? QString() : _bar->text();
}

// The page follows the model's state, and ready with no rows shows the empty page. The next-page
// line is set separately. A failed next page shows the error in the error colour with
// "Reintentar". Loading more shows "Cargando mas...", and otherwise the line is hidden.
void HistoryDialog::showState() {
    switch (_model->state()) {
        case HistoryListModel::State::loading:
            _pages->setCurrentIndex(loadingPage);
            break;
        case HistoryListModel::State::failed:
            _error->setMessage(_model->errorMessage());
            _pages->setCurrentIndex(failedPage);
            break;
        case HistoryListModel::State::ready:
            _pages->setCurrentIndex(_model->rowCount() == 0 ? emptyPage : listPage);
            break;
    }
    if (_model->moreFailed()) {
        _moreStatus->setText(_model->errorMessage());
        _moreStatus->setStyleSheet(
            QStringLiteral("color: %1;").arg(ui::color(ui::colors::errorText).name()));
    } else {
        _moreStatus->setText(_model->isLoadingMore() ? QStringLiteral("Cargando mas...")
                                                     : QString());
        _moreStatus->setStyleSheet(
            QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    }
    _moreStatus->setVisible(!_moreStatus->text().isEmpty());
    _retryMore->setVisible(_model->moreFailed());
}

// A new message replaces the current one whatever its kind. The kind is also exposed as a "kind"
// property alongside the colour.
void HistoryDialog::showBarMessage(const QString& message, BarKind kind) {
    _barKind = kind;
    QColor background = ui::color(ui::colors::onSurface);
    if (kind == BarKind::success) background = ui::color(ui::colors::success);
    if (kind == BarKind::failure) background = ui::color(ui::colors::brandRed);
    _bar->setProperty("kind", kind == BarKind::progress  ? QStringLiteral("progress")
                              : kind == BarKind::success ? QStringLiteral("success")
                                                         : QStringLiteral("failure"));
    _bar->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 6px;"
                                       " padding: 12px 16px;")
                            .arg(background.name()));
    _bar->setText(message);
    placeBarMessage();
    _bar->show();
    _bar->raise();
    // Progress stays until the print ends; an outcome goes by itself.
    if (kind == BarKind::progress) {
        // Stopping the timer keeps a previous outcome's countdown from hiding this progress
        // message.
        _barTimer->stop();
    } else {
        _barTimer->start();
    }
}

// The bar spans the stack's width less 12 pixels on each side. Its height is what the wrapped text
// needs, but at least 44, and it sits 12 pixels above the stack's bottom. For example, an 800x400
// stack and a 50-pixel text give a 776x50 bar at (12, 338).
void HistoryDialog::placeBarMessage() {
    constexpr int kMargin = 12;
    const int width = _pages->width() - 2 * kMargin;
    const int height = std::max(_bar->heightForWidth(width), 44);
    _bar->setGeometry(kMargin, _pages->height() - height - kMargin, width, height);
}

void HistoryDialog::printRow(int row) {
    // Rows out of range, such as after a reload shrank the list, are ignored.
    if (row < 0 || row >= _model->rowCount()) return;
    const HistoryRow document = _model->rowAt(row);
    if (_model->isPrinting(document.id)) return;  // a second tap on a running print
    // Started without waiting: runPrint catches every failure itself.
    runPrint(document);
}

QCoro::Task<> HistoryDialog::runPrint(HistoryRow row) {
    QPointer<HistoryDialog> self(this);
    // What the job needs is copied before the first suspension. After it, the code reaches the
    // dialog only through self, which is null once the dialog is gone.
    const TarvoApi api = _api;
    VoucherPrinter* printer = _printer;
    const PrintJob job = _printJob;
    const QString fallback = _texts.printFailure;
    ++_printsRunning;
    _model->setPrinting(row.id, true);
    // A progress message appears only when the texts give one.
    if (!_texts.printingText.isEmpty()) showBarMessage(_texts.printingText, BarKind::progress);

    std::optional<QString> failure;
    // Every failure becomes a message. The three known exception types carry their own message;
    // anything else falls back to the print-failure text, and a std::exception also logs a
    // warning.
    try {
        co_await job(api, printer, row, QPointer<QObject>(this));
    } catch (const ApiException& error) {
        failure = error.message();
    } catch (const PrinterException& error) {
        failure = error.message();
    } catch (const PrinterBackendError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        qCWarning(lcSales) << "print of" << row.label << "failed:" << error.what();
        failure = fallback;
    } catch (...) {
        failure = fallback;
    }
    // If the dialog was destroyed during the job, nothing more is touched, not even the print
    // count.
    if (!self) co_return;
    if (failure) {
        qCInfo(lcSales) << "print of" << row.label << "failed:" << *failure;
        // Messages appear only while the dialog is visible. A closed dialog still clears the
        // printing mark and counts the print as ended.
        if (self->isVisible()) self->showBarMessage(*failure, BarKind::failure);
    } else if (!self->_texts.printedText.isEmpty() && self->isVisible()) {
        // The success text takes the row label as its %1.
        self->showBarMessage(self->_texts.printedText.arg(row.label), BarKind::success);
    }
    self->_model->setPrinting(row.id, false);
    self->endOfPrint();
}

void HistoryDialog::endOfPrint() {
    // Before a close this only lowers the count. After a close, the last print to end deletes the
    // dialog.
    --_printsRunning;
    if (_closed && _printsRunning == 0) deleteLater();
}

}  // namespace tarvo
