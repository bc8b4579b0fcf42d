// "Mis ventas" and "Cotizaciones" against the in-process sandbox: documents recorded through
// TarvoApi, read back into the lists, printed to the emulator printer and decoded back.

#include "core/value_helpers.h"
#include "printing/printer_backend.h"
#include "printing/printer_backend_io.h"
#include "printing/voucher_printer.h"
#include "retail/quotations_history_dialog.h"
#include "sales/history_row_delegate.h"
#include "sales/sales_history_dialog.h"
#include "sandbox/sandbox_fixture.h"
#include "support/escpos_decoder.h"
#include "support/memory_key_value_store.h"
#include "support/wait_for.h"
#include "ui/error_banner.h"
#include "ui/theme.h"
#include "widget_shots.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <functional>

namespace tarvo::testing {
namespace {

// Runs the event loop until the condition holds (or a generous limit passes).
bool waitUntil(const std::function<bool()>& condition, int limitMs = 20000) {
    QDeadlineTimer deadline(limitMs);
    // The condition is checked before the deadline, so an already-true condition returns at once.
    // A timeout returns false rather than failing the test, which is why callers wrap it in ASSERT
    // or EXPECT.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(10);
    }
    return true;
}

bool shown(QWidget* dialog, const char* objectName) {
    auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(objectName));
    // isVisibleTo(dialog) judges visibility relative to the dialog rather than the screen; the
    // result is false when no child has that object name.
    return widget != nullptr && widget->isVisibleTo(dialog);
}

// Each test gets a fresh sandbox, an API client pointed at it, a voucher printer aimed at the
// emulator device, a shown parent widget for the dialogs, and a three-product cart taken from the
// catalogue.
class HistoryDialogsTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        ASSERT_TRUE(printerTemp.isValid());
        // TMPDIR is saved and then pointed at a temporary directory owned by this fixture;
        // TearDown puts the saved value back.
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", printerTemp.path().toLocal8Bit());
        start();
        TarvoApiOptions apiOptions;
        // A 1 ms step keeps the client's waits for a stamp short, which matters in the test where
        // stamps never arrive.
        apiOptions.stampWaitStep = std::chrono::milliseconds(1);
        api.emplace(QString::fromStdString(server->baseUrl()), QString::fromStdString(token),
                    apiOptions);
        // The printer choice is written to the in-memory preferences before the VoucherPrinter is
        // built from that store.
        preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
        printer = std::make_unique<VoucherPrinter>(preferences);
        ui::applyTheme();
        screen = std::make_unique<QWidget>();
        screen->resize(1280, 720);
        screen->show();

        const auto products = awaitTask(api->fetchProducts(std::nullopt, QString(), 19));
        for (const Product& product : products) {
            // Weighted products are skipped and each item has quantity 1. recordSale and
            // recordQuotation take their lines from this cart, so they accept at most three.
            if (!product.isWeighted && cart.size() < 3) cart.push_back(CartItem{product, 1});
        }
        ASSERT_EQ(cart.size(), 3u);
    }

    void TearDown() override {
        // Destroying the screen destroys every dialog parented to it. Flushing DeferredDelete then
        // removes objects queued with deleteLater, before TMPDIR is restored and the sandbox
        // stops.
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("TMPDIR", savedTmp);
        SandboxFixture::TearDown();
    }

    Sale recordSale(VoucherType type, PaymentMethod method, int lines) {
        // Takes the first `lines` items. With lines = 2, for example, the total sent is the line
        // amount of item 0 plus that of item 1. Each call sends a fresh client UUID, so the server
        // never answers it as a repeat of an earlier sale.
        const std::vector<CartItem> items(cart.begin(), cart.begin() + lines);
        double total = 0;
        for (const CartItem& item : items) total += item.lineAmount();
        return awaitTask(
            api->createSale(createClientUuid(), std::nullopt, items, method, true, total, type, 1));
    }

    Quotation recordQuotation(std::optional<QString> customer, int lines) {
        // With no customer, no customer info is sent at all; the list shows such a quotation as
        // "Sin cliente".
        std::optional<QuotationCustomerInfo> info;
        if (customer) {
            info.emplace();
            info->businessName = customer;
        }
        const std::vector<CartItem> items(cart.begin(), cart.begin() + lines);
        return awaitTask(api->createQuotation(createClientUuid(), info, items, true, 1));
    }

    QDir emulatorFolder() const {
        return QDir(QDir::fromNativeSeparators(WindowsRawPrinterBackend::emulatorFolder()));
    }

    QStringList printedLines() const {
        QFile bin(emulatorFolder().filePath(QStringLiteral("last_voucher.bin")));
        // An unopenable file yields an empty list, which the tests read as "nothing was printed".
        // Otherwise the ESC/POS bytes are decoded into text lines.
        if (!bin.open(QIODevice::ReadOnly)) return {};
        return decodeEscPos(bin.readAll()).textLines();
    }

    // Taps the painted print button of a row.
    static void tapPrint(HistoryDialog& dialog, int row) {
        QListView* list = dialog.listView();
        // Scrolling first places the row inside the viewport, so the click point computed from its
        // visual rect lands on the painted button.
        list->scrollTo(dialog.model()->index(row));
        const QRect rect = list->visualRect(dialog.model()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          HistoryRowDelegate::printButtonRect(rect).center());
    }

    static QStringList titles(const HistoryListModel& model) {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i) out << model.rowAt(i).title;
        return out;
    }

    QTemporaryDir printerTemp;
    QByteArray savedTmp;
    std::optional<TarvoApi> api;
    // preferences is declared before printer, so it is destroyed after the printer built from it.
    MemoryKeyValueStore preferences;
    std::unique_ptr<VoucherPrinter> printer;
    std::unique_ptr<QWidget> screen;
    std::vector<CartItem> cart;
};

