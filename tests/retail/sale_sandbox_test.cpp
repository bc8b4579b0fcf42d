// Sales from the counter's state against the sandbox account server in process, printed by the
// real printing service on the ESC/POS emulator: the stamp wait, the stamp read back from the
// printed bytes, the server's faults and a reply lost after the sale was recorded.

#include "offline/offline_store.h"
#include "printing/escpos_emulator.h"
#include "printing/print_chain.h"
#include "printing/printer_backend.h"
#include "printing/printer_backend_io.h"
#include "printing/stamp_fixtures.h"
#include "printing/voucher_printer.h"
#include "retail/pos_screen_state.h"
#include "sandbox/sandbox_fixture.h"
#include "support/escpos_decoder.h"
#include "support/memory_key_value_store.h"
#include "support/test_till.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <thread>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

const QString kOnlyReceipt = QStringLiteral(
    "Sin internet solo se permite comprobante. Boleta y factura requieren conexion.");

CheckoutOptions optionsFor(VoucherType type, double total) {
    return CheckoutOptions{PaymentMethod::debit, type, true, total, std::nullopt};
}

class SaleSandboxTest : public SandboxFixture {
protected:
    // Points TMPDIR at this test's own temporary folder and selects the emulator device as the
    // printer before any till is built. The old TMPDIR is saved first so TearDown can put it back.
    void SetUp() override {
        SandboxFixture::SetUp();
        // Asserted before TMPDIR is touched, so a temporary folder that could not be made stops
        // the test before the variable points at it.
        ASSERT_TRUE(printerTemp.isValid());
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", printerTemp.path().toLocal8Bit());
        preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
    }

    void TearDown() override {
        // TMPDIR is restored before the base fixture tears down, the reverse of the order SetUp
        // used.
        qputenv("TMPDIR", savedTmp);
        SandboxFixture::TearDown();
    }

    // A counter that has loaded the sandbox's catalogue, with one product in its cart.
    std::unique_ptr<PosScreenState> counterWithCart() {
        // requestTimeout is read here rather than at construction, so a test that lowers it before
        // calling counterWithCart gets the lower limit. A 100 ms stamp wait step keeps the stamp
        // polling short.
        TestTillOptions tillOptions;
        tillOptions.api.requestTimeout = requestTimeout;
        tillOptions.api.stampWaitStep = 100ms;
        tillOptions.token = QString::fromStdString(token);
        tillOptions.printer = std::make_shared<VoucherPrinter>(preferences, Clock::system());
        // The fixture keeps each till in a vector and hands back only the screen state. The till
        // therefore outlives the PosScreenState that refers to it until the fixture itself is
        // destroyed.
        tills.push_back(std::make_unique<TestTill>(QString::fromStdString(server->baseUrl()),
                                                   preferences, Clock::system(), tillOptions));
        Till& till = tills.back()->till();
        // Counts session endings in logouts. The till is also the connection's context object, so
        // the connection goes away with the till.
        QObject::connect(&till, &Till::sessionEnded, &till, [this] { ++logouts; });
        PosScreenState::Options stateOptions;
        // A 60-second notice time keeps the sale's notice on screen through the print waits that
        // tests run before reading it.
        stateOptions.noticeMilliseconds = 60000;
        auto state = std::make_unique<PosScreenState>(till, stateOptions);
        // EXPECT rather than ASSERT, because this helper returns a value and a failed load still
        // has to yield a state.
        awaitTask(state->loadInitialData());
        EXPECT_FALSE(state->error().has_value());
        const auto& all = state->allProducts();
        // Picks the first product that is not weighted and has a positive price. This gives the
        // cart one plain line with a non-zero total to pay.
        const auto plain = std::find_if(
            all.begin(), all.end(), [](const Product& p) { return !p.isWeighted && p.price > 0; });
        EXPECT_NE(plain, all.end());
        // Guarded so a catalogue without such a product leaves the cart empty instead of
        // dereferencing end(). The EXPECT above has already reported that case.
        if (plain != all.end()) state->addProduct(*plain);
        return state;
    }

