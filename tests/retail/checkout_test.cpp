/*
 * Tests the checkout step at three levels. CheckoutForm is tested on its own: how typed cash is
 * read against the total, which documents it offers, and how a receiver is validated and
 * normalised. CheckoutChoiceGrid is checked for its column count at each width and for where it
 * lays out its tiles. CheckoutDialog is driven like a cashier would, by clicking and typing into
 * children found by object name, with QSignalSpy counting confirmed and cancelRequested. Each test
 * builds its own form or panel from the inputs helper, so no state carries between tests.
 */
#include "core/value_helpers.h"
#include "retail/checkout_choice_grid.h"
#include "retail/checkout_dialog.h"
#include "retail/checkout_form.h"
#include "sales/receiver_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace tarvo {
namespace {

// Starting data for a form or panel: the given total, three items, and the enabled documents. An
// empty list means no restriction, so the form offers all three documents, as the test for
// withoutSellora shows.
CheckoutInputs inputs(double total, std::vector<VoucherType> enabled = {}) {
    CheckoutInputs in;
    in.total = total;
    in.itemCount = 3;
    in.enabledVoucherTypes = std::move(enabled);
    return in;
}

// The prefilled cash is the total rounded to a whole peso. A sale is accepted only if the cash
// covers the exact total. For 12345.6 the prefill is 12346, giving change 0.4. For 12345.4 the
// prefill is 12345, which is short, so the sale is refused and change stays 0.
TEST(CheckoutFormTest, CashMustCoverTheUnroundedTotal) {
    struct Case {
        double total;
        const char* typed;  // nullptr: keep the prefilled amount
        bool accepted;
        double change;
    };
    const Case cases[] = {
        {12345.6, nullptr, true, 0.4},  // prefilled 12346
        {12345.4, nullptr, false, 0},   // prefilled 12345 is short
        {12345.4, "12346", true, 0.6},
        {15990, "20.000", true, 4010},  // a thousands dot reads as 20000
        {15990, "$20000", true, 4010},
        {15990, "sin monto", false, 0},
        {15990, "15990", true, 0},  // exactly the total
    };
    // A fresh form per case, so no typed text leaks from one case into the next.
    for (const Case& c : cases) {
        CheckoutForm form(inputs(c.total));
        if (c.typed != nullptr) form.setCashText(QString::fromUtf8(c.typed));
        const std::optional<CheckoutOptions> options = form.confirm();
        // Streaming the total and typed text makes a failing case identifiable inside the loop.
        EXPECT_EQ(options.has_value(), c.accepted) << c.total << " " << (c.typed ? c.typed : "-");
        // The short-cash message appears only on refusal; an accepted sale leaves the error empty.
        EXPECT_EQ(form.cashError(), c.accepted ? QString() : kCashShortMessage) << c.total;
        EXPECT_NEAR(form.change(), c.change, 1e-9) << c.total;
        if (options) {
            EXPECT_EQ(options->paymentMethod, PaymentMethod::cash);
        }
    }
}

// Methods other than cash pay exactly 9990.5, with no customer attached. Switching back to cash
// refills the field with 9991 only if the field was left empty. A typed 10000 survives a detour
// through transfer.
TEST(CheckoutFormTest, OtherMethodsPayTheTotalAndCashRefillsOnlyWhenEmpty) {
    CheckoutForm form(inputs(9990.5));
    EXPECT_EQ(form.cashText(), QStringLiteral("9991"));
    form.setCashText(QString());
    form.setPaymentMethod(PaymentMethod::debit);
    const auto debit = form.confirm();
    ASSERT_TRUE(debit.has_value());
    EXPECT_EQ(debit->amountPaid, 9990.5);
    EXPECT_EQ(debit->customer, std::nullopt);

    form.setPaymentMethod(PaymentMethod::cash);
    EXPECT_EQ(form.cashText(), QStringLiteral("9991"));
    form.setCashText(QStringLiteral("10000"));
    form.setPaymentMethod(PaymentMethod::transfer);
    form.setPaymentMethod(PaymentMethod::cash);
    EXPECT_EQ(form.cashText(), QStringLiteral("10000"));
}

// Only the enabled documents are offered, in the order given. A remembered receipt that is not
// enabled falls back to the first enabled one, ticket. With electronic invoicing on, the note
// names the document and says whose data it carries.
TEST(CheckoutFormTest, OnlyEnabledDocumentsAndARememberedOneReplaced) {
    CheckoutInputs in = inputs(1000, {VoucherType::ticket, VoucherType::invoice});
    in.voucherType = VoucherType::receipt;
    in.electronicInvoicing = true;
    CheckoutForm form(in);
    EXPECT_EQ(form.voucherTypes(), (std::vector{VoucherType::ticket, VoucherType::invoice}));
    EXPECT_EQ(form.voucherType(), VoucherType::ticket);
    EXPECT_EQ(form.electronicDocumentNote(),
              QStringLiteral("Se emitira boleta electronica con receptor generico."));
    form.setVoucherType(VoucherType::invoice);
    EXPECT_EQ(form.electronicDocumentNote(),
              QStringLiteral("Se emitira factura electronica con los datos del receptor."));

    // Without electronic invoicing there is no note, and the unrestricted list has all three
    // documents.
    CheckoutForm withoutSellora(inputs(1000));
    withoutSellora.setVoucherType(VoucherType::ticket);
    EXPECT_EQ(withoutSellora.electronicDocumentNote(), QString());
    EXPECT_EQ(withoutSellora.voucherTypes().size(), 3u);
}

// An invoice needs the giro. Leaving it empty puts the required message in the third error slot
// and blocks confirm. Once confirmed, the RUT is handed over without dots or spaces and with an
// uppercase check digit, so "9.876.543-k " becomes "9876543-K".
TEST(CheckoutFormTest, FacturaNeedsItsReceiverAndHandsItOverNormalised) {
    CheckoutForm form(inputs(5000));
    form.setVoucherType(VoucherType::invoice);
    ReceiverTexts texts{QStringLiteral("9.876.543-k "),
                        QStringLiteral("Ferreteria Sur"),
                        QString(),
                        QStringLiteral("Colon 300"),
                        QStringLiteral("Temuco"),
                        QString(),
                        QString()};
    form.setReceiverTexts(texts);
    EXPECT_FALSE(form.confirm().has_value());
    EXPECT_EQ(form.receiverErrors(),
              (ReceiverErrors{{}, {}, kReceiverRequiredMessage, {}, {}, {}}));

    // Moving to ticket clears the invoice errors but keeps every typed receiver text unchanged.
    form.setVoucherType(VoucherType::ticket);
    EXPECT_TRUE(form.receiverErrors().isEmpty());
    EXPECT_EQ(form.receiverTexts(), texts);

    form.setVoucherType(VoucherType::invoice);
    texts.giro = QStringLiteral("Ferreteria");
    form.setReceiverTexts(texts);
    const auto options = form.confirm();
    ASSERT_TRUE(options.has_value());
    ASSERT_TRUE(options->customer.has_value());
    EXPECT_EQ(options->customer->rut, QStringLiteral("9876543-K"));
    EXPECT_EQ(options->voucherType, VoucherType::invoice);
}

// Four tiles at 520 or wider, two from 360 to 519, and one below 360. A grid built with an
// explicit column count of 3 keeps 3 even at 200.
TEST(CheckoutChoiceGridTest, ColumnsFollowTheWidth) {
    const QList<detail::CheckoutChoiceGrid::Item> four{{"a", "A", "payments"},
                                                       {"b", "B", "payments"},
                                                       {"c", "C", "payments"},
                                                       {"d", "D", "payments"}};
    detail::CheckoutChoiceGrid grid(four);
    EXPECT_EQ(grid.columnsFor(600), 4);
    EXPECT_EQ(grid.columnsFor(520), 4);
    EXPECT_EQ(grid.columnsFor(519), 2);
    EXPECT_EQ(grid.columnsFor(360), 2);
    EXPECT_EQ(grid.columnsFor(359), 1);
    detail::CheckoutChoiceGrid three(four.mid(0, 3), 3);
    EXPECT_EQ(three.columnsFor(200), 3);

    // Four tiles at 400: two columns, two rows, 8 apart.
    grid.resize(400, grid.heightForWidth(400));
    grid.show();
    auto* a = grid.findChild<QWidget*>(QStringLiteral("a"));
    auto* b = grid.findChild<QWidget*>(QStringLiteral("b"));
    auto* c = grid.findChild<QWidget*>(QStringLiteral("c"));
    EXPECT_EQ(a->geometry(), QRect(0, 0, 196, 56));
    EXPECT_EQ(b->geometry(), QRect(204, 0, 196, 56));
    EXPECT_EQ(c->geometry(), QRect(0, 64, 196, 56));
    EXPECT_EQ(grid.heightForWidth(400), 120);
}

class CheckoutPanelTest : public ::testing::Test {
protected:
    // Flags a missing child as a test failure, then still returns it, so a later dereference of
    // null will crash the test.
    template <typename T>
    T* find(QWidget& root, const char* name) {
        T* widget = root.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void click(QWidget& root, const char* name) {
        QTest::mouseClick(find<QWidget>(root, name), Qt::LeftButton);
    }
    // Lists only the error labels that are shown. Hidden per-field labels stay out, so an empty
    // list means no error is visible.
    QStringList visibleErrors(QWidget& root) {
        QStringList shown;
        for (auto* label : root.findChildren<QLabel*>(QStringLiteral("fieldError")))
            if (label->isVisible()) shown << label->text();
        return shown;
    }
};

// The panel shows the same rounded prefill as the form, 12345 against 12345.4. Typing "20.000"
// over the selection clears the error at once and updates the change label. Return confirms with
// 20000 paid.
TEST_F(CheckoutPanelTest, CashBelowTheTotalIsRefusedUntilEnoughIsTyped) {
    CheckoutDialog panel(inputs(12345.4));
    panel.resize(480, 900);
    panel.show();
    QSignalSpy confirmed(&panel, &CheckoutDialog::confirmed);
    auto* cash = find<QLineEdit>(panel, "cashReceivedInput");
    EXPECT_EQ(cash->text(), QStringLiteral("12345"));

    click(panel, "completeSaleButton");
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(visibleErrors(panel), QStringList{kCashShortMessage});

    cash->selectAll();
    QTest::keyClicks(cash, QStringLiteral("20.000"));
    EXPECT_EQ(visibleErrors(panel), QStringList());
    EXPECT_EQ(find<QLabel>(panel, "changeAmount")->text(), formatClp(20000 - 12345.4));
    QTest::keyClick(cash, Qt::Key_Return);
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed.at(0).at(0).value<CheckoutOptions>().amountPaid, 20000);
}

// With card payment the cash field is disabled and shows the total. At 560 wide the receiver form
// uses two columns. The one error shown is the empty giro's, under its own field.
TEST_F(CheckoutPanelTest, FacturaErrorsShowPerFieldAndBoletaClearsThemKeepingTheData) {
    CheckoutInputs in = inputs(5000);
    in.paymentMethod = PaymentMethod::credit;
    CheckoutDialog panel(in);
    panel.resize(560, 1200);
    panel.show();
    // A card keeps the cash row, disabled and showing the total.
    EXPECT_FALSE(find<QWidget>(panel, "cashReceivedField")->isEnabled());
    EXPECT_EQ(find<QLineEdit>(panel, "cashReceivedInput")->text(), formatClp(5000));
    click(panel, "voucherTile_factura");
    QTest::keyClicks(find<QLineEdit>(panel, "receiverRutInput"), QStringLiteral("76.111.222-3"));
    QTest::keyClicks(find<QLineEdit>(panel, "receiverBusinessNameInput"), QStringLiteral("Sur"));
    QTest::keyClicks(find<QLineEdit>(panel, "receiverAddressInput"), QStringLiteral("Colon 1"));
    QTest::keyClicks(find<QLineEdit>(panel, "receiverCommuneInput"), QStringLiteral("Temuco"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(find<ReceiverForm>(panel, "receiverForm")->isTwoColumns());

    QSignalSpy confirmed(&panel, &CheckoutDialog::confirmed);
    click(panel, "completeSaleButton");
    EXPECT_EQ(confirmed.count(), 0);
    EXPECT_EQ(visibleErrors(panel), QStringList{kReceiverRequiredMessage});
    EXPECT_FALSE(find<QWidget>(panel, "receiverGiroField")
                     ->findChild<QLabel*>(QStringLiteral("fieldError"))
                     ->isHidden());

    // Switching to boleta and back hides the errors but keeps the typed RUT. The errors stay
    // hidden until the next completion attempt.
    click(panel, "voucherTile_boleta");
    EXPECT_EQ(visibleErrors(panel), QStringList());
    click(panel, "voucherTile_factura");
    EXPECT_EQ(find<QLineEdit>(panel, "receiverRutInput")->text(), QStringLiteral("76.111.222-3"));
    EXPECT_EQ(visibleErrors(panel), QStringList());
}

// While submitting, both close and complete are disabled. Once re-enabled, close emits
// cancelRequested exactly once.
TEST_F(CheckoutPanelTest, SubmittingDisablesCloseAndComplete) {
    CheckoutDialog panel(inputs(1000));
    panel.show();
    QSignalSpy cancelled(&panel, &CheckoutDialog::cancelRequested);
    panel.setSubmitting(true);
    EXPECT_FALSE(find<QToolButton>(panel, "checkoutCloseButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(panel, "completeSaleButton")->isEnabled());
    panel.setSubmitting(false);
    click(panel, "checkoutCloseButton");
    EXPECT_EQ(cancelled.count(), 1);
}

}  // namespace
// Each row's rectangle is mapped into panel coordinates. Comparing these before and after every
// payment tile shows that no method shifts or resizes a row.
TEST_F(CheckoutPanelTest, EveryRowKeepsItsPlaceWhenThePaymentMethodChanges) {
    CheckoutDialog panel(inputs(7700));
    panel.resize(380, 900);
    panel.show();
    QCoreApplication::processEvents();
    const char* rows[] = {"cashReceivedField",  "changeAmount",        "voucherTile_comprobante",
                          "voucherTile_boleta", "voucherTile_factura", "autoPrintSwitch"};
    const auto places = [&] {
        std::vector<QRect> found;
        for (const char* name : rows) {
            QWidget* widget = find<QWidget>(panel, name);
            found.emplace_back(widget->mapTo(&panel, QPoint(0, 0)), widget->size());
        }
        return found;
    };
    const std::vector<QRect> withCash = places();
    for (const char* method : {"paymentTile_tarjeta_debito", "paymentTile_transferencia",
                               "paymentTile_tarjeta_credito", "paymentTile_efectivo"}) {
        click(panel, method);
        QCoreApplication::processEvents();
        EXPECT_EQ(places(), withCash) << method;
    }
    // Back on cash, the field is the cashier's again, with what it held.
    EXPECT_TRUE(find<QWidget>(panel, "cashReceivedField")->isEnabled());
    // 7700 is the prefill, so cash shows its own amount again rather than the disabled total.
    EXPECT_EQ(find<QLineEdit>(panel, "cashReceivedInput")->text(), QStringLiteral("7700"));
}

// Choosing factura leaves the RUT empty even though a previous receiver is offered. One tap on the
// offer fills the fields and hides the button. The confirmed customer then equals the offered one
// field for field.
TEST_F(CheckoutPanelTest, TheLastReceiverIsOfferedWithOneTapNeverFilledIn) {
    CheckoutInputs in = inputs(5000);
    in.paymentMethod = PaymentMethod::credit;
    in.offeredCustomer = CustomerFiscalInfo{QStringLiteral("76111222-3"),
                                            QStringLiteral("Comercial Sur"),
                                            QStringLiteral("Almacen"),
                                            QStringLiteral("Colon 1"),
                                            QStringLiteral("Temuco"),
                                            std::nullopt,
                                            std::nullopt};
    CheckoutDialog panel(in);
    panel.resize(560, 1200);
    panel.show();
    QSignalSpy confirmed(&panel, &CheckoutDialog::confirmed);
    click(panel, "voucherTile_factura");
    EXPECT_EQ(find<QLineEdit>(panel, "receiverRutInput")->text(), QString());
    auto* offer = find<QPushButton>(panel, "useLastReceiverButton");
    ASSERT_TRUE(offer->isVisible());
    EXPECT_EQ(offer->text(), QStringLiteral("Usar datos de Comercial Sur"));

    QTest::mouseClick(offer, Qt::LeftButton);
    EXPECT_EQ(find<QLineEdit>(panel, "receiverRutInput")->text(), QStringLiteral("76111222-3"));
    EXPECT_EQ(find<QLineEdit>(panel, "receiverCommuneInput")->text(), QStringLiteral("Temuco"));
    EXPECT_FALSE(offer->isVisible());
    click(panel, "completeSaleButton");
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed.at(0).at(0).value<CheckoutOptions>().customer, in.offeredCustomer);
}

}  // namespace tarvo