TEST_F(HistoryDialogsTest, SalesListNewestFirstAndReprintToTheEmulator) {
    // The sales are recorded oldest first; the list is expected to show them in the reverse order.
    const Sale first = recordSale(VoucherType::receipt, PaymentMethod::cash, 1);
    const Sale boleta = recordSale(VoucherType::ticket, PaymentMethod::debit, 2);
    const Sale last = recordSale(VoucherType::receipt, PaymentMethod::transfer, 3);

    auto* dialog = new SalesHistoryDialog(*api, *printer, screen.get());
    dialog->open();
    // Checked straight after open, before the event loop runs, so the first page cannot have
    // arrived yet.
    EXPECT_TRUE(shown(dialog, "salesSpinner"));
    ASSERT_TRUE(
        waitUntil([&] { return dialog->model()->state() != HistoryListModel::State::loading; }));
    ASSERT_TRUE(shown(dialog, "salesList"));

    const HistoryListModel& model = *dialog->model();
    EXPECT_EQ(titles(model),
              (QStringList{last.voucherNumberLabel() + " - " + formatClp(last.total),
                           boleta.voucherNumberLabel() + " - " + formatClp(boleta.total),
                           first.voucherNumberLabel() + " - " + formatClp(first.total)}));
    EXPECT_TRUE(model.rowAt(0).subtitle.startsWith(QStringLiteral("Comprobante  Transferencia  ")));
    EXPECT_TRUE(model.rowAt(1).subtitle.startsWith(QStringLiteral("Boleta  Debito  ")));
    ASSERT_TRUE(boleta.dteFolio.has_value());
    // Only the ticket sale has a folio; the receipt row in position 0 must not mention a DTE at
    // all.
    EXPECT_TRUE(
        model.rowAt(1).subtitle.endsWith(QStringLiteral("  DTE 39 folio ") + *boleta.dteFolio));
    EXPECT_FALSE(model.rowAt(0).subtitle.contains(QStringLiteral("DTE")));
    EXPECT_FALSE(model.hasMorePages());
    saveShot(*dialog, QStringLiteral("sales_history_dialog"));

    // Reprint the boleta: its voucher, stamp included and marked as a copy, lands in the
    // emulator's folder; the bar says it is on its way, then that it went out.
    tapPrint(*dialog, 1);
    EXPECT_TRUE(model.isPrinting(boleta.id));
    EXPECT_EQ(dialog->barMessage(), QStringLiteral("Reimprimiendo..."));
    EXPECT_EQ(dialog->barKind(), HistoryDialog::BarKind::progress);
    // printsRunning staying at 1 is what proves the second tap started no print.
    tapPrint(*dialog, 1);  // a second tap while it prints is ignored
    EXPECT_EQ(dialog->printsRunning(), 1);
    ASSERT_TRUE(waitUntil([&] { return dialog->printsRunning() == 0; }));
    EXPECT_EQ(
        dialog->barMessage(),
        QStringLiteral("Copia de %1 enviada a la impresora.").arg(boleta.voucherNumberLabel()));
    EXPECT_EQ(dialog->barKind(), HistoryDialog::BarKind::success);
    const QString stem = WindowsRawPrinterBackend::emulatorFileStem(boleta.voucherNumberLabel());
    // Exactly one matching file shows that the ignored tap wrote nothing.
    EXPECT_EQ(emulatorFolder().entryList({stem + QStringLiteral("_*.bin")}, QDir::Files).size(), 1);
    const QStringList printed = printedLines();
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_EQ(printed.first(), QStringLiteral("COPIA"));  // right under the framed title
    EXPECT_TRUE(printed.join('\n').contains(*boleta.dteFolio));
    // mid(1) drops the leading "$" of the formatted amount ("$4.600" becomes "4.600"), so only the
    // digits are searched for in the printout.
    EXPECT_TRUE(printed.join('\n').contains(formatClp(boleta.total).mid(1)));

    QPointer<SalesHistoryDialog> guard(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton*>("salesClose"), Qt::LeftButton);
    // Clicking close is expected to destroy the dialog, not merely hide it. QPointer turns null at
    // that point; the wait allows for deletion after the click returns.
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST_F(HistoryDialogsTest, QuotationsListPrintAndRefresh) {
    const Quotation named = recordQuotation(QStringLiteral("Constructora Andes"), 3);
    const Quotation anonymous = recordQuotation(std::nullopt, 1);

    auto* dialog = new QuotationsHistoryDialog(*api, *printer, screen.get());
    dialog->open();
    ASSERT_TRUE(
        waitUntil([&] { return dialog->model()->state() == HistoryListModel::State::ready; }));
    const HistoryListModel& model = *dialog->model();
    ASSERT_EQ(model.rowCount(), 2);
    // The anonymous quotation was recorded last, so it comes first in the list.
    EXPECT_EQ(model.rowAt(0).title,
              anonymous.numberLabel() + QStringLiteral(" - ") + formatClp(anonymous.total));
    EXPECT_TRUE(model.rowAt(0).subtitle.startsWith(QStringLiteral("Sin cliente  1 item  ")));
    EXPECT_TRUE(
        model.rowAt(1).subtitle.startsWith(QStringLiteral("Constructora Andes  3 items  ")));
    saveShot(*dialog, QStringLiteral("quotations_history_dialog"));

    tapPrint(*dialog, 1);
    ASSERT_TRUE(waitUntil([&] { return dialog->printsRunning() == 0; }));
    // A successful quotation print leaves the bar empty, unlike a sale reprint, which reports
    // success.
    EXPECT_TRUE(dialog->barMessage().isEmpty());
    const QString stem = WindowsRawPrinterBackend::emulatorFileStem(named.numberLabel());
    EXPECT_EQ(emulatorFolder().entryList({stem + QStringLiteral("_*.bin")}, QDir::Files).size(), 1);
    EXPECT_TRUE(printedLines().join('\n').contains(formatClp(named.total).mid(1)));

    // "Actualizar" loads the list again and shows the new quotation first.
    const Quotation newest = recordQuotation(std::nullopt, 2);
    QTest::mouseClick(dialog->findChild<QPushButton*>("quotationsRefresh"), Qt::LeftButton);
    EXPECT_TRUE(shown(dialog, "quotationsSpinner"));
    ASSERT_TRUE(waitUntil([&] { return model.state() == HistoryListModel::State::ready; }));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(model.rowAt(0).title.startsWith(newest.numberLabel() + QStringLiteral(" - ")));
}

TEST_F(HistoryDialogsTest, EmptyListsAndFailedLoads) {
    // The sandbox starts with no quotations, so the first load comes back empty.
    auto* quotations = new QuotationsHistoryDialog(*api, *printer, screen.get());
    quotations->open();
    ASSERT_TRUE(waitUntil(
        [&] { return quotations->model()->state() != HistoryListModel::State::loading; }));
    EXPECT_TRUE(shown(quotations, "quotationsEmpty"));
    EXPECT_EQ(quotations->findChild<QLabel*>("quotationsEmpty")->text(), "Sin cotizaciones");
    quotations->reject();

    sandbox::Faults faults;
    faults.serverError = true;
    server->setFaults(faults);
    // The same server-error check runs against both dialogs. The static_cast gives both ternary
    // branches the common base type.
    for (const bool sales : {true, false}) {
        SCOPED_TRACE(sales ? "sales" : "quotations");
        HistoryDialog* dialog =
            sales
                ? static_cast<HistoryDialog*>(new SalesHistoryDialog(*api, *printer, screen.get()))
                : new QuotationsHistoryDialog(*api, *printer, screen.get());
        dialog->open();
        ASSERT_TRUE(waitUntil(
            [&] { return dialog->model()->state() != HistoryListModel::State::loading; }));
        EXPECT_EQ(dialog->model()->state(), HistoryListModel::State::failed);
        const auto* banner = dialog->findChild<ui::ErrorBanner*>();
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->isVisibleTo(dialog));
        EXPECT_FALSE(banner->message().isEmpty());
        // The banner must show exactly the model's own error text, not a generic one.
        EXPECT_EQ(banner->message(), dialog->model()->errorMessage());
        if (sales) saveShot(*dialog, QStringLiteral("sales_history_failed"));
        dialog->reject();
    }
}

