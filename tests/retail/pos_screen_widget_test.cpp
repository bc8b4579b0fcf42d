/*
 * Tests PosScreen and its widgets against the fake server: the width breakpoints of the cart panel
 * and header, tapping a product card, scanner typing into the search field, parsing of the
 * quantity field, and the empty-list label against the loading overlay. showScreen builds a screen
 * on a new till, shows it and waits for it to be exposed and for the initial load to end. The
 * tests then act through QTest mouse and key events and read geometry, models and labels. The
 * ProductGeometryTest cases call the grid and table metric functions directly, with no window.
 */
#include "retail/cart_panel.h"
#include "retail/pos_header.h"
#include "retail/pos_screen.h"
#include "retail/product_area.h"
#include "retail/product_list_model.h"
#include "retail/product_list_view.h"
#include "retail_test_support.h"
#include "ui/boot_screen.h"
#include "ui/product_image.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QToolButton>

namespace tarvo::testing {
namespace {

// Two unit products and a weighted Queso with barcodes. The best sellers list only Marraqueta,
// which the card test expects first.
class PosScreenWidgetTest : public RetailStateTest {
protected:
    void SetUp() override {
        serveShop(Json::array({productJson(1, "Cafe en grano", 8990, 1, "7801234"),
                               productJson(2, "Marraqueta", 1990, 2, "7805678"),
                               weightedJson(3, "Queso mantecoso", 12990, 10)}),
                  Json::array({productJson(2, "Marraqueta", 1990, 2)}));
    }

    // The screen's second argument counts into tablesOpened. The wait allows up to ten seconds for
    // the initial load, and processEvents settles the layout before any test reads geometry.
    std::unique_ptr<PosScreen> showScreen(QSize size) {
        PosScreen::Options options;
        options.pictures = &pictures;
        auto screen = std::make_unique<PosScreen>(
            makeTill(), [this] { ++tablesOpened; }, options);
        screen->resize(size);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->state().loadingInitial(); }, 10000));
        QApplication::processEvents();
        return screen;
    }

    // Declared before pictures, so the temporary directory exists (members initialize in order)
    // when the cache takes its path.
    QTemporaryDir pictureDir;
    ui::ProductPictureCache pictures{pictureDir.path()};
};

TEST_F(PosScreenWidgetTest, WorkingAreaFollowsTheWidthRules) {
    struct Case {
        int width;
        bool sideBySide;
        int cartWidth;
    };
    // Below 840 the cart stacks under the products at full width, and its height is min(round(0.44
    // × area), 500); an area of 716 gives 315. From 840 the two sit side by side: 410 wide at 840
    // and 460 at 1280.
    for (const Case& c : {Case{839, false, 839}, Case{840, true, 410}, Case{1280, true, 460}}) {
        auto screen = showScreen(QSize(c.width, 800));
        const QRect cart = screen->cartPanel()->geometry();
        const QRect products = screen->productArea()->geometry();
        EXPECT_EQ(cart.width(), c.cartWidth) << c.width;
        if (c.sideBySide) {
            EXPECT_EQ(cart.left(), products.right() + 1) << c.width;
            EXPECT_EQ(cart.height(), products.height()) << c.width;
        } else {
            EXPECT_EQ(cart.top(), products.bottom() + 1) << c.width;
            const int area = cart.height() + products.height();
            EXPECT_EQ(cart.height(), std::min(int(std::lround(0.44 * area)), 500));
        }
    }
}

TEST_F(PosScreenWidgetTest, HeaderHasThreeRowsBelow880) {
    // At 879 the header grows to 164 px and shows its title. From 880 it is the 84 px wide layout,
    // with the title hidden.
    for (auto [width, height, wide] : {std::tuple{879, 164, false}, std::tuple{880, 84, true}}) {
        auto screen = showScreen(QSize(width, 800));
        EXPECT_EQ(screen->header()->height(), height) << width;
        EXPECT_EQ(screen->header()->isWideLayout(), wide);
        EXPECT_EQ(screen->header()->findChild<QLabel*>("headerTitle")->isVisible(), !wide);
    }
}

