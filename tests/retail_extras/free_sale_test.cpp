/*
 * Tests free sales at two levels: first the pure price reader and cart-line builder, then the
 * dialog that wraps them. The price table fixes the accepted format (dot thousands, comma
 * decimals, no sign, currency sign or exponent) and which of the two messages each refusal gives.
 * The dialog tests drive it with typed keys and clicks, and read the results from its entryChosen
 * and finished signals. A manual clock feeds the cart-line builder, so the test decides how much
 * time passes between lines.
 */
#include "retail/free_sale_dialog.h"
#include "retail/free_sale_price.h"
#include "support/manual_clock.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "widget_shots.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace tarvo {
namespace {

// One row of the price table: the typed text, the expected price, and an error tag that is
// "invalid", "above0" or empty for none.
struct PriceCase {
    const char* typed;
    std::optional<double> price;
    const char* error;
};

// These must match the reader's and the dialog field's wording exactly, because both are compared
// against them.
const QString kInvalid = QStringLiteral("Ingresa un precio valido.");
const QString kNotAbove0 = QStringLiteral("El precio debe ser mayor a 0.");

TEST(FreeSalePrice, ReadsChileanThousandsAndDecimalComma) {
    const PriceCase cases[] = {
        {"1.990", 1990, ""},
        {"1.990,5", 1990.5, ""},
        {"2500", 2500, ""},
        {" 12.000 ", 12000, ""},
        {"1.234.567", 1234567, ""},
        {"0,5", 0.5, ""},
        {",5", 0.5, ""},
        {"990,", 990, ""},
        {"0", std::nullopt, "above0"},
        {"0,00", std::nullopt, "above0"},
        {"000", std::nullopt, "above0"},
        {"", std::nullopt, "invalid"},
        {"   ", std::nullopt, "invalid"},
        {"abc", std::nullopt, "invalid"},
        {"12a", std::nullopt, "invalid"},
        {"$1.990", std::nullopt, "invalid"},
        {"-500", std::nullopt, "invalid"},
        {"1,990,5", std::nullopt, "invalid"},  // two decimal commas
        {"1e3", std::nullopt, "invalid"},
        {"inf", std::nullopt, "invalid"},
        {"nan", std::nullopt, "invalid"},
    };
    for (const PriceCase& c : cases) {
        SCOPED_TRACE(c.typed);
        const FreeSalePriceReading reading = readFreeSalePrice(QString::fromUtf8(c.typed));
        EXPECT_EQ(reading.price, c.price);
        // The short tag becomes the full message, and any other tag, including "", expects no
        // error. So "0" and "000" read as numbers but fail as not above 0, while "abc" fails as
        // not a number at all.
        const QString expectedError = QString::fromLatin1(c.error) == "invalid"  ? kInvalid
                                      : QString::fromLatin1(c.error) == "above0" ? kNotAbove0
                                                                                 : QString();
        EXPECT_EQ(reading.error, expectedError);
    }
}

TEST(FreeSalePrice, NameAndCartLine) {
    EXPECT_EQ(freeSaleName(QStringLiteral("  Bolsa reciclada  ")), "Bolsa reciclada");
    EXPECT_EQ(freeSaleName(QStringLiteral("   ")), "Venta libre");
    // A zero price empties the whole entry, not only its price.
    EXPECT_FALSE(readFreeSale(QStringLiteral("Bolsa"), QStringLiteral("0")).has_value());

    // A blank name falls back to "Venta libre" and "1.990,5" reads as 1990.5, so both helpers
    // apply here together.
    const auto entry = readFreeSale(QStringLiteral(" "), QStringLiteral("1.990,5"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, "Venta libre");
    EXPECT_EQ(entry->price, 1990.5);
    EXPECT_EQ(entry->quantity, 1);

    // Each line gets its own negative id, so the cart never merges two free sales.
    testing::ManualClock clock(Microseconds(std::chrono::seconds(1'714'571'100)));
    const CartItem first = entry->cartItem(clock);
    // Only one microsecond of clock time separates the two calls, and the ids are still expected
    // to differ.
    clock.advance(std::chrono::microseconds(1));
    const CartItem second = entry->cartItem(clock);
    EXPECT_TRUE(first.product.isFreeSale);
    EXPECT_LT(first.product.id, 0);
    EXPECT_NE(first.product.id, second.product.id);
    EXPECT_EQ(first.quantity, 1);
    EXPECT_EQ(first.product.price, 1990.5);
    EXPECT_EQ(first.product.taxRate, 19);
    // The line goes out with a null product_id and carries its name in product_name.
    const Json line = first.toApiJson(true);
    EXPECT_TRUE(line["product_id"].is_null());
    EXPECT_EQ(line["product_name"], "Venta libre");
}

class FreeSaleDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::applyTheme();
        dialog = new FreeSaleDialog();
        dialog->show();
    }
    // The QPointer becomes null if the dialog is already gone, and deleting null does nothing.
    void TearDown() override { delete dialog.data(); }

    QLineEdit* edit(const char* name) { return dialog->findChild<QLineEdit*>(name); }
    QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(name); }
    // The field is cleared first, so each call replaces the price instead of adding to text typed
    // earlier.
    void typePrice(const QString& text) {
        edit("freeSalePriceEdit")->clear();
        QTest::keyClicks(edit("freeSalePriceEdit"), text);
    }

    QPointer<FreeSaleDialog> dialog;
};

TEST_F(FreeSaleDialogTest, RefusedPricesKeepTheDialogOpenWithTheReason) {
    EXPECT_EQ(edit("freeSaleNameEdit")->text(), "Venta libre");
    EXPECT_TRUE(edit("freeSalePriceEdit")->text().isEmpty());
    QSignalSpy chosen(dialog.data(), &FreeSaleDialog::entryChosen);

    typePrice(QStringLiteral("doce"));
    QTest::mouseClick(button("freeSaleAdd"), Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->priceField()->errorText(), kInvalid);

    typePrice(QStringLiteral("0"));
    // Return on the price field validates just as the add button does, and keeps the dialog open
    // on refusal.
    QTest::keyClick(edit("freeSalePriceEdit"), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->priceField()->errorText(), kNotAbove0);
    testing::saveShot(*dialog, QStringLiteral("free_sale_dialog_refused"));
    EXPECT_EQ(chosen.count(), 0);

    // Typing again clears the reason.
    QTest::keyClicks(edit("freeSalePriceEdit"), QStringLiteral("5"));
    EXPECT_TRUE(dialog->priceField()->errorText().isEmpty());
}

TEST_F(FreeSaleDialogTest, EnterOnThePriceAddsTheEntryAndCloses) {
    QSignalSpy chosen(dialog.data(), &FreeSaleDialog::entryChosen);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    edit("freeSaleNameEdit")->clear();
    QTest::keyClicks(edit("freeSaleNameEdit"), QStringLiteral("  Cafe en grano 250 g "));
    typePrice(QStringLiteral("1.990,5"));
    testing::saveShot(*dialog, QStringLiteral("free_sale_dialog"));
    // The keypad Enter key submits as well, and the trimmed name and the parsed price travel in
    // the signal.
    QTest::keyClick(edit("freeSalePriceEdit"), Qt::Key_Enter);

    ASSERT_EQ(chosen.count(), 1);
    const auto entry = chosen.at(0).at(0).value<FreeSaleEntry>();
    EXPECT_EQ(entry.name, "Cafe en grano 250 g");
    EXPECT_EQ(entry.price, 1990.5);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
}

TEST_F(FreeSaleDialogTest, CancelClosesWithNothing) {
    QSignalSpy chosen(dialog.data(), &FreeSaleDialog::entryChosen);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    typePrice(QStringLiteral("1.990"));
    QTest::mouseClick(button("freeSaleCancel"), Qt::LeftButton);
    EXPECT_EQ(chosen.count(), 0);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
    // Cancel leaves entry() empty even though a valid price was typed.
    EXPECT_FALSE(dialog->entry().has_value());
}

}  // namespace
}  // namespace tarvo