TEST_F(HistoryDialogsTest, LaterPagesLoadAsTheListScrolls) {
    for (int i = 0; i < 30; ++i) {
        // Thirty sales posted straight to the server: the first page of 25 leaves 5 for the second
        // page.
        const Reply reply =
            post("api/v1/sales", saleBody("page-" + std::to_string(i), "comprobante",
                                          cart[0].product.id, 1, cart[0].product.price));
        ASSERT_TRUE(reply.succeeded());
    }
    auto* dialog = new SalesHistoryDialog(*api, *printer, screen.get());
    dialog->open();
    HistoryListModel& model = *dialog->model();
    ASSERT_TRUE(waitUntil([&] { return model.state() == HistoryListModel::State::ready; }));
    EXPECT_EQ(model.rowCount(), 25);
    EXPECT_TRUE(model.hasMorePages());

    // A sale recorded meanwhile pushes one of the first page onto the second: shown once.
    ASSERT_TRUE(post("api/v1/sales", saleBody("page-late", "comprobante", cart[0].product.id, 1,
                                              cart[0].product.price))
                    .succeeded());
    QScrollBar* bar = dialog->listView()->verticalScrollBar();
    // Scrolling to the end is what makes the view ask the model for more rows.
    bar->setValue(bar->maximum());
    // Both conditions are needed: rows above 25 alone could still be part of an ongoing load.
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() > 25 && !model.isLoadingMore(); }));
    EXPECT_EQ(model.rowCount(), 30);
    EXPECT_FALSE(model.hasMorePages());
    QSet<std::int64_t> ids;
    for (int i = 0; i < model.rowCount(); ++i) ids.insert(model.rowAt(i).id);
    EXPECT_EQ(ids.size(), 30);
    // With no further pages, the root index reports nothing left to fetch.
    EXPECT_FALSE(model.canFetchMore({}));
}

