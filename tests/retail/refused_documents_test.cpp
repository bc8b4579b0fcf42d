// Documents the server refused, from the counter against the fake server: listed with the
// server's reason and never sent again on their own; retried (back to the queue, then a sync) or
// set aside with the cashier's reason; the header's indicator and the dialog's real widgets.

#include "offline/offline_store.h"
#include "retail/pos_header.h"
#include "retail/pos_screen.h"
#include "retail_test_support.h"
#include "sales/refused_documents_dialog.h"
#include "sales/refused_documents_state.h"
#include "ui/product_image.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

const std::string kNoPrice = "Producto sin precio: no se puede vender a $0.";
const std::string kBlocked = "Cliente bloqueado para cotizaciones.";

PendingOfflineItem document(const QString& type, const QString& uuid, double quantity, double price,
                            Microseconds at) {
    PendingOfflineItem item;
    item.type = type;
    item.clientUuid = uuid;
    item.payload = Json{
        {"client_uuid", toStd(uuid)},
        {"items",
         Json::array(
             {{{"product_id", 7}, {"quantity", quantity}, {"price", price}, {"discount", 0}}})}};
    if (type == QStringLiteral("sale")) item.payload["voucher_type"] = "comprobante";
    item.createdAt = at;
    return item;
}

// The reply that confirms the first sale and refuses the second and the quotation, each in its
// own way ("status" failed; "created" false with a message).
FakeResponse refusingReply() {
    return FakeResponse::data(
        {{"sales",
          {{{"client_uuid", "5b7c2d90-aaaa"}, {"created", true}},
           {{"client_uuid", "7e1f0c22-bbbb"}, {"status", "failed"}, {"message", kNoPrice}}}},
         {"quotations",
          {{{"client_uuid", "91d0e4aa-cccc"}, {"created", false}, {"message", kBlocked}}}}});
}

class RefusedDocumentsTest : public RetailStateTest {
protected:
    void queueThree(PosScreenState& state) {
        OfflineStore& store = state.offlineStore();
        const QString account = state.session().accountUrl;
        store.appendPending(
            account, document(QStringLiteral("sale"), QStringLiteral("5b7c2d90-aaaa"), 1, 3500,
                              clock.now()));
        clock.advance(5min);
        store.appendPending(
            account, document(QStringLiteral("sale"), QStringLiteral("7e1f0c22-bbbb"), 2, 1000,
                              clock.now()));
        clock.advance(5min);
        store.appendPending(
            account, document(QStringLiteral("quotation"), QStringLiteral("91d0e4aa-cccc"), 1, 1990,
                              clock.now()));
    }

    std::vector<std::string> sentUuids(std::size_t request) {
        const auto requests = server.requestsTo("POST", "offline/sync");
        std::vector<std::string> uuids;
        if (request >= requests.size()) return uuids;
        const Json body = requests[request].json();
        for (const char* kind : {"sales", "quotations"}) {
            for (const Json& sent : body[kind]) uuids.push_back(sent["client_uuid"]);
        }
        return uuids;
    }
};

TEST_F(RefusedDocumentsTest, ListedWithTheServersReasonAndNotSentAgain) {
    server.on("POST", "offline/sync", refusingReply());
    auto state = makeState();
    queueThree(*state);

    awaitTask(state->syncPendingOffline());
    EXPECT_EQ(state->pendingCount(), 0);
    EXPECT_EQ(state->till().refusedCount(), 2);
    EXPECT_EQ(state->cartNotice(),
              QStringLiteral("El servidor rechazo 2 documentos. Revisalos en Rechazados."));

    RefusedDocumentsState list(state->till());
    ASSERT_EQ(list.documents().size(), 2u);
    EXPECT_EQ(list.openCount(), 2);
    const RefusedDocument& sale = list.documents()[0];
    EXPECT_EQ(refusedDocumentTitle(sale), QStringLiteral("Venta - Comprobante"));
    EXPECT_EQ(refusedDocumentNumber(sale), QStringLiteral("OFF-7e1f0c22"));
    EXPECT_TRUE(refusedDocumentMadeText(sale).startsWith(QStringLiteral("Hecha ")));
    EXPECT_TRUE(refusedDocumentMadeText(sale).endsWith(QStringLiteral(" - OFF-7e1f0c22")));
    EXPECT_EQ(sale.total, 2000);
    EXPECT_EQ(sale.reason, QString::fromStdString(kNoPrice));
    const RefusedDocument& quotation = list.documents()[1];
    EXPECT_EQ(refusedDocumentTitle(quotation), QStringLiteral("Cotizacion"));
    EXPECT_EQ(refusedDocumentNumber(quotation), QStringLiteral("COT-OFF-91d0e4aa"));
    EXPECT_EQ(quotation.reason, QString::fromStdString(kBlocked));

    RefusedDocumentsModel model(list);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0), RefusedDocumentsModel::TotalRole).toString(),
              QStringLiteral("$2.000"));
    EXPECT_EQ(model.data(model.index(1), RefusedDocumentsModel::ReasonRole).toString(),
              QString::fromStdString(kBlocked));

    // The next runs leave them alone: only what is queued afterwards goes.
    state->offlineStore().appendPending(
        state->session().accountUrl,
        document(QStringLiteral("sale"), QStringLiteral("c3a1b2c4-dddd"), 1, 500, clock.now()));
    server.on(
        "POST", "offline/sync",
        FakeResponse::data({{"sales", {{{"client_uuid", "c3a1b2c4-dddd"}, {"created", true}}}}}));
    awaitTask(state->syncPendingOffline());
    awaitTask(state->syncPendingOffline());
    ASSERT_EQ(server.requestsTo("POST", "offline/sync").size(), 2u);
    EXPECT_EQ(sentUuids(1), std::vector<std::string>{"c3a1b2c4-dddd"});
    EXPECT_EQ(state->till().refusedCount(), 2);
    EXPECT_EQ(state->cartNotice(), QStringLiteral("No hay documentos pendientes de sincronizar."));
}

