// The counter's extra ways in, through its real widgets: "Venta libre", the camera scanner page
// (frames replaced by detections handed straight to the page), the quotation panel and the
// quotations list from the header.

#include "retail/barcode_scanner_page.h"
#include "retail/cart_panel.h"
#include "retail/free_sale_dialog.h"
#include "retail/pos_header.h"
#include "retail/pos_screen.h"
#include "retail/product_area.h"
#include "retail/quotation_panel.h"
#include "retail/quotations_history_dialog.h"
#include "retail_test_support.h"
#include "sales/customer_field.h"
#include "ui/busy_button.h"
#include "ui/product_image.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

namespace tarvo::testing {
namespace {

// Pictures for reviewers: written only when TARVO_SHOTS_DIR is set.
void saveShot(QWidget& widget, const QString& name) {
    // Without the variable nothing is written to disk, so normal runs produce no pictures; mkpath
    // creates any missing parent folders.
    const QString folder = qEnvironmentVariable("TARVO_SHOTS_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

class PosScreenExtrasTest : public RetailStateTest {
protected:
    void SetUp() override {
        ui::applyTheme();
        // Both products carry barcodes for the scanner tests. Enabling quotations is what the
        // quotation tests rely on to find the quote and quotations buttons.
        serveShop(Json::array({productJson(1, "Cafe en grano", 8990, 1, "7801234"),
                               productJson(2, "Marraqueta", 1990, 2, "7805678")}),
                  Json::array(), Json{{"tax_rate", 19}, {"quotations_enabled", true}});
    }

    void showScreen() {
        PosScreen::Options options;
        options.pictures = &pictures;
        // The callback only counts table openings. Building the screen here, after SetUp, lets a
        // test register extra server routes before the first load runs.
        screen = std::make_unique<PosScreen>(
            makeTill(), [this] { ++tablesOpened; }, options);
        screen->resize(1280, 800);
        screen->show();
        // The window must be active for QTest key clicks to reach the focused line edits.
        QApplication::setActiveWindow(screen.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        // Waiting for the initial load (up to 10 s) ensures the catalogue and the enabled buttons
        // exist before the tests touch them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().loadingInitial(); }, 10000));
    }

    template <typename T>
    T* child(const char* name) const {
        // The lookup is by objectName and gives null when no match exists, which is why callers
        // assert before they use the result.
        return screen->findChild<T*>(QString::fromLatin1(name));
    }

    // This member must stay declared before pictures, because the cache is built from this
    // folder's path and members are constructed in declaration order.
    QTemporaryDir pictureDir;
    ui::ProductPictureCache pictures{pictureDir.path()};
    std::unique_ptr<PosScreen> screen;
};

TEST_F(PosScreenExtrasTest, FreeSaleButtonAddsSeparateLinesForTheSameName) {
    showScreen();
    auto* button = child<QToolButton>("freeSaleButton");
    ASSERT_TRUE(button->isEnabled());
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(button, Qt::LeftButton);
        auto* dialog = screen->findChild<FreeSaleDialog*>();
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>("freeSaleNameEdit");
        auto* price = dialog->findChild<QLineEdit*>("freeSalePriceEdit");
        // Clearing first makes the typed name exact, whatever text the dialog starts with.
        name->clear();
        QTest::keyClicks(name, QStringLiteral("Bolsa reciclada"));
        // The dot is a thousands separator, so "1.990" is read as 1990, as the checks below
        // expect.
        QTest::keyClicks(price, QStringLiteral("1.990"));
        if (i == 0) saveShot(*dialog, QStringLiteral("quot_free_sale_dialog"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("freeSaleAdd"), Qt::LeftButton);
        // Deleting the closed dialog now means the next round's findChild finds only the freshly
        // opened dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const auto& cart = screen->state().cart();
    ASSERT_EQ(cart.size(), 2u);
    for (const CartItem& line : cart) {
        EXPECT_EQ(line.product.name, "Bolsa reciclada");
        EXPECT_EQ(line.product.price, 1990);
        EXPECT_EQ(line.quantity, 1);
        EXPECT_TRUE(line.product.isFreeSale);
    }
    // The fixture's clock stands still: the two lines still get their own ids.
    EXPECT_NE(cart[0].product.id, cart[1].product.id);
    EXPECT_EQ(screen->cartPanel()->lines().size(), 2u);
    // Each line's buttons act on that line only.
    screen->state().changeQuantity(cart[1], 1);
    EXPECT_EQ(screen->state().cart()[0].quantity, 1);
    EXPECT_EQ(screen->state().cart()[1].quantity, 2);
}

TEST_F(PosScreenExtrasTest, ScannedCodeIsLookedUpOnceTrimmedAfterThePageCloses) {
    server.on("GET", "products/barcode/7805678",
              FakeResponse::data(productJson(2, "Marraqueta", 1990, 2, "7805678")));
    showScreen();
    ASSERT_TRUE(child<QToolButton>("scanButton")->isEnabled());
    // With an external frame source no camera is opened, and detections are handed straight to
    // handleDetect.
    BarcodeScannerPage* page = screen->openScanner(BarcodeScannerPage::FrameSource::external);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(screen->productArea()->isVisible());

    // Two detections in quick succession, as a camera reports them.
    page->handleDetect({QStringLiteral("  7805678 ")});
    page->handleDetect({QStringLiteral("7805678")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().cart().size() == 1; }, 5000));
    // This short pause gives any late second lookup time to reach the server before the requests
    // are counted.
    QTest::qWait(50);
    EXPECT_EQ(screen->state().cart()[0].quantity, 1);
    EXPECT_EQ(server.requestsTo("GET", "products/barcode/7805678").size(), 1u);
    EXPECT_EQ(screen->scannerPage(), nullptr);
    EXPECT_TRUE(screen->productArea()->isVisible());
}

TEST_F(PosScreenExtrasTest, ScannedCodeFailuresAreMessagesAndNeverEndTheSession) {
    // Each case pairs a code with the server's reply and the message that reply must produce.
    struct Case {
        const char* code;
        FakeResponse reply;
        QString message;
    };
    const Case cases[] = {
        {"AB-12",
         FakeResponse::json({{"success", false}, {"message", "Producto no encontrado"}}, 404),
         QStringLiteral("Producto no encontrado")},
        {"12", FakeResponse::json({{"success", false}, {"message", "Sesion expirada"}}, 401),
         QStringLiteral("Sesion expirada")},
    };
    showScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        server.on("GET", std::string("products/barcode/") + c.code, c.reply);
        // The spy is created anew in each round, so at(0) is that case's own message.
        QSignalSpy messages(&screen->state(), &PosScreenState::messageShown);
        BarcodeScannerPage* page = screen->openScanner(BarcodeScannerPage::FrameSource::external);
        page->handleDetect({QString::fromLatin1(c.code)});
        ASSERT_TRUE(messages.wait(5000));
        EXPECT_EQ(messages.at(0).at(0).toString(), c.message);
    }
    EXPECT_EQ(logouts, 0);
    EXPECT_TRUE(screen->state().cart().empty());

    // Back without a code: nothing is looked up.
    server.clearRequests();
    BarcodeScannerPage* page = screen->openScanner(BarcodeScannerPage::FrameSource::external);
    QTest::mouseClick(page->findChild<QToolButton*>("scannerBack"), Qt::LeftButton);
    // This brief wait lets the back click close and remove the page.
    QTest::qWait(20);
    EXPECT_EQ(screen->scannerPage(), nullptr);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PosScreenExtrasTest, OfflineScannedCodeUsesTheLocalCatalogue) {
    showScreen();
    server.stop();
    // With the server stopped, this reload fails and switches the state into offline mode.
    awaitTask(screen->state().loadProducts(std::nullopt, QString()));
    ASSERT_TRUE(screen->state().offline());
    QSignalSpy messages(&screen->state(), &PosScreenState::messageShown);
    screen->openScanner(BarcodeScannerPage::FrameSource::external)
        ->handleDetect({QStringLiteral("7801234")});
    // The offline lookup answers at once from the stored catalogue, so the cart is checked without
    // waiting.
    ASSERT_EQ(screen->state().cart().size(), 1u);
    EXPECT_EQ(screen->state().cart()[0].product.id, 1);
    screen->openScanner(BarcodeScannerPage::FrameSource::external)
        ->handleDetect({QStringLiteral("999")});
    // An unknown code adds nothing to the cart and produces exactly one message.
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(),
              QStringLiteral("No se encontro el codigo 999 en el catalogo local."));
}

TEST_F(PosScreenExtrasTest, QuotationPanelFromCotizarToCompletar) {
    server.on("POST", "quotations",
              FakeResponse::json({{"success", true},
                                  {"data",
                                   {{"id", 40},
                                    {"number", "COT-40"},
                                    {"voucher", {{"document", {{"type", "cotizacion"}}}}}}}}));
    showScreen();
    auto* quote = child<ui::BusyButton>("quoteButton");
    EXPECT_TRUE(quote->isVisible());
    EXPECT_FALSE(quote->isEnabled());  // empty cart
    const auto products = screen->state().allProducts();
    screen->state().addProduct(products[0]);
    screen->state().addProduct(products[1]);
    // Product 2 added twice merges into one line with quantity 2, giving 2 cart lines and 3 items.
    // The total is 8990 + 2 × 1990 = 12970.
    screen->state().addProduct(products[1]);
    ASSERT_TRUE(quote->isEnabled());
    QTest::mouseClick(quote, Qt::LeftButton);
    ASSERT_TRUE(screen->state().quoteOpen());
    QuotationPanel* panel = screen->quotationPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_FALSE(child<QWidget>("cartLines")->isVisible());
    // The amount is shown with a dot as the thousands separator.
    EXPECT_EQ(panel->findChild<QLabel*>("quoteTotal")->text(), QStringLiteral("$12.970"));
    EXPECT_EQ(panel->findChild<QLabel*>("quoteItemCount")->text(), QStringLiteral("3 productos"));

    QTest::keyClicks(panel->findChild<QLineEdit*>("quoteRutInput"), QStringLiteral("12.345.678-5"));
    // The spaces around the phone number are trimmed before sending, as the request body checked
    // below shows.
    QTest::keyClicks(panel->findChild<QLineEdit*>("quotePhoneInput"),
                     QStringLiteral(" 912345678 "));
    QTest::qWait(50);
    // When the panel is open, the working area must start below the header and never overlap it.
    EXPECT_GE(screen->findChild<QWidget*>("posWorkingArea")->geometry().top(),
              screen->header()->geometry().bottom())
        << "header " << screen->header()->geometry().height();
    saveShot(*screen, QStringLiteral("quot_panel"));
    saveShot(*screen->cartPanel(), QStringLiteral("quot_panel_cart"));

    // "Volver" keeps the cart; opening again starts with empty fields.
    QTest::mouseClick(panel->findChild<QPushButton*>("quoteBack"), Qt::LeftButton);
    EXPECT_FALSE(screen->state().quoteOpen());
    EXPECT_EQ(screen->state().cart().size(), 2u);
    QTest::mouseClick(quote, Qt::LeftButton);
    // The RUT typed before "Volver" is gone after reopening, so this second attempt sends only a
    // phone number.
    EXPECT_TRUE(panel->findChild<QLineEdit*>("quoteRutInput")->text().isEmpty());

    QTest::keyClicks(panel->findChild<QLineEdit*>("quotePhoneInput"),
                     QStringLiteral(" 912345678 "));
    // The RUT field is empty this time, so the body leaves out customer_rut entirely instead of
    // sending an empty value.
    QTest::mouseClick(panel->findChild<ui::BusyButton*>("quoteComplete"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().cart().empty(); }, 5000));
    const auto posts = server.requestsTo("POST", "quotations");
    ASSERT_EQ(posts.size(), 1u);
    const Json body = posts[0].json();
    EXPECT_EQ(body["customer_phone"], "912345678");
    EXPECT_FALSE(body.contains("customer_rut"));
    EXPECT_FALSE(screen->state().quoteOpen());
    EXPECT_FALSE(panel->isVisible());
    // Completing the quotation also prints it, and exactly one job reaches the printer backend.
    ASSERT_TRUE(QTest::qWaitFor([&] { return printerBackend->jobs().size() == 1; }, 5000));
}

TEST_F(PosScreenExtrasTest, HeaderCotizarOpensTheQuotationsList) {
    server.on("GET", "quotations", FakeResponse::data(Json::array()));
    showScreen();
    auto* button = child<QToolButton>("quotationsButton");
    ASSERT_TRUE(button->isVisible());
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    auto* dialog = screen->findChild<QuotationsHistoryDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    QSignalSpy focus(&screen->state(), &PosScreenState::searchFocusRequested);
    // Closing the list makes the state ask for search focus exactly once.
    dialog->reject();
    EXPECT_EQ(focus.count(), 1);
}

}  // namespace
}  // namespace tarvo::testing
