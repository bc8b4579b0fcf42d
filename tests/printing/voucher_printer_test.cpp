/*
 * Drives VoucherPrinter against a RecordingPrinterBackend that records the jobs it is sent, with a
 * ManualClock fixed at a local time. The tests check receipt and quotation text, ESC/POS payloads,
 * cash-drawer pulses, refusals, and the lenient parsing of platform records. Each fixture test
 * gets a fresh printer that owns its backend. A raw pointer lets the test read jobs() and set
 * failWith(), which the later calls in that test then hit. Every asynchronous call runs to
 * completion through awaitTask, so a PrinterException thrown inside a task surfaces at that call.
 */
#include "printing/voucher_printer.h"
#include "printing/escpos_builder.h"
#include "printing/plain_receipt.h"
#include "printing/printer_backend.h"
#include "printing/voucher_print_renderer.h"
#include "stamp_fixtures.h"
#include "support/escpos_decoder.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/qt_printers.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using testing::awaitTask;
using testing::decodeEscPos;

// 1 May 2024, 13:45 on the local clock.
Microseconds localTime() {
    // The time is built in Qt::LocalTime and then turned into epoch milliseconds, so the printed
    // date and time match the expected text in whatever time zone the tests run.
    const QDateTime local(QDate(2024, 5, 1), QTime(13, 45, 10), Qt::LocalTime);
    return Microseconds(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

// A 38-column receipt line: the label, then the amount ending in the last column.
QString row(const QString& label, const QString& amount) {
    // The label is padded to 38 minus the amount's width. For "$5.000" (6 characters) the label is
    // padded to 32. leftJustified does not truncate here, so a label longer than that makes the
    // line wider than 38.
    return label.leftJustified(38 - amount.size(), QLatin1Char(' ')) + amount;
}

// Only the fields the receipt reads are set. The printed amount is price times quantity: 2500 x 2
// gives $5.000, and 4600 x 1.5 gives $6.900.
CartItem item(const QString& name, double price, double quantity, bool weighted = false) {
    CartItem line;
    line.product.name = name;
    line.product.price = price;
    line.product.isWeighted = weighted;
    line.quantity = quantity;
    return line;
}

// The printer owns its backend; the backend member is a non-owning pointer into it and stays valid
// only while printer lives.
class VoucherPrinterTest : public ::testing::Test {
protected:
    VoucherPrinterTest() {
        auto owned = std::make_unique<testing::RecordingPrinterBackend>();
        backend = owned.get();
        // clock is declared above printer, so it is already constructed when it is passed here.
        printer = std::make_unique<VoucherPrinter>(std::move(owned), clock);
        // The padded title and the blank subtitle test trimming: the expected header shows the
        // title trimmed and has no subtitle line.
        settings.title = QStringLiteral(" Cafeteria El Anden ");
        settings.subtitle = QStringLiteral("   ");
        settings.rut = QStringLiteral("76.123.456-K");
        settings.address = QStringLiteral("Av. Matta 1234");
        settings.commune = QStringLiteral("Santiago");
    }

    testing::ManualClock clock{localTime()};
    testing::RecordingPrinterBackend* backend = nullptr;
    std::unique_ptr<VoucherPrinter> printer;
    VoucherSettings settings;
    // One name long enough to wrap onto two lines, and one item sold by weight, which prints its
    // quantity with three decimals and kg.
    const std::vector<CartItem> cart{
        item(QStringLiteral("Empanada de pino horneada con aceitunas y huevo"), 2500, 2),
        item(QStringLiteral("Queso mantecoso"), 4600, 1.5, true)};
};

TEST_F(VoucherPrinterTest, OfflineSaleTextAndJob) {
    const QString rule(38, QLatin1Char('-'));
    const QStringList expected{
        "COMPROBANTE DE VENTA",
        "",
        "Cafeteria El Anden",
        "RUT: 76.123.456-K",
        "Av. Matta 1234, Santiago",
        rule,
        "Nro: OFF-1a2b3c4d",
        "Fecha: 01/05/24 13:45",
        "Pago: Efectivo",
        rule,
        "Empanada de pino horneada con",
        row("aceitunas y huevo", "$5.000"),
        "  2",
        row("Queso mantecoso", "$6.900"),
        "  1.500 kg",
        rule,
        row("Neto", "$10.000"),
        row("IVA 19%", "$1.900"),
        row("TOTAL", "$11.900"),
        row("Recibido", "$10.000"),
        row("Vuelto", "$0"),
        rule,
        "PENDIENTE DE SINCRONIZAR",
    };
    // Only the first eight characters of the UUID appear, as OFF-1a2b3c4d in the number, the job
    // name and the job id.
    const QString uuid = QStringLiteral("1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d");
    // Totals: 5.000 + 6.900 = 11.900 gross, of which 10.000 is net and 1.900 is the 19% tax.
    // Paying 10.000 against 11.900 still prints change of $0.
    EXPECT_EQ(printer->buildOfflineSaleText(uuid, cart, PaymentMethod::cash, settings, 10000),
              expected.join('\n'));

    // An amount paid of 0 prints neither the amount received nor the change.
    const QString unpaid =
        printer->buildOfflineSaleText(uuid, cart, PaymentMethod::debit, settings, 0);
    EXPECT_FALSE(unpaid.contains(QStringLiteral("Recibido")));
    EXPECT_FALSE(unpaid.contains(QStringLiteral("Vuelto")));
    // The payment line follows the method: Debito here, against Efectivo for cash above.
    EXPECT_TRUE(unpaid.contains(QStringLiteral("\nPago: Debito\n")));

    // The job's text must equal the text built above, so printing sends exactly what
    // buildOfflineSaleText returns.
    awaitTask(printer->printOfflineSale(uuid, cart, PaymentMethod::cash, settings, 10000));
    ASSERT_EQ(backend->jobs().size(), 1u);
    const auto& job = backend->jobs()[0];
    // The title is a fixed program label; jobName adds the receipt id after a space.
    EXPECT_EQ(job.title, QStringLiteral("TarvoPOS Zevuruzezuv"));
    EXPECT_EQ(job.jobName, QStringLiteral("TarvoPOS Zevuruzezuv OFF-1a2b3c4d"));
    EXPECT_EQ(job.jobId, QStringLiteral("OFF-1a2b3c4d"));
    EXPECT_EQ(job.text, expected.join('\n'));
}

TEST_F(VoucherPrinterTest, OfflineQuotation) {
    // A default VoucherSettings has no title and no RUT, so the header falls back to the program
    // label and prints no RUT line.
    VoucherSettings defaults;
    const QString text =
        printer->buildOfflineQuotationText(QStringLiteral("9f8e7d6c-0000"), cart, defaults);
    const QStringList lines = text.split('\n');
    EXPECT_EQ(lines.mid(0, 4),
              (QStringList{"COTIZACION", "", "TarvoPOS Zevuruzezuv", QString(38, '-')}));
    // The number is COT-OFF- followed by the first eight characters of the id, which here stop
    // just before the dash.
    EXPECT_EQ(lines.value(4), QStringLiteral("Nro: COT-OFF-9f8e7d6c"));
    EXPECT_FALSE(text.contains(QStringLiteral("Pago:")));
    EXPECT_FALSE(text.contains(QStringLiteral("RUT:")));
    EXPECT_EQ(lines.last(), QStringLiteral("COTIZACION PENDIENTE DE SINCRONIZAR"));

    awaitTask(printer->printOfflineQuotation(QStringLiteral("9f8e7d6c-0000"), cart, defaults));
    ASSERT_EQ(backend->jobs().size(), 1u);
    EXPECT_EQ(backend->jobs()[0].jobName, QStringLiteral("TarvoPOS Zevuruzezuv COT-OFF-9f8e7d6c"));
    EXPECT_EQ(backend->jobs()[0].jobId, QStringLiteral("COT-OFF-9f8e7d6c"));
}

TEST(OfflineReceiptLines, AmountAndItemLayout) {
    // A blank label prints as "-".
    EXPECT_EQ(detail::amountLine(QStringLiteral("   "), 5), row("-", "$5"));
    EXPECT_EQ(detail::amountLine(QStringLiteral("Una etiqueta larguisima de mas de treinta y ocho"),
                                 1000),
              QStringLiteral("Una etiqueta larguisima de mas  $1.000"));  // cut to 31, padded to 32
    // With only empty or blank text for the name, the line falls back to the label Producto and
    // still ends in column 38.
    EXPECT_EQ(detail::itemAmountLines(QString(), QStringLiteral(" "), 990),
              QStringList{row("Producto", "$990")});
}

// Each line gets ESC/POS commands chosen by its content. A fixed bold, centred banner comes first.
// The document title is bold and double size (GS ! 17), the Total line is bold, the thanks and
// stamp notices are centred, and other lines are plain.
TEST(PlainReceiptPayload, EmphasisFollowsTheLineKind) {
    const QString text = QStringLiteral(
                             "COMPROBANTE DE VENTA\r\n"
                             "  2\r"
                             "Total   $11.900\n"
                             "Muchas gracias\n"
                             "Ver timbre electronico\n"
                             "PENDIENTE DE SINCRONIZAR\n"
                             "¿Sí? ñandú € ") +
                         QString(50, QLatin1Char('x'));
    // decodeEscPos turns the bytes back into readable commands, so the expected payload can be
    // written as text.
    const QStringList commands = decodeEscPos(detail::buildEscPosPayload(text)).commandList();
    // A \r\n pair, a lone \r and \n each end a line. The last line breaks at the space before the
    // x's, and the 50-x word is then cut into 42 and 8. Accents are stripped and the euro sign
    // becomes ?. The payload ends with a feed of four lines (ESC d 4) and a cut (GS V).
    const QStringList expected{"ESC @",
                               "ESC t 2",
                               "ESC a 1",
                               "ESC E 1",
                               "LINE \"TARVOPOS RESTAURANTE\"",
                               "ESC E 0",
                               "ESC a 0",
                               "LF",
                               "ESC a 1",
                               "ESC E 1",
                               "GS ! 17",
                               "LINE \"COMPROBANTE DE VENTA\"",
                               "GS ! 0",
                               "ESC E 0",
                               "ESC a 0",
                               "LINE \"  2\"",
                               "ESC E 1",
                               "LINE \"Total   $11.900\"",
                               "ESC E 0",
                               "ESC a 1",
                               "LINE \"Muchas gracias\"",
                               "ESC a 0",
                               "ESC a 1",
                               "LINE \"Ver timbre electronico\"",
                               "ESC a 0",
                               "LINE \"PENDIENTE DE SINCRONIZAR\"",
                               QStringLiteral("LINE \"¿Si? nandu ?\""),
                               "LINE \"" + QString(42, 'x') + "\"",
                               "LINE \"" + QString(8, 'x') + "\"",
                               "LF",
                               "ESC d 4",
                               "GS V 66 0"};
    EXPECT_EQ(commands, expected);
}

TEST_F(VoucherPrinterTest, OfficialVoucherJobAndRefusals) {
    const Json stamp =
        Json::object({{"render_type", "ted_xml"}, {"value", toStd(testing::sampleTed())}});
    Json boleta = Json::object({{"document", Json::object({{"type", "boleta"}, {"number", "77"}})},
                                {"dte", Json::object({{"timbre", stamp}})}});
    awaitTask(printer->printOfficialVoucher(QStringLiteral(" B-77 "), boleta));
    ASSERT_EQ(backend->jobs().size(), 1u);
    EXPECT_EQ(backend->jobs()[0].jobName, QStringLiteral("TarvoPOS Zevuruzezuv B-77"));
    EXPECT_EQ(backend->jobs()[0].rendererLogs,
              (QStringList{"Timbre SII recibido", "Timbre SII convertido a raster ESC/POS"}));

    // A boleta without any stamp is refused before it is rendered.
    boleta.erase("dte");
    try {
        awaitTask(printer->printOfficialVoucher(QStringLiteral("B-78"), boleta));
        // FAIL() is reached only if no exception got to the catch below.
        FAIL() << "expected a refusal";
    } catch (const PrinterException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("La boleta o factura aun no tiene timbre SII. No "
                                                  "se envio un voucher incompleto."));
    }
    // Still one job: the refusal happens before anything reaches the backend.
    EXPECT_EQ(backend->jobs().size(), 1u);

    // A receipt without folio or PDF is not electronic and prints without a stamp; a failed
    // print becomes the printer's message.
    backend->failWith(QStringLiteral("La impresora Windows no esta lista."));
    const Json receipt = Json::object({{"document", Json::object({{"type", "comprobante"}})}});
    try {
        // With an empty number, the job id falls back to COMPROBANTE DE PAGO.
        awaitTask(printer->printOfficialVoucher(QString(), receipt));
        FAIL() << "expected the printer's failure";
    } catch (const PrinterException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("La impresora Windows no esta lista."));
    }
    // The backend records the failed job before failing it, which is why the count reaches 2. No
    // renderer logs appear because no stamp is involved.
    ASSERT_EQ(backend->jobs().size(), 2u);
    EXPECT_TRUE(backend->jobs()[1].rendererLogs.isEmpty());
    EXPECT_EQ(backend->jobs()[1].jobId, QStringLiteral("COMPROBANTE DE PAGO"));
}