TEST_F(RefusedDocumentsTest, RetryPutsItBackAndSendsItAtOnce) {
    server.on("POST", "offline/sync", refusingReply());
    auto state = makeState();
    queueThree(*state);
    awaitTask(state->syncPendingOffline());
    RefusedDocumentsState list(state->till());
    ASSERT_EQ(list.documents().size(), 2u);

    // Still refused: it comes back with the server's new reason.
    server.on("POST", "offline/sync",
              FakeResponse::data({{"sales",
                                   {{{"client_uuid", "7e1f0c22-bbbb"},
                                     {"status", "failed"},
                                     {"message", "Bodega cerrada."}}}}}));
    list.select(list.documents()[0].id);
    EXPECT_TRUE(list.retrySelected());
    EXPECT_FALSE(list.messageIsError());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requestsTo("POST", "offline/sync").size() == 2u; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->syncing(); }, 5000));
    EXPECT_EQ(sentUuids(1), std::vector<std::string>{"7e1f0c22-bbbb"});
    ASSERT_EQ(list.documents().size(), 2u);
    EXPECT_FALSE(list.selected());  // it left the list while it was on its way
    EXPECT_EQ(state->till().refusedCount(), 2);

    // Fixed on the server: confirmed, it leaves the list and the counts.
    server.on(
        "POST", "offline/sync",
        FakeResponse::data({{"sales", {{{"client_uuid", "7e1f0c22-bbbb"}, {"created", true}}}}}));
    list.select(list.documents()[0].id);
    EXPECT_TRUE(list.retrySelected());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requestsTo("POST", "offline/sync").size() == 3u; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->syncing(); }, 5000));
    ASSERT_EQ(list.documents().size(), 1u);
    EXPECT_EQ(refusedDocumentTitle(list.documents()[0]), QStringLiteral("Cotizacion"));
    EXPECT_EQ(state->till().refusedCount(), 1);
    EXPECT_EQ(state->pendingCount(), 0);
}

TEST_F(RefusedDocumentsTest, SetAsideNeedsAReasonAndStaysListed) {
    server.on("POST", "offline/sync", refusingReply());
    auto state = makeState();
    queueThree(*state);
    awaitTask(state->syncPendingOffline());
    RefusedDocumentsState list(state->till());

    EXPECT_FALSE(list.setAsideSelected(QStringLiteral("sin elegir")));
    EXPECT_EQ(list.message(), QStringLiteral("Elige un documento de la lista."));
    list.select(list.documents()[1].id);
    EXPECT_FALSE(list.setAsideSelected(QStringLiteral("   ")));
    EXPECT_TRUE(list.messageIsError());
    EXPECT_EQ(list.message(), QStringLiteral("Escribe el motivo para apartar el documento."));
    EXPECT_EQ(state->till().refusedCount(), 2);

    clock.advance(1h);
    EXPECT_TRUE(list.setAsideSelected(QStringLiteral("  Cliente desistio  ")));
    EXPECT_FALSE(list.messageIsError());
    ASSERT_EQ(list.documents().size(), 2u);
    const RefusedDocument& setAside = list.documents()[1];
    ASSERT_TRUE(setAside.isSetAside());
    EXPECT_EQ(*setAside.setAsideReason, QStringLiteral("Cliente desistio"));
    EXPECT_TRUE(refusedDocumentSetAsideText(setAside).startsWith(QStringLiteral("Apartado ")));
    EXPECT_TRUE(
        refusedDocumentSetAsideText(setAside).endsWith(QStringLiteral(": Cliente desistio")));
    EXPECT_EQ(list.openCount(), 1);
    EXPECT_EQ(state->till().refusedCount(), 1);

    // Set aside is not the end: it can still be sent.
    server.on("POST", "offline/sync",
              FakeResponse::data(
                  {{"quotations", {{{"client_uuid", "91d0e4aa-cccc"}, {"created", true}}}}}));
    EXPECT_TRUE(list.retrySelected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->syncing(); }, 5000));
    EXPECT_EQ(list.documents().size(), 1u);
    EXPECT_EQ(state->till().refusedCount(), 1);
}

