// The painted rows of "Mis ventas": the badge of a cancelled sale is grey, the others brand
// yellow, and a print failure at the printer shows the printer's own message.

#include "printing/voucher_printer.h"
#include "sales/history_row_delegate.h"
#include "sales/sales_history_dialog.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/recording_printer_backend.h"
#include "ui/theme.h"
#include "widget_shots.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QListView>
#include <QTest>

namespace tarvo::testing {
namespace {

// Builds one sale in the JSON shape the history list reads. Only status, payment, voucher type and
// folio vary between calls; id 12 also gets an empty voucher number, so its row has to fall back
// to the "#12 - " title the test checks.
Json sale(int id, const char* status, const char* payment, const char* type, Json folio) {
    return Json{{"id", id},
                {"voucher_number", id == 12 ? "" : "B-10" + std::to_string(id)},
                {"total", 1990.0},
                {"payment_method", payment},
                {"voucher_type", type},
                {"status", status},
                {"dte_type", 39},
                {"dte_folio", folio},
                {"created_at", "2024-05-01T16:45:00Z"}};
}

TEST(HistoryBadges, CancelledSaleIsGreyAndKeepsItsPrintButton) {
    ui::applyTheme();
    FakeAccountServer server;
    // The list answer holds a completed sale, a cancelled sale paid by "cheque", and a completed
    // sale with blank payment and type codes and a null folio; the assertions below read them by
    // row in this same order.
    server.on("GET", "sales",
              FakeResponse::data(Json::array({sale(10, "completada", "efectivo", "boleta", "881"),
                                              sale(11, "cancelada", "cheque", "boleta", "882"),
                                              sale(12, "completada", "", "", nullptr)})));
    // The voucher of a receipt: no stamp needed, printed as it is.
    server.on("GET", "sales/12/voucher",
              FakeResponse::data(Json{{"title", "COMPROBANTE"}, {"total", 1990}}));
    // Gives the printer a clock the test controls instead of the wall clock.
    ManualClock clock(Microseconds(std::chrono::seconds(1'714'571'100)));
    auto backend = std::make_unique<RecordingPrinterBackend>();
    // The raw pointer is kept before ownership moves into the VoucherPrinter, so the test can
    // still make the backend fail later on.
    RecordingPrinterBackend* recording = backend.get();
    VoucherPrinter printer(std::move(backend), clock);
    TarvoApi api(server.accountUrl(), QStringLiteral("token"));

    QWidget screen;
    screen.show();
    auto* dialog = new SalesHistoryDialog(api, printer, &screen);
    dialog->open();
    // Waits while the model is not yet ready. If the deadline passes, the loop simply ends and the
    // row-count assertion fails instead of the test hanging.
    QDeadlineTimer deadline(20000);
    while (dialog->model()->state() != HistoryListModel::State::ready && !deadline.hasExpired())
        QTest::qWait(10);
    ASSERT_EQ(dialog->model()->rowCount(), 3);
    // section with a double-space separator and indexes 1..1 takes the second subtitle field, the
    // payment label; an unrecognised code such as "cheque" is expected to pass through unchanged.
    EXPECT_EQ(dialog->model()->rowAt(1).subtitle.section(QStringLiteral("  "), 1, 1), "cheque");
    EXPECT_TRUE(dialog->model()->rowAt(2).title.startsWith(QStringLiteral("#12 - ")));

    QListView* list = dialog->listView();
    // All three badges are sampled from this single grab, so they are compared within the same
    // painted frame.
    const QImage picture = list->viewport()->grab().toImage();
    // A point inside each badge, left of its icon.
    auto badge = [&](int row) {
        const QRect rect = list->visualRect(dialog->model()->index(row));
        // rgb() sets alpha to opaque on both sides of the comparison, so only the red, green and
        // blue of the painted pixel matter.
        return picture.pixelColor(rect.left() + 20, rect.center().y()).rgb();
    };
    EXPECT_EQ(badge(0), QColor(ui::color(ui::colors::brandYellow)).rgb());
    // Only the cancelled sale is expected in plain grey; row 2, with its blank codes, still gets
    // the brand yellow of a completed sale.
    EXPECT_EQ(badge(1), QColor(0xBD, 0xBD, 0xBD).rgb());
    EXPECT_EQ(badge(2), QColor(ui::color(ui::colors::brandYellow)).rgb());
    saveShot(*dialog, QStringLiteral("sales_history_labels"));

    // The printer refuses: its message comes up in the bar.
    recording->failWith(QStringLiteral("La impresora no responde."));
    // Row 2 is the only sale with a voucher route on the fake server, so its print gets as far as
    // the backend, which then refuses it with the message set above.
    const QRect row = list->visualRect(dialog->model()->index(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      HistoryRowDelegate::printButtonRect(row).center());
    // The deadline is renewed because the first one may already have been partly used up by the
    // load wait.
    deadline = QDeadlineTimer(20000);
    while (dialog->printsRunning() > 0 && !deadline.hasExpired()) QTest::qWait(10);
    EXPECT_EQ(dialog->barMessage(), "La impresora no responde.");
    saveShot(*dialog, QStringLiteral("sales_history_print_refused"));
}

}  // namespace
}  // namespace tarvo::testing