TEST_F(VoucherPrinterTest, CashCloseUsesTheRepliesOwnVoucher) {
    CashRegisterSession session;
    session.id = 7;
    const Json own = Json::object(
        {{"document", Json::object({{"title", "Cierre de caja"}, {"number", "SRV-7"}})}});
    // In the first reply the voucher sits at the top. In the second, the top-level voucher is not
    // an object, so the one under data.voucher is used. Both must print the server's own number
    // SRV-7, while the job name uses the session id.
    for (const Json& reply :
         {Json::object({{"voucher", own}}),
          Json::object({{"voucher", "x"}, {"data", Json::object({{"voucher", own}})}})}) {
        awaitTask(printer->printCashRegisterClose(reply, session, QString(), 0));
        EXPECT_EQ(backend->jobs().back().jobName, QStringLiteral("TarvoPOS Zevuruzezuv CIERRE-7"));
        EXPECT_TRUE(backend->jobs().back().previewText.contains(QStringLiteral("NRO: SRV-7")));
    }

    // Counting what was expected prints a difference of 0; blank notes print the default footer.
    session.expectedCash = 50000;
    // Counted cash equals expected cash, 50000 - 50000 = 0, so the DIFERENCIA entry at index 13 is
    // 0.0. The blank notes fall back to the default thanks message, and the document number is the
    // session id.
    const Json local =
        printer->buildCashRegisterCloseVoucher(session, QStringLiteral("   "), 50000);
    EXPECT_EQ(local["cash_close"]["lines"][13],
              Json::parse(R"({"label":"DIFERENCIA","value":0.0})"));
    EXPECT_EQ(local["footer"]["thanks_message"], "Caja cerrada correctamente");
    EXPECT_EQ(local["meta"]["datetime_human"], "01/05/24 13:45");
    EXPECT_EQ(local["document"]["number"], "7");
}