TEST_F(RefusedDocumentsTest, StorageFailureIsToldAndChangesNothing) {
    server.on("POST", "offline/sync", refusingReply());
    auto state = makeState();
    queueThree(*state);
    awaitTask(state->syncPendingOffline());
    RefusedDocumentsState list(state->till());
    list.select(list.documents()[0].id);

    preferences.setTablesFull(true);
    EXPECT_FALSE(list.retrySelected());
    EXPECT_TRUE(list.messageIsError());
    EXPECT_EQ(list.message(),
              QStringLiteral("No hay espacio en el disco para guardar los datos de TarvoPOS."));
    EXPECT_EQ(list.documents().size(), 2u);  // the list read before stays
    preferences.setTablesFull(false);
    EXPECT_EQ(state->till().refusedCount(), 2);
}

class RefusedDocumentsWidgetTest : public RefusedDocumentsTest {
protected:
    std::unique_ptr<PosScreen> showScreen() {
        serveShop(Json::array({productJson(1, "Cafe en grano", 8990, 1, "7801234")}));
        PosScreen::Options options;
        options.pictures = &pictures;
        auto screen = std::make_unique<PosScreen>(
            makeTill(), [] {}, options);
        screen->resize(1280, 800);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->state().loadingInitial(); }, 10000));
        return screen;
    }

    static void clickRow(QListView* list, int row) {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QTemporaryDir pictureDir;
    ui::ProductPictureCache pictures{pictureDir.path()};
};

TEST_F(RefusedDocumentsWidgetTest, HeaderShowsTheCountAndTheDialogDealsWithThem) {
    auto screen = showScreen();
    auto* indicator = screen->header()->findChild<QToolButton*>("refusedDocumentsButton");
    ASSERT_NE(indicator, nullptr);
    EXPECT_FALSE(indicator->isVisible());

    server.on("POST", "offline/sync", refusingReply());
    queueThree(screen->state());
    awaitTask(screen->state().syncPendingOffline());
    ASSERT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), QStringLiteral("2 rechazados"));
    EXPECT_GE(indicator->height(), 44);
    // Wholly inside the header's row of figures, whatever else it holds.
    QWidget* row = screen->header()->findChild<QWidget*>("headerMetrics");
    ASSERT_NE(row, nullptr);
    const QRect shown(indicator->mapTo(row, QPoint(0, 0)), indicator->size());
    EXPECT_TRUE(row->rect().contains(shown)) << shown.x() << "+" << shown.width();

    QTest::mouseClick(indicator, Qt::LeftButton);
    auto* dialog = screen->findChild<RefusedDocumentsDialog*>("refusedDocumentsDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* list = dialog->findChild<QListView*>("refusedDocumentsList");
    auto* detail = dialog->findChild<QLabel*>("refusedReasonDetail");
    auto* reason = dialog->findChild<QLineEdit*>("setAsideReasonInput");
    auto* setAside = dialog->findChild<QPushButton*>("setAsideRefusedButton");
    auto* retry = dialog->findChild<QPushButton*>("retryRefusedButton");
    auto* message = dialog->findChild<QLabel*>("refusedMessage");
    ASSERT_TRUE(list && detail && reason && setAside && retry && message);
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_FALSE(setAside->isEnabled());
    EXPECT_GE(setAside->height(), 44);
    EXPECT_GE(retry->height(), 44);

    // The quotation: its full reason, then set aside with a typed reason.
    clickRow(list, 1);
    EXPECT_TRUE(detail->text().contains(QString::fromStdString(kBlocked)))
        << detail->text().toStdString();
    ASSERT_TRUE(setAside->isEnabled());
    QTest::keyClicks(reason, QStringLiteral("Cliente desistio"));
    QTest::mouseClick(setAside, Qt::LeftButton);
    EXPECT_EQ(message->text(), QStringLiteral("Documento apartado. Sigue en la lista."));
    EXPECT_TRUE(reason->text().isEmpty());
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()
                  ->index(1, 0)
                  .data(RefusedDocumentsModel::SetAsideRole)
                  .toString()
                  .endsWith(QStringLiteral(": Cliente desistio")),
              true);
    EXPECT_EQ(indicator->text(), QStringLiteral("1 rechazado"));

    // The sale: sent again and confirmed, it leaves the list and the header.
    server.on(
        "POST", "offline/sync",
        FakeResponse::data({{"sales", {{{"client_uuid", "7e1f0c22-bbbb"}, {"created", true}}}}}));
    clickRow(list, 0);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 1; }, 5000));
    EXPECT_FALSE(indicator->isVisible());

    QTest::mouseClick(dialog->findChild<QPushButton*>("refusedCloseButton"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen->findChild<RefusedDocumentsDialog*>(), nullptr);
}

}  // namespace
}  // namespace tarvo::testing