TEST_F(HistoryDialogsTest, ReprintFailureShowsTheBarMessage) {
    sandbox::Faults faults;
    // With stamps that never arrive, the ticket sale recorded below never has a stamp for its
    // reprint.
    faults.stampsNeverArrive = true;
    server->setFaults(faults);
    recordSale(VoucherType::ticket, PaymentMethod::cash, 1);

    auto* dialog = new SalesHistoryDialog(*api, *printer, screen.get());
    dialog->open();
    ASSERT_TRUE(
        waitUntil([&] { return dialog->model()->state() == HistoryListModel::State::ready; }));
    tapPrint(*dialog, 0);
    EXPECT_EQ(dialog->barMessage(), QStringLiteral("Reimprimiendo..."));
    ASSERT_TRUE(waitUntil([&] { return dialog->printsRunning() == 0; }));
    EXPECT_EQ(dialog->barMessage(),
              "El documento electronico aun no tiene timbre SII. Reintenta la impresion desde "
              "Ventas.");
    EXPECT_EQ(dialog->barKind(), HistoryDialog::BarKind::failure);
    // After the failure, the row's printing flag is cleared again.
    EXPECT_FALSE(dialog->model()->isPrinting(dialog->model()->rowAt(0).id));
    saveShot(*dialog, QStringLiteral("sales_history_reprint_failed"));
    EXPECT_TRUE(printedLines().isEmpty());
}