TEST_F(VoucherPrinterTest, RecordsAndTestPage) {
    const PrinterStatus status = awaitTask(printer->prepare());
    EXPECT_TRUE(status.ready);
    // prepare passes the backend a single true flag.
    EXPECT_EQ(backend->prepareCalls(), std::vector<bool>{true});

    PrinterDevice device;
    device.id = QStringLiteral("windows:Caja");
    device.devicePath = QStringLiteral("Caja");
    device.label = QStringLiteral("Caja");
    awaitTask(printer->selectPrinter(device));
    ASSERT_EQ(backend->selections().size(), 1u);
    // The backend receives device.toPlatform(), and the label field stays out of what it is given.
    EXPECT_EQ(backend->selections()[0], device.toPlatform());
    EXPECT_FALSE(backend->selections()[0].contains("label"));

    const PrinterInventory inventory = awaitTask(printer->listPrinters());
    ASSERT_EQ(inventory.devices.size(), 1u);
    EXPECT_TRUE(inventory.devices[0].selected);

    const PrintResult ok = awaitTask(printer->printTest());
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.message, QStringLiteral("Voucher generado en el emulador ESC/POS 80mm."));
    backend->failWith(QStringLiteral("No se pudo imprimir en Caja: OpenPrinter fallo: 1801"));
    // Once the backend fails, printTest and printText throw PrinterException instead of returning
    // a failed PrintResult.
    EXPECT_THROW(awaitTask(printer->printTest()), PrinterException);
    EXPECT_THROW(awaitTask(printer->printText(QStringLiteral("n"), QStringLiteral("t"),
                                              QStringLiteral("i"))),
                 PrinterException);
}

