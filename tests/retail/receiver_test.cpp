#include "sales/invoice_customer_summary.h"
#include "sales/receiver_form.h"
#include "sales/receiver_validation.h"
#include "sales/restaurant_invoice_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace tarvo {
namespace {

const ReceiverTexts kComplete{QStringLiteral(" 76.123. 456-k "),
                              QStringLiteral("  Comercial Los Andes SpA "),
                              QStringLiteral("Venta al por menor"),
                              QStringLiteral("Av. Providencia 1234"),
                              QStringLiteral("Providencia"),
                              QString(),
                              QString()};

TEST(ReceiverValidationTest, NormalisesTheRutAndTrimsTheTexts) {
    const ReceiverValidation validation = validateReceiver(kComplete);
    ASSERT_TRUE(validation.receiver.has_value());
    EXPECT_TRUE(validation.errors.isEmpty());
    EXPECT_EQ(validation.receiver->rut, QStringLiteral("76123456-K"));
    EXPECT_EQ(validation.receiver->businessName, QStringLiteral("Comercial Los Andes SpA"));
    EXPECT_EQ(validation.receiver->city, std::nullopt);
    EXPECT_EQ(validation.receiver->email, std::nullopt);
    // Neither optional key reaches the body when both are empty.
    EXPECT_EQ(validation.receiver->toApiJson().dump(),
              R"({"customer_rut":"76123456-K","customer_name":"Comercial Los Andes SpA",)"
              R"("customer_giro":"Venta al por menor","customer_address":"Av. Providencia 1234",)"
              R"("customer_commune":"Providencia"})");
}

TEST(ReceiverValidationTest, ReportsEveryFaultAtOnce) {
    struct Case {
        const char* what;
        ReceiverTexts texts;
        ReceiverErrors expected;
    };
    const QString required = kReceiverRequiredMessage;
    ReceiverTexts blankRequired = kComplete;
    blankRequired.rut = QStringLiteral(" . . ");
    blankRequired.giro = QStringLiteral("   ");
    ReceiverTexts badEmail = kComplete;
    badEmail.email = QStringLiteral("ventas.losandes.cl");
    ReceiverTexts emptyButCity;
    emptyButCity.city = QStringLiteral("Santiago");
    emptyButCity.email = QStringLiteral("a@b");
    const Case cases[] = {
        {"dots and blanks only are no RUT", blankRequired, {required, {}, required, {}, {}, {}}},
        {"an e-mail without an at sign", badEmail, {{}, {}, {}, {}, {}, kReceiverEmailMessage}},
        {"all empty, the city never complains",
         emptyButCity,
         {required, required, required, required, required, kReceiverEmailMessage}},
    };
    for (const Case& c : cases) {
        const ReceiverValidation validation = validateReceiver(c.texts);
        EXPECT_FALSE(validation.receiver.has_value()) << c.what;
        EXPECT_EQ(validation.errors, c.expected) << c.what;
    }
}

TEST(ReceiverValidationTest, KeepsCityAndEmailWhenGiven) {
    ReceiverTexts texts = kComplete;
    texts.city = QStringLiteral(" Santiago ");
    texts.email = QStringLiteral(" ventas@losandes.cl ");
    const ReceiverValidation validation = validateReceiver(texts);
    ASSERT_TRUE(validation.receiver.has_value());
    EXPECT_EQ(validation.receiver->city, QStringLiteral("Santiago"));
    EXPECT_EQ(validation.receiver->email, QStringLiteral("ventas@losandes.cl"));
}

class InvoiceDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        _window.resize(1280, 720);
        _window.show();
    }

    static QLineEdit* input(QWidget* dialog, const char* name) {
        auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
        EXPECT_NE(edit, nullptr) << name;
        return edit;
    }
    static void type(QWidget* dialog, const char* name, const QString& text) {
        QLineEdit* edit = input(dialog, name);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    static void fillRequired(QWidget* dialog) {
        type(dialog, "receiverRutInput", QStringLiteral("12.345.678-k"));
        type(dialog, "receiverBusinessNameInput", QStringLiteral("Panaderia Dona Rosa"));
        type(dialog, "receiverGiroInput", QStringLiteral("Panaderia"));
        type(dialog, "receiverAddressInput", QStringLiteral("Los Leones 55"));
        type(dialog, "receiverCommuneInput", QStringLiteral("Nunoa"));
    }
    static QStringList visibleErrors(QWidget* dialog) {
        QStringList shown;
        for (auto* label : dialog->findChildren<QLabel*>(QStringLiteral("fieldError")))
            if (label->isVisible()) shown << label->text();
        return shown;
    }

    QWidget _window;
};

