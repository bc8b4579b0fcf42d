// The checkout panel inside the whole counter, offscreen with the app's theme: "Continuar" swaps
// the cart lines for the panel, which keeps its touch sizes and its receiver form in one column at
// the cart's width. With TARVO_SHOTS_DIR set, the screen is saved as checkout_panel.png.

#include "retail/cart_panel.h"
#include "retail/checkout_dialog.h"
#include "retail/pos_screen.h"
#include "retail_extras/widget_shots.h"
#include "retail_test_support.h"
#include "sales/receiver_form.h"
#include "ui/theme.h"

#include <QPushButton>

namespace tarvo::testing {
namespace {

class CheckoutScreenTest : public RetailStateTest {};

TEST_F(CheckoutScreenTest, ContinuarShowsThePanelInPlaceOfTheLines) {
    ui::applyTheme();
    serveShop(Json::array({productJson(7, "Cafe cortado", 1990), productJson(9, "Medialuna", 1200),
                           weightedJson(8, "Queso mantecoso", 11900, 250)}),
              Json::array(), Json{{"tax_rate", 19}, {"sellora_enabled", true}});
    PosScreen::Options options;
    options.start = false;
    PosScreen screen(
        makeTill(), [] {}, options);
    screen.resize(1280, 720);
    screen.show();
    PosScreenState& state = screen.state();
    awaitTask(state.loadInitialData());
    for (const Product& product : state.allProducts()) state.addProduct(product);
    state.addProduct(state.allProducts().front());

    auto* continueButton =
        screen.cartPanel()->findChild<QPushButton*>(QStringLiteral("continueButton"));
    ASSERT_NE(continueButton, nullptr);
    QTest::mouseClick(continueButton, Qt::LeftButton);
    CheckoutDialog* panel = screen.cartPanel()->checkoutPanel();
    ASSERT_NE(panel, nullptr);
    panel->chooseVoucherType(VoucherType::invoice);
    QCoreApplication::processEvents();

    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(screen.cartPanel()->isAncestorOf(panel));
    EXPECT_FALSE(continueButton->isVisible());
    EXPECT_EQ(panel->form().total(), state.cartTotal());
    EXPECT_GE(panel->findChild<QPushButton*>(QStringLiteral("completeSaleButton"))->height(), 44);
    // The cart is 460 wide here: the receiver's fields stack one per row.
    EXPECT_FALSE(panel->findChild<ReceiverForm*>(QStringLiteral("receiverForm"))->isTwoColumns());
    saveShot(screen, QStringLiteral("checkout_panel"));
}

}  // namespace
}  // namespace tarvo::testing