    // The sales the sandbox holds, newest first.
    Json sales() {
        // Only the first page of up to 100 sales is read. The index 0 reads in the tests rely on
        // the newest-first order.
        const Reply reply = get("api/v1/sales?per_page=100");
        EXPECT_TRUE(reply.succeeded()) << reply.body;
        // On a failed request this returns an empty array, so count comparisons fail rather than
        // reading an error body as sales.
        return reply.succeeded() ? reply.data() : Json::array();
    }

    // A sale without client_uuid yields the empty default, so it never matches a real identifier.
    // A result above 1 means the same attempt was recorded twice.
    int recordedWith(const std::string& clientUuid) {
        int count = 0;
        for (const Json& sale : sales())
            if (sale.value("client_uuid", "") == clientUuid) ++count;
        return count;
    }

    QDir emulatorFolder() const {
        // Converts the backend's native-separator path to the '/' form that QDir expects.
        return QDir(QDir::fromNativeSeparators(WindowsRawPrinterBackend::emulatorFolder()));
    }

    // A missing or unreadable file gives an empty array, which the tests read as "nothing reached
    // the emulator".
    QByteArray lastVoucherBytes() const {
        QFile bin(emulatorFolder().filePath(QStringLiteral("last_voucher.bin")));
        return bin.open(QIODevice::ReadOnly) ? bin.readAll() : QByteArray();
    }

    // Waits up to 20 seconds for the print chain to have no pending jobs, so print results and
    // notices are final before they are checked.
    static void waitForPrints(PosScreenState& state) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.printChain().pending() == 0; }, 20000));
    }

    // Per-test folder that TMPDIR is redirected to in SetUp.
    QTemporaryDir printerTemp;
    QByteArray savedTmp;
    // Shared by every till the test builds. It carries the emulator printer selection written in
    // SetUp.
    MemoryKeyValueStore preferences;
    // Default request limit; the fault and lost-reply tests lower it before creating a counter.
    std::chrono::milliseconds requestTimeout = 5000ms;
    std::vector<std::unique_ptr<TestTill>> tills;
    // Incremented by each till's sessionEnded signal.
    int logouts = 0;
};

TEST_F(SaleSandboxTest, BoletaPrintsOnceItsStampArrivesWithTheTedInItsPdf417) {
    // The sandbox withholds the stamp for 600 ms. With a 100 ms wait step, the counter has to poll
    // the voucher several times before it can print.
    options.stampDelay = 600ms;
    start();
    auto state = counterWithCart();
    awaitTask(state->submitSale(optionsFor(VoucherType::ticket, state->cartTotal())));
    // An empty cart means the sale was recorded; on failure the current notice is printed to
    // explain why.
    ASSERT_TRUE(state->cart().empty()) << state->cartNotice().value_or(QString()).toStdString();
    waitForPrints(*state);

    const Json sale = sales().at(0);
    EXPECT_EQ(recordedWith(sale.at("client_uuid").get<std::string>()), 1);
    // After a successful print, the notice set when the sale was recorded is still the one on
    // screen.
    EXPECT_EQ(state->cartNotice(),
              QStringLiteral("Venta registrada ") +
                  QString::fromStdString(sale.at("voucher_number").get<std::string>()) +
                  QStringLiteral(". Imprimiendo comprobante..."));
    const Reply voucher =
        get("api/v1/sales/" + std::to_string(sale.at("id").get<int>()) + "/voucher");
    ASSERT_TRUE(voucher.succeeded());
    // The stamp text the server stores for this sale; the printed PDF417 must carry exactly this
    // string.
    const std::string ted = voucher.data().at("dte").at("timbre").get<std::string>();
    ASSERT_FALSE(ted.empty());

    const QByteArray printed = lastVoucherBytes();
    ASSERT_FALSE(printed.isEmpty());
    std::optional<QByteArray> decoded;
    // Decodes the printed ESC/POS bytes and tries each raster image in turn until one reads as
    // PDF417.
    for (const QImage& raster : decodeEscPos(printed).rasters()) {
        decoded = readPdf417(raster);
        if (decoded) break;
    }
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->toStdString(), ted);

    // For people reviewing the paper: the emulator's picture of this boleta.
    const QString shots = qEnvironmentVariable("TARVO_SHOTS_DIR");
    // Runs only when TARVO_SHOTS_DIR is set. It waits for the emulator's pictures before copying
    // the PNG of the last voucher.
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        waitForEmulatorPictures();
        QFile::copy(emulatorFolder().filePath(QStringLiteral("last_voucher.png")),
                    QDir(shots).filePath(QStringLiteral("checkout_boleta.png")));
    }
}

