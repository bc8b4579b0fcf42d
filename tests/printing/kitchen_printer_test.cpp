// The kitchen printer: a second printer chosen apart from the receipt printer. Through the
// Windows backend on a scripted machine, a ticket reaches the chosen printer and never another
// one, and the receipt printer's choice is never touched.

#include "printing/kitchen_printer.h"

#include "platform/process_runner.h"
#include "printing/printer_backend_io.h"
#include "printing/printer_records.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/scripted_process_runner.h"
#include "support/wait_for.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvo::testing {
namespace {

// Each test gets a runner that imitates Windows: "where" always succeeds, the listing script
// (argument 4, after -NoProfile, -ExecutionPolicy, Bypass and -Command) prints printersJson, and
// any other script is taken to be a print job, recorded and answered with success. The receipt
// printer's choice starts as Caja, so every test can check that the kitchen side never writes over
// it.
class KitchenPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        runner->setHandler([this](const ProcessCall& call) {
            if (call.program == QLatin1String("where")) return ScriptedProcessRunner::exited(0);
            if (call.arguments.value(4) == WindowsRawPrinterBackend::listPrintersScript())
                return ScriptedProcessRunner::exited(0, printersJson);
            // Only print scripts land here, so the tests can check which printer name went into a
            // job, and whether any job ran at all.
            printScripts.append(call.arguments.value(4));
            return ScriptedProcessRunner::exited(0);
        });
        // Caja is also the default printer in printersJson, so a kitchen job that fell back to the
        // default would land here. The tests below check that this never happens.
        preferences.setValue(selectedPrinterKey(), QStringLiteral("Caja"));
    }

    // The Windows backend reads and writes its choice through kitchenView rather than the raw
    // store. Under selectedPrinterKey it therefore sees the kitchen printer, as the last test
    // shows.
    KitchenPrinter windowsKitchen() {
        return KitchenPrinter(
            preferences, std::make_unique<WindowsRawPrinterBackend>(kitchenView, runner, clock));
    }

    // Printer names reach the print script only as Base64 of their UTF-8 bytes, so the tests
    // search the script for that form and never for the plain name.
    static QString base64(const QString& text) {
        return QString::fromLatin1(text.toUtf8().toBase64());
    }

    QString printersJson =
        QStringLiteral(R"([{"Name":"Caja","Default":true},{"Name":"Cocina","Default":false}])");
    QStringList printScripts;
    std::shared_ptr<ScriptedProcessRunner> runner = std::make_shared<ScriptedProcessRunner>();
    MemoryKeyValueStore preferences;
    // This member must stay declared after preferences, because it is built from that store and
    // members are constructed in declaration order.
    KitchenPrinterPreferences kitchenView{preferences};
    ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
};

TEST_F(KitchenPrinterTest, PrintsOnTheChosenKitchenPrinter) {
    storeKitchenPrinter(preferences, QStringLiteral("Cocina"));
    KitchenPrinter printer = windowsKitchen();
    // The job bytes begin with ESC @ and carry a job name and a label that refer to table 1.
    awaitTask(printer.print("\x1b@ticket", "TarvoPOS COMANDA-Mesa 1", "ticket", "COMANDA-Mesa 1"));
    ASSERT_EQ(printScripts.size(), 1);
    EXPECT_TRUE(printScripts.first().contains(base64(QStringLiteral("Cocina"))));
    EXPECT_FALSE(printScripts.first().contains(base64(QStringLiteral("Caja"))));
    // The receipt choice is unchanged and the kitchen choice is under its own key: printing did
    // not copy one into the other.
    EXPECT_EQ(preferences.value(selectedPrinterKey()), "Caja");
    EXPECT_EQ(preferences.value(kitchenPrinterKey()), "Cocina");
}