TEST_F(PosScreenWidgetTest, ShowsBestSellersFirstAndAddsATappedCard) {
    auto screen = showScreen(QSize(1280, 800));
    ProductListModel* model = screen->productArea()->model();
    // The three catalogue products with best-seller Marraqueta (id 2) in row 0. Clicking the
    // centre of that card adds one cart line, and the total label shows $1.990, with a dot as the
    // thousands separator.
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->product(0).id, 2);
    ProductListView* list = screen->productArea()->list();
    const QRect first = list->visualRect(model->index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_EQ(screen->state().cart().size(), 1u);
    EXPECT_EQ(screen->cartPanel()->lines().size(), 1u);
    EXPECT_EQ(screen->findChild<QLabel*>("cartTotal")->text(), QStringLiteral("$1.990"));
}

TEST_F(PosScreenWidgetTest, ScannerTypingIntoTheSearchFieldAddsTheProduct) {
    server.on("GET", "products/barcode/7805678",
              FakeResponse::data(productJson(2, "Marraqueta", 1990, 2, "7805678")));
    auto screen = showScreen(QSize(1280, 800));
    QLineEdit* field = screen->productArea()->searchField();
    field->setFocus();
    // Key clicks followed by Return, as a scanner sends them. The lookup is asynchronous, so the
    // test waits for the cart line. Focus then returns to the field and its text is empty.
    QTest::keyClicks(field, QStringLiteral("7805678"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().cart().size() == 1; }, 5000));
    EXPECT_EQ(screen->state().cart()[0].product.id, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(PosScreenWidgetTest, QuantityFieldCommitsOnEnterAndRestoresGarbage) {
    auto screen = showScreen(QSize(1280, 800));
    // Index 2 is Queso, as the catalogue was served, so the line starts at 1.000 kg. Typing "1,5"
    // and Enter stores 1.5 and shows 1.500.
    screen->state().addProduct(screen->state().allProducts()[2]);  // weighted
    ASSERT_EQ(screen->cartPanel()->lines().size(), 1u);
    QLineEdit* quantity = screen->cartPanel()->lines()[0]->quantityField();
    EXPECT_EQ(quantity->text(), QStringLiteral("1.000"));
    quantity->setFocus();
    quantity->selectAll();
    QTest::keyClicks(quantity, QStringLiteral("1,5"));
    QTest::keyClick(quantity, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(screen->state().cart()[0].quantity, 1.5);
    EXPECT_EQ(quantity->text(), QStringLiteral("1.500"));
    // Zero, empty and unparsable text all leave the line in the cart and put 1.500 back into the
    // field.
    for (const char* text : {"0", "", "..,"}) {
        quantity->setFocus();
        quantity->setText(QString::fromLatin1(text));
        QTest::keyClick(quantity, Qt::Key_Return);
        EXPECT_EQ(screen->state().cart().size(), 1u) << text;
        EXPECT_EQ(quantity->text(), QStringLiteral("1.500")) << text;
    }
    // Signs, exponents and weights past the scale are refused with the reason, not changed.
    const std::pair<const char*, const char*> refused[] = {
        {"1e308", "La cantidad no admite exponentes: escribe el numero completo."},
        {"-5", "Ingresa la cantidad sin signo."},
        {"1000", "La cantidad maxima es 999,999 kg."},
    };
    // Each refused entry keeps 1.5 kg, restores the field text and shows the reason as the cart
    // notice.
    for (const auto& [text, why] : refused) {
        quantity->setFocus();
        quantity->setText(QString::fromLatin1(text));
        QTest::keyClick(quantity, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(screen->state().cart()[0].quantity, 1.5) << text;
        EXPECT_EQ(quantity->text(), QStringLiteral("1.500")) << text;
        EXPECT_EQ(screen->state().cartNotice(), QString::fromLatin1(why)) << text;
    }
}

TEST_F(PosScreenWidgetTest, EmptyListSaysSoUnlessAQueryRuns) {
    // An empty reply shows the no-products label. The second reply is held for 400 ms, so while
    // its task runs the label is hidden and the loading overlay shows, and the label returns once
    // the reply comes.
    server.on("GET", "products", FakeResponse::data(Json::array()));
    auto screen = showScreen(QSize(1280, 800));
    auto* empty = screen->findChild<QLabel*>("noProductsLabel");
    searchFor(screen->state(), QStringLiteral("nada"));
    EXPECT_TRUE(empty->isVisible());
    server.on("GET", "products",
              FakeResponse::data(Json::array()).delayed(std::chrono::milliseconds(400)));
    screen->state().setSearchText(QStringLiteral("otra"));
    auto task = screen->state().search();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(screen->findChild<QWidget*>("productsLoadingOverlay")->isVisible());
    awaitTask(std::move(task));
    EXPECT_TRUE(empty->isVisible());
}

TEST(ProductGeometryTest, GridColumnsAndCardSizesByWidth) {
    // A width of 1000 gives 4 cards of 242.5 (970 in all) and a width of 500 gives 2 of 245. 1400
    // gives 5 columns, and 1279 with the flag set still gives 4. The card height stays 124.
    const auto wide = ProductGridMetrics::forWidth(1000, false);
    EXPECT_EQ(wide.columns, 4);
    EXPECT_DOUBLE_EQ(wide.cardWidth, 242.5);
    EXPECT_EQ(wide.cardHeight, 124);
    const auto narrow = ProductGridMetrics::forWidth(500, false);
    EXPECT_EQ(narrow.columns, 2);
    EXPECT_DOUBLE_EQ(narrow.cardWidth, 245);
    EXPECT_EQ(ProductGridMetrics::forWidth(1400, false).columns, 5);
    EXPECT_EQ(ProductGridMetrics::forWidth(1400, false).cardHeight, 124);
    EXPECT_EQ(ProductGridMetrics::forWidth(1279, true).columns, 4);
}

TEST(ProductGeometryTest, TableColumnsByWidth) {
    struct Case {
        int width;
        QStringList labels;
    };
    // Columns are added as the width grows: 700 has four, 860 adds CATEGORIA and CODIGO, 1100 adds
    // SKU. The product column's flex shrinks with each step, 45, 38 and then 34.
    const Case cases[] = {
        {700, {"PRODUCTO", "TIPO", "PRECIO", "ACCION"}},
        {860, {"PRODUCTO", "CATEGORIA", "CODIGO", "TIPO", "PRECIO", "ACCION"}},
        {1100, {"PRODUCTO", "CATEGORIA", "SKU", "CODIGO", "TIPO", "PRECIO", "ACCION"}},
    };
    for (const Case& c : cases) {
        ProductTableHeader header;
        header.setColumns(ProductTableColumns::forWidth(c.width));
        EXPECT_EQ(header.labels(), c.labels) << c.width;
    }
    EXPECT_EQ(ProductTableColumns::forWidth(700).productFlex, 45);
    EXPECT_EQ(ProductTableColumns::forWidth(860).productFlex, 38);
    EXPECT_EQ(ProductTableColumns::forWidth(1100).productFlex, 34);
    Product weighted;
    weighted.isWeighted = true;
    weighted.price = 12990;
    // At 1100 the cells follow the labels: index 2 is SKU ("-" when none), index 4 is TIPO
    // ("Pesable" for weighted) and index 5 is PRECIO, priced per kilo.
    const auto cells = productTableCells(weighted, ProductTableColumns::forWidth(1100));
    EXPECT_EQ(cells[2].text, QStringLiteral("-"));
    EXPECT_EQ(cells[4].text, QStringLiteral("Pesable"));
    EXPECT_EQ(cells[5].text, QStringLiteral("$12.990/kg"));
}

TEST_F(PosScreenWidgetTest, TableViewTakesItsColumnsFromTheListWidth) {
    // The display mode arrives padded with spaces and still selects the table. Its columns follow
    // the list viewport's width, not the window's.
    server.on("GET", "settings", FakeResponse::data({{"product_display_mode", " Tabla "}}));
    auto screen = showScreen(QSize(1280, 800));
    ProductListView* list = screen->productArea()->list();
    EXPECT_TRUE(list->asTable());
    EXPECT_EQ(list->tableColumns(), ProductTableColumns::forWidth(list->viewport()->width()));
    EXPECT_TRUE(screen->findChild<QWidget*>("productTableHeader")->isVisible());
}

}  // namespace
}  // namespace tarvo::testing