TEST_F(SaleSandboxTest, StampsThatNeverArriveLeaveTheSaleRecordedOnceAndSaySo) {
    // The stamp never comes, so the print has to give up on its own. The sale is still recorded
    // exactly once.
    options.faults.stampsNeverArrive = true;
    start();
    auto state = counterWithCart();
    awaitTask(state->submitSale(optionsFor(VoucherType::ticket, state->cartTotal())));
    ASSERT_TRUE(state->cart().empty());
    waitForPrints(*state);

    // The recording notice is replaced by the print failure, which sends the cashier to reprint
    // from Ventas.
    EXPECT_EQ(state->cartNotice(),
              QStringLiteral("Venta registrada, pero no se imprimio: El documento electronico aun "
                             "no tiene timbre SII. Reintenta la impresion desde Ventas."));
    EXPECT_EQ(recordedWith(sales().at(0).at("client_uuid").get<std::string>()), 1);
    // Nothing reached the emulator, because an unstamped boleta is never printed.
    EXPECT_TRUE(lastVoucherBytes().isEmpty());
}

TEST_F(SaleSandboxTest, FaultsEndInTheirNoticeAndNeverRecordTwice) {
    struct Case {
        const char* name;
        sandbox::Faults faults;
        VoucherType type;
        QString notice;
        bool queued;
    };
    // Builds a Faults from its defaults and applies a single change, so each case turns on exactly
    // one fault.
    const auto faults = [](auto change) {
        sandbox::Faults f;
        change(f);
        return f;
    };
    // Only receipts queue offline, and only when the server cannot be reached or is too slow. A
    // boleta with the server down gets the receipt-only notice. Malformed, HTML or success-false
    // replies keep the cart and queue nothing.
    const Case cases[] = {
        {"server down, comprobante", faults([](auto& f) { f.refuseConnections = true; }),
         VoucherType::receipt, QStringLiteral("Venta offline guardada. Pendiente de sincronizar."),
         true},
        {"server down, boleta", faults([](auto& f) { f.refuseConnections = true; }),
         VoucherType::ticket, kOnlyReceipt, false},
        {"reply later than the time limit, comprobante",
         faults([](auto& f) { f.latencyMs = 1500; }), VoucherType::receipt,
         QStringLiteral("Venta offline guardada. Pendiente de sincronizar."), true},
        {"HTML 502", faults([](auto& f) { f.badGateway = true; }), VoucherType::ticket,
         QStringLiteral("El servidor no respondio con JSON valido."), false},
        {"malformed JSON", faults([](auto& f) { f.malformedJson = true; }), VoucherType::ticket,
         QStringLiteral("El servidor no respondio con JSON valido."), false},
        {"success false", faults([](auto& f) { f.successFalse = true; }), VoucherType::receipt,
         QStringLiteral("El servidor rechazo la operacion. Intenta nuevamente."), false},
    };
    // Set before any counter is created, so every case's till uses the 600 ms limit.
    requestTimeout = 600ms;
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared so the catalogue loads and the baseline count is taken normally. The
        // case's fault is applied only around the submission.
        server->setFaults({});
        auto state = counterWithCart();
        ASSERT_EQ(state->cart().size(), 1u);
        const std::size_t before = sales().size();
        server->setFaults(c.faults);

        awaitTask(state->submitSale(optionsFor(c.type, state->cartTotal())));
        EXPECT_FALSE(state->submittingSale());
        ASSERT_TRUE(state->cartNotice().has_value());
        EXPECT_EQ(*state->cartNotice(), c.notice);
        // A queued sale is a warning; every other outcome is an error.
        EXPECT_EQ(state->cartNoticeColor(), c.queued ? notice::warning : notice::error);
        // The cart is emptied exactly when the sale was queued and kept otherwise.
        EXPECT_EQ(state->cart().empty(), c.queued);

        // Reads the offline queue for this server's URL.
        const auto pending =
            state->offlineStore().readPending(QString::fromStdString(server->baseUrl()));
        EXPECT_EQ(pending.size(), c.queued ? 1u : 0u);
        // Cleared again so the sales listing below, and the next case's catalogue load, are not
        // affected by the fault.
        server->setFaults({});
        // Let a late reply's handler finish before counting.
        if (c.faults.latencyMs > 0) QTest::qWait(c.faults.latencyMs + 300);
        // For the 1500 ms latency case the wait above is 1800 ms, long enough for the late reply's
        // handler to finish.
        const Json after = sales();
        if (c.queued) {
            // Recorded at most once, and only under the queued document's own identifier.
            EXPECT_LE(after.size(), before + 1);
            // If the late write did land, it must carry the queued document's own UUID, so a later
            // sync can be matched to it.
            if (after.size() == before + 1) {
                EXPECT_EQ(QString::fromStdString(after.at(0).at("client_uuid").get<std::string>()),
                          pending.at(0).clientUuid);
            }
        } else {
            // Faults that reach no recording step must leave the server's count unchanged.
            EXPECT_EQ(after.size(), before);
        }
        // Empties the queue so the next case's expected count of 0 or 1 starts from nothing.
        state->offlineStore().writePending(QString::fromStdString(server->baseUrl()), {});
        // The queued cases print a provisional receipt; this waits for it so it cannot overlap the
        // next case.
        waitForPrints(*state);
    }
}