TEST_F(InvoiceDialogTest, InvalidEmailStaysOpenThenSavesTheNormalisedReceiver) {
    RestaurantInvoiceDialog dialog(std::nullopt, &_window);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    fillRequired(&dialog);
    type(&dialog, "receiverEmailInput", QStringLiteral("sin-arroba.cl"));

    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("invoiceDialogSaveButton")),
                      Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(visibleErrors(&dialog), QStringList{kReceiverEmailMessage});

    type(&dialog, "receiverEmailInput", QStringLiteral("caja@donarosa.cl"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("invoiceDialogSaveButton")),
                      Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.savedReceiver().has_value());
    EXPECT_EQ(dialog.savedReceiver()->rut, QStringLiteral("12345678-K"));
    EXPECT_EQ(dialog.savedReceiver()->email, QStringLiteral("caja@donarosa.cl"));
    EXPECT_EQ(dialog.savedReceiver()->city, std::nullopt);
}

TEST_F(InvoiceDialogTest, EmptyFormShowsTheFiveRequiredMessages) {
    RestaurantInvoiceDialog dialog(std::nullopt, &_window);
    dialog.open();
    dialog.submit();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(visibleErrors(&dialog), QStringList(5, kReceiverRequiredMessage));
}

TEST_F(InvoiceDialogTest, ReopeningShowsTheStoredReceiverAndCancelKeepsIt) {
    const CustomerFiscalInfo stored{
        QStringLiteral("76123456-K"),       QStringLiteral("Comercial Los Andes SpA"),
        QStringLiteral("Comercio"),         QStringLiteral("Av. Matta 10"),
        QStringLiteral("Santiago"),         std::nullopt,
        QStringLiteral("pagos@losandes.cl")};
    RestaurantInvoiceDialog dialog(stored, &_window);
    dialog.open();
    EXPECT_EQ(input(&dialog, "receiverRutInput")->text(), stored.rut);
    EXPECT_EQ(input(&dialog, "receiverCityInput")->text(), QString());
    EXPECT_EQ(input(&dialog, "receiverEmailInput")->text(), *stored.email);

    type(&dialog, "receiverBusinessNameInput", QStringLiteral("Otra"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("invoiceDialogCancelButton")),
                      Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.savedReceiver(), std::nullopt);
}

TEST(InvoiceDialogSizeTest, FollowsTheWindowWithinItsBounds) {
    EXPECT_EQ(RestaurantInvoiceDialog::sizeFor({1280, 720}), QSize(760, 688));
    EXPECT_EQ(RestaurantInvoiceDialog::sizeFor({700, 500}), QSize(668, 468));
    EXPECT_EQ(RestaurantInvoiceDialog::sizeFor({300, 300}), QSize(320, 360));
    EXPECT_EQ(RestaurantInvoiceDialog::sizeFor({2000, 1200}), QSize(760, 700));
}

TEST(ReceiverFormTest, PairsFieldsFromTheBreakpointAndKeepsTypedText) {
    ReceiverForm form(600);
    form.resize(599, 400);
    form.show();
    QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("receiverGiroInput")),
                     QStringLiteral("Almacen"));
    auto sameRow = [&](const char* a, const char* b) {
        return form.findChild<QWidget*>(QString::fromLatin1(a))->y() ==
               form.findChild<QWidget*>(QString::fromLatin1(b))->y();
    };
    EXPECT_FALSE(form.isTwoColumns());
    EXPECT_FALSE(sameRow("receiverRutField", "receiverBusinessNameField"));

    form.resize(600, 400);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isTwoColumns());
    EXPECT_TRUE(sameRow("receiverRutField", "receiverBusinessNameField"));
    EXPECT_TRUE(sameRow("receiverGiroField", "receiverAddressField"));
    EXPECT_TRUE(sameRow("receiverCommuneField", "receiverCityField"));
    EXPECT_FALSE(sameRow("receiverCityField", "receiverEmailField"));
    EXPECT_EQ(form.texts().giro, QStringLiteral("Almacen"));
}

TEST(InvoiceCustomerSummaryTest, ShowsRutAndNameAndAsksToEdit) {
    const CustomerFiscalInfo receiver{QStringLiteral("76123456-K"),
                                      QStringLiteral("Comercial Los Andes SpA"),
                                      {},
                                      {},
                                      {},
                                      {},
                                      {}};
    for (const bool compact : {true, false}) {
        detail::InvoiceCustomerSummary summary(receiver, compact);
        summary.resize(400, 80);
        summary.show();
        EXPECT_EQ(summary.text(), QStringLiteral("76123456-K  ·  Comercial Los Andes SpA"));
        QSignalSpy edits(&summary, &detail::InvoiceCustomerSummary::editRequested);
        QTest::mouseClick(
            summary.findChild<QPushButton*>(QStringLiteral("invoiceCustomerEditButton")),
            Qt::LeftButton);
        EXPECT_EQ(edits.count(), 1) << compact;
    }
}

}  // namespace
}  // namespace tarvo