TEST_F(KitchenPrinterTest, RefusesRatherThanPrintOnAnotherPrinter) {
    struct Case {
        const char* what;
        std::optional<QString> chosen;
        QString message;
    };
    // In both cases a backend that falls back to a default would print on Caja, so each refusal
    // must come before any print script runs.
    const std::vector<Case> cases{
        {"none chosen", std::nullopt, "No hay impresora de cocina seleccionada."},
        {"chosen printer gone", QStringLiteral("Barra"),
         "La impresora de cocina Barra no esta disponible."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture lives across loop passes, so the recorded scripts from the previous case are
        // cleared first.
        printScripts.clear();
        storeKitchenPrinter(preferences, c.chosen);
        KitchenPrinter printer = windowsKitchen();
        try {
            awaitTask(printer.print("\x1b@", "job", "preview", "COMANDA"));
            ADD_FAILURE() << "printed";
        } catch (const PrinterException& error) {
            EXPECT_EQ(error.message(), c.message);
        }
        EXPECT_TRUE(printScripts.isEmpty());
        // The backend's fallback to the default printer never became either choice.
        EXPECT_EQ(preferences.value(selectedPrinterKey()), "Caja");
        // A missing printer, here Barra, is not removed from the preferences. The chosen name
        // stays as it was stored, and nullopt stays unset.
        EXPECT_EQ(preferences.value(kitchenPrinterKey()), c.chosen);
    }
}

TEST_F(KitchenPrinterTest, ASpoolerFailureBecomesThePrinterMessage) {
    storeKitchenPrinter(preferences, QStringLiteral("Cocina"));
    // Listing still succeeds and shows Cocina, so the failure comes only from the print script,
    // whose exit code 1 and stderr text must show up in the thrown message.
    runner->setHandler([this](const ProcessCall& call) {
        if (call.program == QLatin1String("where")) return ScriptedProcessRunner::exited(0);
        if (call.arguments.value(4) == WindowsRawPrinterBackend::listPrintersScript())
            return ScriptedProcessRunner::exited(0, printersJson);
        return ScriptedProcessRunner::exited(1, {}, QStringLiteral("OpenPrinter fallo"));
    });
    KitchenPrinter printer = windowsKitchen();
    try {
        awaitTask(printer.print("\x1b@", "job", "preview", "COMANDA"));
        ADD_FAILURE() << "printed";
    } catch (const PrinterException& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("OpenPrinter fallo")))
            << error.message().toStdString();
    }
}

TEST_F(KitchenPrinterTest, ChoicesAreStoredUnderTheirOwnKeys) {
    EXPECT_EQ(storedKitchenPrinter(preferences), std::nullopt);
    EXPECT_FALSE(storedKitchenAutoSend(preferences));
    // A name that is only spaces counts as no choice at all.
    storeKitchenPrinter(preferences, QStringLiteral("  "));
    EXPECT_EQ(storedKitchenPrinter(preferences), std::nullopt);
    storeKitchenPrinter(preferences, emulatorDevicePath());
    storeKitchenAutoSend(preferences, true);
    EXPECT_EQ(storedKitchenPrinter(preferences), emulatorDevicePath());
    EXPECT_TRUE(storedKitchenAutoSend(preferences));
    // Through the view, the backend's own key reads as the kitchen choice.
    EXPECT_EQ(kitchenView.value(selectedPrinterKey()), emulatorDevicePath());
    kitchenView.apply({{selectedPrinterKey(), QStringLiteral("Caja")},
                       {QStringLiteral("other"), QStringLiteral("x")}});
    // A write under selectedPrinterKey through the view leaves the kitchen choice as it was, while
    // any other key passes through to the store.
    EXPECT_EQ(storedKitchenPrinter(preferences), emulatorDevicePath());
    EXPECT_EQ(preferences.value(QStringLiteral("other")), "x");
    preferences.setFailing(true);
    // When the store fails, the read gives nullopt instead of throwing.
    EXPECT_EQ(storedKitchenPrinter(preferences), std::nullopt);
}

}  // namespace
}  // namespace tarvo::testing