TEST_F(HistoryDialogsTest, ClosingMidLoadOrMidPrintIsSafe) {
    recordSale(VoucherType::receipt, PaymentMethod::cash, 1);
    sandbox::Faults slow;
    // 300 ms of latency leaves time to destroy or close a dialog while its request is still
    // pending.
    slow.latencyMs = 300;
    server->setFaults(slow);

    // Destroyed while its first page is on the way.
    QPointer<HistoryDialog> loading = new SalesHistoryDialog(*api, *printer, screen.get());
    loading->open();
    // The dialog is deleted right after open. The 900 ms wait lets the delayed reply arrive with
    // the dialog already gone.
    delete loading.data();
    QTest::qWait(900);

    // Closed while a print runs: the print still ends in the emulator, then the dialog goes.
    server->setFaults({});
    QPointer<HistoryDialog> closed = new SalesHistoryDialog(*api, *printer, screen.get());
    closed->open();
    ASSERT_TRUE(
        waitUntil([&] { return closed->model()->state() == HistoryListModel::State::ready; }));
    server->setFaults(slow);
    closed->printRow(0);
    closed->accept();
    // Flushing deferred deletes here shows the dialog outlives accept while its print runs; it
    // only goes once the print ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(closed.isNull());
    ASSERT_TRUE(waitUntil([&] { return closed.isNull(); }));
    EXPECT_FALSE(printedLines().isEmpty());

    // Destroyed with its screen while a print waits for the voucher: nothing is printed.
    QFile::remove(emulatorFolder().filePath(QStringLiteral("last_voucher.bin")));
    // This dialog is never opened, yet its model is still expected to load.
    QPointer<HistoryDialog> orphan = new SalesHistoryDialog(*api, *printer, screen.get());
    server->setFaults({});
    ASSERT_TRUE(
        waitUntil([&] { return orphan->model()->state() == HistoryListModel::State::ready; }));
    server->setFaults(slow);
    orphan->printRow(0);
    delete orphan.data();
    QTest::qWait(900);
    EXPECT_TRUE(printedLines().isEmpty());
}

}  // namespace
}  // namespace tarvo::testing
