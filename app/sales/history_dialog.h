#pragma once

// What "Mis ventas" and "Cotizaciones" share: the modal frame with its title, the list states
// (spinner while the first page loads, the list, the empty text, the error banner), the next
// pages as the user scrolls, the print button of each row and the bar message that follows a
// print: its progress while it runs, then its outcome (green, or red with the reason).
//
// Printing keeps going when the dialog is closed: the dialog only hides, and deletes itself
// once closed and once its last print has ended. Its parent must be the screen that owns the
// VoucherPrinter, so the printer outlives every print the dialog starts; when the screen goes
// away the dialog goes with it and a print waiting for its voucher stops there.

#include "backend/tarvo_api.h"
#include "sales/history_list_model.h"
#include "ui/sheet_dialog.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tarvo {

class VoucherPrinter;
class HistoryRowDelegate;

namespace ui {
class ErrorBanner;
}

class HistoryDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    ~HistoryDialog() override;

    HistoryListModel* model() const { return _model; }
    QListView* listView() const { return _list; }
    HistoryRowDelegate* delegate() const { return _delegate; }
    enum class BarKind { progress, success, failure };
    // The bar message shown now (a print's progress or outcome), empty when none is shown.
    QString barMessage() const;
    BarKind barKind() const { return _barKind; }
    int printsRunning() const { return _printsRunning; }

    // Prints the document of that row, as its print button does.
    void printRow(int row);

protected:
    // Fetches the document's voucher and prints it. The guard goes null when the dialog is
    // destroyed: the job must not touch the printer after an await once it is null.
    using PrintJob = std::function<QCoro::Task<>(TarvoApi api, VoucherPrinter* printer,
                                                 HistoryRow row, QPointer<QObject> guard)>;

    struct Texts {
        QString title;
        QString objectPrefix;  // "sales" / "quotations": the start of every objectName
        QString emptyText;
        QString badgeIcon;
        QString printTip;
        QString loadFailure;   // a page failed without a message of its own
        QString printFailure;  // a print failed without a message of its own
        // While a print runs ("Reimprimiendo...") and once it has printed (%1 is the row's
        // label); a dialog without them shows only failures.
        QString printingText = {};
        QString printedText = {};
    };

    HistoryDialog(TarvoApi api, VoucherPrinter& printer, HistoryListModel::PageFetch fetch,
                  PrintJob printJob, Texts texts, QSize contentSize, QWidget* parent);

    // The row of action buttons under the list (right-aligned; "Cerrar" is added last).
    QHBoxLayout* actions() const { return _actions; }
    void addCloseButton();

private:
    void showState();
    void showBarMessage(const QString& message, BarKind kind);
    void placeBarMessage();
    QCoro::Task<> runPrint(HistoryRow row);
    void endOfPrint();

    TarvoApi _api;
    VoucherPrinter* _printer;
    PrintJob _printJob;
    Texts _texts;
    HistoryListModel* _model;
    HistoryRowDelegate* _delegate;
    QStackedWidget* _pages;
    QListView* _list;
    QLabel* _moreStatus;
    QPushButton* _retryMore;
    ui::ErrorBanner* _error;
    QLabel* _bar;
    QTimer* _barTimer;
    QHBoxLayout* _actions;
    BarKind _barKind = BarKind::failure;
    int _printsRunning = 0;
    bool _closed = false;
};

}  // namespace tarvo
