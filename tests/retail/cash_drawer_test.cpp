// The cash drawer at the counter: a sale paid in cash opens it (the pulse inside the receipt's
// own job, or alone when no receipt prints), a card sale never does, nor a cash one at a printer
// whose drawer option is off; "Abrir cajon" in the account menu opens it and says what became of
// it.

#include "printing/print_chain.h"
#include "retail/pos_header.h"
#include "retail/pos_screen.h"
#include "retail_test_support.h"
#include "ui/product_image.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

namespace tarvo::testing {
namespace {

const QByteArray kPulse = QByteArray::fromHex("1b700019fa");

Json saleWithVoucher(std::int64_t id, const std::string& number) {
    return {
        {"success", true},
        {"data",
         {{"id", id},
          {"voucher_number", number},
          {"total", 1190},
          {"voucher",
           {{"document", {{"type", "comprobante"}, {"title", "COMPROBANTE"}, {"number", number}}},
            {"items", Json::array({{{"name", "Cafe"}, {"quantity", 1}, {"total", 1190}}})},
            {"totals", {{"total", 1190}}}}}}}};
}

// What reached the printer, job by job: "receipt", "receipt+drawer" or "drawer" (the pulse alone).
std::string printed(const RecordingPrinterBackend& backend) {
    std::string jobs;
    for (const auto& job : backend.jobs()) {
        if (!jobs.empty()) jobs += ",";
        if (job.bytes == kPulse) {
            jobs += "drawer";
        } else {
            jobs += job.bytes.contains(kPulse) ? "receipt+drawer" : "receipt";
        }
    }
    return jobs;
}

class CashDrawerTest : public RetailStateTest {
protected:
    void SetUp() override {
        serveShop(Json::array({productJson(7, "Cafe", 1190)}));
        server.on("POST", "sales", FakeResponse::json(saleWithVoucher(41, "C-41"), 201));
    }
};

TEST_F(CashDrawerTest, ACashSaleOpensTheDrawerAndACardSaleNever) {
    struct Case {
        const char* what;
        PaymentMethod method;
        bool autoPrint;
        bool offline;
        bool drawerOption;
        std::string printed;
    };
    const Case cases[] = {
        {"cash, printed", PaymentMethod::cash, true, false, true, "receipt+drawer"},
        {"debit card, printed", PaymentMethod::debit, true, false, true, "receipt"},
        {"cash, not printed", PaymentMethod::cash, false, false, true, "drawer"},
        {"transfer, not printed", PaymentMethod::transfer, false, false, true, ""},
        {"cash with the drawer option off", PaymentMethod::cash, true, false, false, "receipt"},
        {"cash, offline", PaymentMethod::cash, true, true, true, "receipt+drawer"},
        {"credit card, offline", PaymentMethod::credit, true, true, true, "receipt"},
    };
    // The offline cases come last: once the server is stopped it stays so.
    bool stopped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.offline && !stopped) {
            loadedState();  // the snapshot the offline counter sells from
            server.stop();
            stopped = true;
        }
        auto state = loadedState();
        ASSERT_EQ(state->offline(), c.offline);
        VoucherPrinter& printer = state->printer();
        printer.setOpensDrawerOnCash(printer.receiptPrinter().value_or(QString()), c.drawerOption);
        state->addProduct(state->allProducts().front());
        CheckoutOptions options{c.method, VoucherType::receipt, c.autoPrint, 1190, std::nullopt};
        awaitTask(state->submitSale(options));
        EXPECT_TRUE(state->cart().empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return state->printChain().pending() == 0; }, 10000));
        EXPECT_EQ(printed(*printerBackend), c.printed);
    }
}

TEST_F(CashDrawerTest, AbrirCajonFromTheAccountMenu) {
    QTemporaryDir pictureDir;
    ui::ProductPictureCache pictures{pictureDir.path()};
    PosScreen::Options options;
    options.pictures = &pictures;
    auto screen = std::make_unique<PosScreen>(
        makeTill(), [] {}, options);
    screen->resize(1280, 800);
    screen->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loadingInitial(); }, 10000));
    auto* drawer = screen->header()->accountMenu()->findChild<QAction*>("openDrawerAction");
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->text(), QStringLiteral("Abrir cajon"));

    drawer->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return printerBackend->jobs().size() == 1; }, 5000));
    EXPECT_EQ(printerBackend->jobs()[0].bytes, kPulse);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->state().cartNotice() == QStringLiteral("Cajon abierto."); }, 5000));
    EXPECT_EQ(screen->state().cartNoticeColor(), notice::success);

    printerBackend->failWith(QStringLiteral("Impresora sin conexion."));
    drawer->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen->state().cartNoticeColor() == notice::error; }, 5000));
    EXPECT_EQ(screen->state().cartNotice(),
              QStringLiteral("No se pudo abrir el cajon: Impresora sin conexion."));
}

}  // namespace
}  // namespace tarvo::testing