TEST_F(SaleSandboxTest, BoletaWhoseReplyWasLostIsRecordedOnceWhenRetriedUnchanged) {
    // The first sale is held inside its write long enough for the counter to give up waiting;
    // the server still records it afterwards.
    std::atomic<bool> holdNext{true};
    // Only the first pass through "sale.recording" sleeps, because exchange(false) clears the
    // flag. That sleep is 1500 ms against a 500 ms request limit, so the counter gives up while
    // the write still completes.
    options.checkpoint = [&holdNext](std::string_view stage) {
        if (stage == "sale.recording" && holdNext.exchange(false))
            std::this_thread::sleep_for(1500ms);
    };
    requestTimeout = 500ms;
    start();
    auto state = counterWithCart();
    const std::size_t before = sales().size();
    const CheckoutOptions boleta = optionsFor(VoucherType::ticket, state->cartTotal());

    awaitTask(state->submitSale(boleta));
    // A boleta whose reply was lost is not queued: the receipt-only notice shows and the cart
    // stays for a retry.
    EXPECT_EQ(state->cartNotice(), kOnlyReceipt);
    ASSERT_EQ(state->cart().size(), 1u);
    // Polls for up to 10 seconds until the held write has landed on the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sales().size() == before + 1; }, 10000));

    // The same options are retried unchanged; the server must not gain a second sale from the
    // retry.
    awaitTask(state->submitSale(boleta));
    EXPECT_TRUE(state->cart().empty());
    const Json after = sales();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(recordedWith(after.at(0).at("client_uuid").get<std::string>()), 1);
    waitForPrints(*state);
}

}  // namespace
}  // namespace tarvo::testing