// A cash payment's receipt carries the drawer pulse, ESC p 0 25 250, inside its own job right
// after the printer reset; a card payment's carries none. Nothing else in the job changes.
TEST_F(VoucherPrinterTest, TheDrawerPulseTravelsInsideACashReceiptOnly) {
    // The bytes of ESC p 0 25 250: pin 0, then pulse times 25 and 250.
    const QByteArray pulse("\x1b\x70\x00\x19\xfa", 5);
    const Json stamp =
        Json::object({{"render_type", "ted_xml"}, {"value", toStd(testing::sampleTed())}});
    const Json boleta =
        Json::object({{"document", Json::object({{"type", "boleta"}, {"number", "81"}})},
                      {"payment", Json::object({{"method_label", "Efectivo"}})},
                      {"dte", Json::object({{"timbre", stamp}})}});
    const QString uuid = QStringLiteral("1a2b3c4d-5e6f");
    // Each case prints once with the drawer opening and once with it kept closed. Both are cash
    // payments, so only the drawer argument differs between the two jobs.
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(CashDrawer)> print;
    };
    const std::vector<Case> cases{
        {"official voucher",
         [&](CashDrawer drawer) {
             return printer->printOfficialVoucher(QStringLiteral("B-81"), boleta,
                                                  {.drawer = drawer});
         }},
        {"offline receipt",
         [&](CashDrawer drawer) {
             return printer->printOfflineSale(uuid, cart, PaymentMethod::cash, settings, 20000,
                                              drawer);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        awaitTask(c.print(CashDrawer::open));
        const QByteArray cash = backend->jobs().back().bytes;
        awaitTask(c.print(CashDrawer::keepClosed));
        const QByteArray card = backend->jobs().back().bytes;

        EXPECT_FALSE(card.contains(pulse));
        // Index 5 is just past ESC @ (2 bytes) and ESC t 2 (3 bytes).
        EXPECT_EQ(cash.indexOf(pulse), 5);
        EXPECT_EQ(cash.count(pulse), 1);
        // Splicing the pulse into the card job at byte 5 gives the cash job byte for byte, which
        // shows the pulse is the only difference.
        EXPECT_EQ(cash, card.left(5) + pulse + card.mid(5));
        const QStringList commands = decodeEscPos(cash).commandList();
        EXPECT_EQ(commands.mid(0, 3), (QStringList{"ESC @", "ESC t 2", "ESC p 0 25 250"}));
        EXPECT_FALSE(decodeEscPos(card).commandList().join('\n').contains(QStringLiteral("ESC p")));
    }
}

// The drawer never fails the sale: a voucher that cannot be printed still opens it with a job of
// its own, and a drawer that cannot be opened is a result to show, not an exception.
TEST_F(VoucherPrinterTest, TheDrawerOpensEvenWhenTheVoucherCannotPrint) {
    const Json unstamped =
        Json::object({{"document", Json::object({{"type", "boleta"}, {"number", "82"}})}});
    // The unstamped boleta is refused, but because the drawer was asked to open, the pulse still
    // goes out alone as one job whose name ends in cajon.
    EXPECT_THROW(awaitTask(printer->printOfficialVoucher(QStringLiteral("B-82"), unstamped,
                                                         {.drawer = CashDrawer::open})),
                 PrinterException);
    ASSERT_EQ(backend->jobs().size(), 1u);
    EXPECT_EQ(backend->jobs()[0].bytes, detail::escpos::drawerPulse());
    EXPECT_EQ(backend->jobs()[0].jobName, QStringLiteral("TarvoPOS Zevuruzezuv cajon"));

    // Without the drawer, the refusal sends nothing.
    EXPECT_THROW(awaitTask(printer->printOfficialVoucher(QStringLiteral("B-82"), unstamped)),
                 PrinterException);
    EXPECT_EQ(backend->jobs().size(), 1u);

    // openDrawer reports through DrawerResult. On failure the message is the backend's text after
    // the prefix "No se pudo abrir el cajon: ".
    const DrawerResult opened = awaitTask(printer->openDrawer());
    EXPECT_TRUE(opened.opened);
    EXPECT_EQ(opened.message, QStringLiteral("Cajon abierto."));

    backend->failWith(QStringLiteral("La impresora Caja esta fuera de linea."));
    const DrawerResult refused = awaitTask(printer->openDrawer());
    EXPECT_FALSE(refused.opened);
    EXPECT_EQ(refused.message,
              QStringLiteral("No se pudo abrir el cajon: La impresora Caja esta fuera de linea."));
}

// A backend that fails instead of answering (no scheduler, PowerShell missing).
class BrokenBackend : public testing::RecordingPrinterBackend {
public:
    // The co_return makes this function a coroutine, so the throw happens inside the task body.
    // The co_return line itself never runs.
    QCoro::Task<Json> printRaw(QByteArray, QString, QString, QString, QStringList) override {
        throw PrinterBackendError(QStringLiteral("No se encontro PowerShell en Windows."));
        co_return Json();
    }
};

TEST(VoucherPrinterDrawer, ABackendThatThrowsGivesAResult) {
    testing::ManualClock clock{localTime()};
    VoucherPrinter printer(std::make_unique<BrokenBackend>(), clock);
    // The error is a PrinterBackendError thrown from inside the task, not a PrinterException, and
    // openDrawer still turns it into a result with the same prefix.
    const DrawerResult result = awaitTask(printer.openDrawer());
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(result.message,
              QStringLiteral("No se pudo abrir el cajon: No se encontro PowerShell en Windows."));
}

// "Abrir cajon al cobrar en efectivo" is kept per receipt printer and is on until turned off.
TEST(VoucherPrinterDrawer, TheSettingIsKeptPerReceiptPrinter) {
    testing::ManualClock clock{localTime()};
    testing::MemoryKeyValueStore preferences;
    // The selected printer is read from the store, so receiptPrinter is Caja before prepare is
    // ever called.
    preferences.setValue(selectedPrinterKey(), QStringLiteral("Caja"));
    VoucherPrinter printer(std::make_unique<testing::RecordingPrinterBackend>(), clock,
                           &preferences);
    EXPECT_EQ(printer.receiptPrinter(), QStringLiteral("Caja"));
    EXPECT_TRUE(printer.opensDrawerOnCash());

    // Settings are keyed by printer name, and the form without an argument asks about the current
    // receipt printer. The emulator's path was never set, so it stays on.
    printer.setOpensDrawerOnCash(QStringLiteral("Caja"), false);
    printer.setOpensDrawerOnCash(QStringLiteral("Barra"), true);
    EXPECT_FALSE(printer.opensDrawerOnCash());
    EXPECT_TRUE(printer.opensDrawerOnCash(QStringLiteral("Barra")));
    EXPECT_TRUE(printer.opensDrawerOnCash(emulatorDevicePath()));

    // Another screen's printer over the same preferences reads the same settings, and follows
    // the receipt printer when the cashier chooses another.
    VoucherPrinter other(std::make_unique<testing::RecordingPrinterBackend>(), clock, &preferences);
    // A second printer over the same store reads the value the first one wrote, and it reads the
    // current selection on each call.
    EXPECT_FALSE(other.opensDrawerOnCash());
    preferences.setValue(selectedPrinterKey(), QStringLiteral("Barra"));
    EXPECT_TRUE(other.opensDrawerOnCash());

    // Unreadable settings open the drawer, as nothing was turned off.
    preferences.setValue(cashDrawerKey(), QStringLiteral("{no json"));
    preferences.setValue(selectedPrinterKey(), QStringLiteral("Caja"));
    // The unreadable value counts as on. Writing over it works: the false set through other is
    // seen by printer.
    EXPECT_TRUE(other.opensDrawerOnCash());
    other.setOpensDrawerOnCash(QStringLiteral("Caja"), false);
    EXPECT_FALSE(printer.opensDrawerOnCash());

    // With nothing stored, the printer the backend last named is the receipt printer.
    preferences.remove(selectedPrinterKey());
    EXPECT_EQ(other.receiptPrinter(), std::nullopt);
    // prepare lets the backend name a printer, here the emulator path, which then becomes the
    // receipt printer.
    awaitTask(other.prepare());
    EXPECT_EQ(other.receiptPrinter(), emulatorDevicePath());
}

TEST(PrinterRecords, ReadAnyValue) {
    // A failure with no message gets the default "No se pudo imprimir".
    EXPECT_EQ(PrintResult::fromPlatform(Json::object({{"success", false}})).message,
              QStringLiteral("No se pudo imprimir"));
    // Only a real boolean counts: the string "true" reads as failure.
    EXPECT_EQ(PrintResult::fromPlatform(Json::object({{"success", "true"}})).success, false);
    // A bare true and a bare 42 both read as success; the bare true gets the default message
    // Impreso.
    EXPECT_EQ(PrintResult::fromPlatform(Json(true)).message, QStringLiteral("Impreso"));
    EXPECT_TRUE(PrintResult::fromPlatform(Json(42)).success);

    // A value that is not an object gives the none backend and an unknown status.
    const PrinterStatus unknown = PrinterStatus::fromPlatform(Json("x"));
    EXPECT_EQ(unknown.backend, QStringLiteral("none"));
    EXPECT_EQ(unknown.message, QStringLiteral("Estado desconocido"));

    // The vendor id given as a string reads as 1208, and 3.6 rounds to 4. available 1 reads as
    // false because only a boolean counts there. The missing label defaults to Impresora.
    const PrinterDevice device = PrinterDevice::fromPlatform(
        Json::parse(R"({"vendorId": "1208", "productId": 3.6, "available": 1, "ready": true})"));
    EXPECT_EQ(device.vendorId, 1208);
    EXPECT_EQ(device.productId, 4);
    EXPECT_FALSE(device.available);
    EXPECT_TRUE(device.ready);
    EXPECT_EQ(device.label, QStringLiteral("Impresora"));

    // An array is not an inventory object, so the result has no devices and a fixed error message.
    const PrinterInventory bad = PrinterInventory::fromPlatform(Json::array());
    EXPECT_TRUE(bad.devices.empty());
    EXPECT_EQ(bad.status.message, QStringLiteral("No se pudieron leer impresoras."));

    // The bare 5 in the list is skipped. The selected device d comes first and the unavailable c
    // comes last.
    const PrinterInventory sorted = PrinterInventory::fromPlatform(Json::parse(R"({"devices": [
        {"id": "a", "backend": "windows", "label": "Zeta", "available": true},
        {"id": "b", "backend": "usb", "devicePath": "usb:1", "available": true},
        {"id": "c", "backend": "windows", "devicePath": "Barra", "available": false},
        {"id": "d", "backend": "windows", "devicePath": "Caja", "available": true, "selected": true},
        {"id": "e", "backend": "windows", "devicePath": "Alfa", "available": true}, 5]})"));
    QStringList order;
    for (const PrinterDevice& d : sorted.devices) order.append(d.id);
    EXPECT_EQ(order, (QStringList{"d", "b", "e", "a", "c"}));
}

}  // namespace
}  // namespace tarvo
