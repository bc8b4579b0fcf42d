/*
 * Runs the printer dialog against a CUPS backend that talks to a private scheduler started for
 * each test, and skips the test when no scheduler can start. The fixture builds a VoucherPrinter
 * over that backend, shows the dialog and waits out its opening work. The test checks the listed
 * queues and their marks, taps a queue to select it, then prints the test page. Success is judged
 * by what the scheduler delivered to each queue.
 */
#include "ui/printer_dialog.h"

#include "printer_dialog_tiles.h"
#include "printing/cups_printer_backend.h"
#include "printing/voucher_printer.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/private_cupsd.h"
#include "support/qt_printers.h"
#include "ui/theme.h"

#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace tarvo::ui {
namespace {

// The dialog over the CUPS backend and a private scheduler with three raw queues: the queues
// are listed with their state, a tap chooses one and "Prueba" prints on it.
class PrinterDialogOverCupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyTheme();
        QString reason;
        // Skipping instead of failing keeps the suite usable where no private scheduler can run,
        // and the reason says why.
        if (!cupsd.start(&reason))
            GTEST_SKIP() << "no private CUPS scheduler: " << reason.toStdString();
        printer = std::make_unique<VoucherPrinter>(
            std::make_unique<CupsPrinterBackend>(preferences, clock,
                                                 CupsServer{cupsd.host(), cupsd.port()}),
            clock);
        dialog = std::make_unique<PrinterDialog>(*printer);
        dialog->show();
        waitIdle();
    }

    void waitIdle() {
        // Fails the test if the dialog is still busy after ten seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy(); }, 10000));
    }

    QString text(const char* name) const {
        // EXPECT_NE reports a missing label by name but lets the test go on. The empty string
        // returned then makes the caller's comparison fail with a readable value.
        auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label != nullptr ? label->text() : QString();
    }

    PrinterDeviceTile* tile(const QString& id) const { return newestTile(*dialog, id); }

    // Runs pending deferred deletes, so widgets the dialog replaced through deleteLater are gone
    // before tiles or labels are looked up.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    testing::PrivateCupsd cupsd;
    testing::MemoryKeyValueStore preferences;
    // A fixed clock, so any time the printer stamps is the same on every run.
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
    std::unique_ptr<VoucherPrinter> printer;
    std::unique_ptr<PrinterDialog> dialog;
};

TEST_F(PrinterDialogOverCupsTest, ListsTheQueuesChoosesOneAndPrintsTheTestPageOnIt) {
    // Flushes deferred deletes so the labels read next are the ones from the finished opening.
    settle();
    EXPECT_EQ(text("printerStatusMessage"), QStringLiteral("Impresora CUPS lista: Caja."));
    EXPECT_EQ(text("printerStatusDetail"), QStringLiteral("Backend: cups  ·  Caja"));
    QStringList ids;
    // Collects the device ids in the order the dialog keeps them, which the next check pins down.
    for (const PrinterDevice& device : dialog->devices()) ids.append(device.id);
    // The chosen queue first; the emulator is offered beside the scheduler's queues.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("cups:Caja"), QStringLiteral("cups:Barra"),
                                QStringLiteral("cups:Cocina"), emulatorDevicePath()}));
    EXPECT_EQ(tile(QStringLiteral("cups:Caja"))->trailingIconName(),
              QStringLiteral("check_circle"));
    // The stopped queue is listed but cannot be used now.
    EXPECT_EQ(tile(QStringLiteral("cups:Cocina"))->trailingIconName(),
              QStringLiteral("radio_unchecked"));

    // Screenshots are taken only when TARVO_SHOTS_DIR is set; otherwise this block does nothing.
    const QString shots = qEnvironmentVariable("TARVO_SHOTS_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        QTest::qWait(50);  // the list's pending layout, as the event loop would run it
        dialog->grab().save(QDir(shots).filePath(QStringLiteral("cups_dialog.png")));
    }

    // Tapping Barra selects it. The stored preference then holds the bare queue name, without the
    // cups: prefix used in the device id.
    QTest::mouseClick(tile(QStringLiteral("cups:Barra")), Qt::LeftButton);
    waitIdle();
    settle();
    EXPECT_EQ(
        text("printerStatusMessage"),
        QStringLiteral(
            "Impresora CUPS seleccionada: Barra. Usa Prueba para confirmar salida en papel."));
    EXPECT_EQ(preferences.value(selectedPrinterKey()), QStringLiteral("Barra"));

    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("printerTestButton")),
                      Qt::LeftButton);
    waitIdle();
    EXPECT_EQ(dialog->snackBar()->text(), QStringLiteral("Orden de impresion enviada a Barra."));
    EXPECT_EQ(dialog->snackBar()->kind(), PrinterSnackBar::Kind::success);
    // The scheduler delivers asynchronously, so the test polls for up to 15 seconds and prints the
    // tail of the scheduler's error log on failure.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !cupsd.delivered(QStringLiteral("Barra")).isEmpty(); }, 15000))
        << cupsd.errorLogTail().toStdString();
    EXPECT_TRUE(cupsd.delivered(QStringLiteral("Barra")).contains("Prueba directa de impresora"));
    // Caja, the queue chosen before the tap, receives nothing.
    EXPECT_TRUE(cupsd.delivered(QStringLiteral("Caja")).isEmpty());
}

}  // namespace
}  // namespace tarvo::ui
