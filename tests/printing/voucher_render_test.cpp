/*
 * Renders voucher JSON through VoucherPrintRenderer into ESC/POS bytes, a text preview and log
 * lines. It checks the result by decoding the bytes back into commands and rasters and by reading
 * pixels. Most tests are about the stamp: a TED printed as PDF417 and read back with readPdf417,
 * image and SVG stamps sized and centred on a 576-dot raster, and stamps downloaded from a
 * FakeAccountServer. Every stamp failure falls back to a notice and logs its reason. The last
 * tests cover the fiscal header drawing and the 48-column text layout.
 */
#include "printing/voucher_print_renderer.h"
#include "printing/voucher_printer.h"
#include "stamp_fixtures.h"
#include "support/escpos_decoder.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/qt_printers.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using testing::awaitTask;
using testing::decodeEscPos;
using testing::FakeAccountServer;
using testing::FakeResponse;

// One item line. Net 3345 plus tax 635 gives the 3980 total, and change is 5000 - 3980 = 1020. A
// null timbre leaves the stamp out, so the no-stamp paths can be tested.
Json boleta(const Json& timbre) {
    Json voucher = Json::parse(R"({
        "document": {"type": "39", "number": "4812"},
        "issuer": {"rut": "76.123.456-K", "name": "Cafeteria El Anden"},
        "items": [{"name": "Cafe cortado", "quantity": 2, "unit_price": 1990, "line_total": 3980}],
        "totals": {"net": 3345, "tax": 635, "total": 3980},
        "payment": {"method_label": "Efectivo", "amount_received": 5000, "change": 1020},
        "dte": {"folio": "4812"}
    })");
    if (!timbre.is_null()) voucher["dte"]["timbre"] = timbre;
    return voucher;
}

Json tedStamp() {
    return Json::object({{"render_type", "ted_xml"}, {"value", toStd(testing::sampleTed())}});
}

// Encodes the image as PNG in memory, for data URLs and for the fake server's replies.
QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A 48-column line with the label on the left and the value ending in the last column.
QString line48(const QString& label, const QString& value) {
    // The padding is 48 minus both widths: "DESCUENTO $" (11) and "-50" (3) leave 34 spaces.
    return label + QString(48 - label.size() - value.size(), QLatin1Char(' ')) + value;
}

bool isDark(const QImage& image, int x, int y) {
    // A pixel counts as dark when its gray value is below 128, the middle of the 0-255 range.
    return qGray(image.pixel(x, y)) < 128;
}

// Scans column by column and returns the first x that has any dark pixel, or -1 for a blank image.
int firstDarkColumn(const QImage& image) {
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (isDark(image, x, y)) return x;
    return -1;
}

class RendererTest : public ::testing::Test {
protected:
    RenderedVoucher render(const Json& voucher) {
        // The JSON goes through VoucherPayload::fromJson first, so every render also tests payload
        // parsing.
        return awaitTask(renderer.render(VoucherPayload::fromJson(voucher)));
    }

    // There is one renderer per test, so setVerificationHost affects only the later renders in the
    // same test.
    VoucherPrintRenderer renderer;
};

TEST_F(RendererTest, PrintedPdf417StampReadsBackAsTheTedText) {
    const RenderedVoucher rendered = render(boleta(tedStamp()));
    EXPECT_EQ(rendered.logs,
              (QStringList{"Timbre SII recibido", "Timbre SII convertido a raster ESC/POS"}));

    const auto rasters = decodeEscPos(rendered.bytes).rasters();
    ASSERT_EQ(rasters.size(), 2u);
    // The first raster is the fiscal header; the second is the stamp.
    EXPECT_EQ(rasters[0].size(), QSize(576, 160));
    const QImage& stamp = rasters[1];
    EXPECT_EQ(stamp.size(), QSize(576, 198));
    // The symbol is centred: as much paper on its left as on its right.
    const int left = firstDarkColumn(stamp);
    // Mirroring left to right makes the rightmost dark column come first, so right is that
    // column's position in the unmirrored image.
    const int right = stamp.width() - 1 - firstDarkColumn(stamp.mirrored(true, false));
    EXPECT_GE(left, 33);
    // The blank margin to the left of the symbol must equal the margin to its right within one
    // dot.
    EXPECT_LE(std::abs(left - (stamp.width() - 1 - right)), 1);

    const std::optional<QByteArray> decoded = testing::readPdf417(stamp);
    // On a failed decode the raster is saved before the assertion below stops the test, so the
    // printed symbol can be inspected.
    if (!decoded) stamp.save(QStringLiteral("/tmp/tarvo_stamp_failed.png"));
    ASSERT_TRUE(decoded.has_value()) << "the printed stamp does not decode";
    // The decoded bytes must be the TED's UTF-8, so the accented receiver name survives encoding
    // into PDF417.
    EXPECT_EQ(*decoded, testing::sampleTed().toUtf8());

    const QString preview = rendered.preview;
    // In the preview the stamp appears as a raster marker followed by its caption lines.
    EXPECT_TRUE(
        preview.contains(QStringLiteral("[RASTER 576x198]\nTimbre Electronico SII\n"
                                        "Folio 4812\nVerifique Documento:\nwww.sii.cl\n")))
        << preview.toStdString();
}

TEST_F(RendererTest, VerificationUrlAndHostSetting) {
    Json voucher = boleta(tedStamp());
    voucher["footer"] = Json::object({{"verification_url", "https://verifica.example.cl/x"}});
    // A URL in footer.verification_url replaces the default host on the verification line.
    EXPECT_TRUE(render(voucher).preview.contains(
        QStringLiteral("Verifique Documento:\nhttps://verifica.example.cl/x")));
    // The set host is used for later vouchers that bring no URL of their own.
    renderer.setVerificationHost(QStringLiteral("boletas.example.cl"));
    EXPECT_TRUE(render(boleta(tedStamp()))
                    .preview.contains(QStringLiteral("Verifique Documento:\nboletas.example.cl")));
}

TEST_F(RendererTest, SvgStampKeepsItsSizeOnTheMinimumRaster) {
    const QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"100\">"
        "<rect x=\"0\" y=\"0\" width=\"300\" height=\"100\" fill=\"#000\"/></svg>");
    // The same SVG as raw markup, as a Base64 data URL and as a percent-encoded data URL must all
    // decode the same way.
    for (const QString& value : {svg,
                                 QStringLiteral("data:image/svg+xml;base64,") +
                                     QString::fromLatin1(svg.toUtf8().toBase64()),
                                 QStringLiteral("data:image/svg+xml,") +
                                     QString::fromLatin1(QUrl::toPercentEncoding(svg))}) {
        testing::ManualClock unused{Microseconds{}};
        RenderLog log;
        const std::optional<QImage> image = VoucherPrintRenderer::decodeImageValue(value, &log);
        ASSERT_TRUE(image.has_value()) << value.left(40).toStdString();
        // A 320 x 107 raster centred on 576 dots, 4 below the top: the drawing fills its
        // top-left 300 x 100 and leaves the rest white.
        EXPECT_EQ(image->size(), QSize(576, 115));
        EXPECT_TRUE(isDark(*image, 128, 4));
        EXPECT_TRUE(isDark(*image, 427, 103));
        EXPECT_FALSE(isDark(*image, 428, 50));
        EXPECT_FALSE(isDark(*image, 200, 104));
        EXPECT_FALSE(isDark(*image, 127, 50));
        // A successful decode writes nothing to the log.
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST_F(RendererTest, LargeImageStampIsScaledToFit) {
    QImage big(1000, 400, QImage::Format_RGB32);
    big.fill(Qt::black);
    const QString dataUrl =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(big).toBase64());
    RenderLog log;
    const std::optional<QImage> image = VoucherPrintRenderer::decodeImageValue(dataUrl, &log);
    ASSERT_TRUE(image.has_value());
    // Scaled to 520 wide, the 1000 x 400 image is 400 x 520 / 1000 = 208 high. The side margins
    // are (576 - 520) / 2 = 28, so dark spans x 28 to 547 and y 4 to 211.
    EXPECT_EQ(image->size(), QSize(576, 208 + 8));  // 520 x 208 after scaling
    EXPECT_TRUE(isDark(*image, 28, 4));
    EXPECT_TRUE(isDark(*image, 547, 211));
    EXPECT_FALSE(isDark(*image, 27, 100));
    EXPECT_FALSE(isDark(*image, 548, 100));

    // Bare Base64 works too; something that is no image gives nothing.
    EXPECT_TRUE(
        VoucherPrintRenderer::decodeImageValue(QString::fromLatin1(pngOf(big).toBase64()), &log));
    // Valid Base64 that is not an image gives nothing, and so does a data URL with no comma and no
    // payload.
    EXPECT_FALSE(VoucherPrintRenderer::decodeImageValue(QStringLiteral("bm8gaW1hZ2U="), &log));
    EXPECT_FALSE(
        VoucherPrintRenderer::decodeImageValue(QStringLiteral("data:image/png;base64"), &log));
}

TEST_F(RendererTest, DownloadedStamps) {
    FakeAccountServer server;
    QImage picture(200, 80, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const QByteArray png = pngOf(picture);
    // Four routes: a PNG, an SVG, a body that is not an image, and a 404.
    server.on("GET", "/timbres/ok.png",
              FakeResponse::raw(200, std::string(png.constData(), png.size()), "image/png"));
    server.on("GET", "/timbres/ok.svg",
              FakeResponse::raw(200,
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" "
                                "height=\"100\"><rect width=\"400\" height=\"100\"/></svg>",
                                "image/svg+xml"));
    server.on("GET", "/timbres/roto.png", FakeResponse::raw(200, "no es imagen", "image/png"));
    server.on("GET", "/timbres/falta.png", FakeResponse::raw(404, "no existe", "text/plain"));
    const QString base = server.accountUrl() + QStringLiteral("timbres/");

    struct Case {
        QString file;
        QStringList logs;
        std::optional<QSize> raster;
    };
    // The PNG is 200 x 80 and its raster is 80 + 8 = 88 high, so it is not scaled up. The SVG is
    // 400 x 100 and its raster is 100 + 8 = 108 high.
    const std::vector<Case> cases{
        {"ok.png",
         {"Timbre SII recibido", "Timbre SII convertido a raster ESC/POS"},
         QSize(576, 88)},
        {"ok.svg",
         {"Timbre SII recibido", "Timbre SII convertido a raster ESC/POS"},
         QSize(576, 108)},
        {"roto.png",
         {"Timbre SII recibido", "No se pudo descargar timbre SII: imagen invalida"},
         {}},
        {"falta.png", {"Timbre SII recibido", "No se pudo descargar timbre SII: HTTP 404"}, {}},
    };
    for (const Case& c : cases) {
        const RenderedVoucher rendered =
            render(boleta(Json::object({{"timbre_url", toStd(base + c.file)}})));
        EXPECT_EQ(rendered.logs, c.logs) << c.file.toStdString();
        const auto rasters = decodeEscPos(rendered.bytes).rasters();
        // A failed download leaves only the header raster and puts a reprint notice in the
        // preview.
        if (c.raster) {
            ASSERT_EQ(rasters.size(), 2u);
            EXPECT_EQ(rasters[1].size(), *c.raster);
        } else {
            EXPECT_EQ(rasters.size(), 1u);
            EXPECT_TRUE(rendered.preview.contains(
                QStringLiteral("Timbre SII no disponible, reimprima cuando\nSellora sincronice")));
        }
    }

    // A declared download that is not a web address is never opened.
    QTemporaryDir dir;
    QImage local(100, 40, QImage::Format_RGB32);
    local.fill(Qt::black);
    local.save(dir.filePath(QStringLiteral("timbre.png")));
    // A file URL under render_type image_url is refused with "direccion no permitida" and never
    // read.
    const RenderedVoucher fileStamp = render(boleta(Json::object(
        {{"render_type", "image_url"},
         {"value",
          toStd(QUrl::fromLocalFile(dir.filePath(QStringLiteral("timbre.png"))).toString())}})));
    EXPECT_EQ(fileStamp.logs,
              (QStringList{"Timbre SII recibido",
                           "No se pudo descargar timbre SII: direccion no permitida"}));

    // The printing service refuses the voucher whose stamp did not make it, and sends nothing.
    auto backend = std::make_unique<testing::RecordingPrinterBackend>();
    auto* jobs = backend.get();
    // The refusal comes from the printer service: a stamp that did not convert makes
    // printOfficialVoucher throw, and the backend gets no job.
    VoucherPrinter printer(std::move(backend), Clock::system());
    try {
        awaitTask(printer.printOfficialVoucher(
            QStringLiteral("B-4812"),
            boleta(Json::object({{"timbre_url", toStd(base + QStringLiteral("falta.png"))}}))));
        FAIL() << "expected a refusal";
    } catch (const PrinterException& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("El timbre SII no pudo convertirse para impresion. "
                                 "No se envio un voucher incompleto."));
    }
    EXPECT_TRUE(jobs->jobs().empty());
}

TEST_F(RendererTest, UnusableStampsFallBackWithTheirReason) {
    // 4000 characters are more than a PDF417 symbol can hold, so generation fails and its reason
    // follows the log prefix.
    const RenderedVoucher tooLong = render(
        boleta(Json::object({{"render_type", "pdf417_text"}, {"value", std::string(4000, 'x')}})));
    ASSERT_EQ(tooLong.logs.size(), 2);
    EXPECT_TRUE(
        tooLong.logs[1].startsWith(QStringLiteral("No se pudo generar PDF417 desde timbre SII: ")));

    Json withPdf = boleta(Json::object({{"render_type", "image"}, {"value", "<svg"}}));
    // With a pdf_url present, the fallback notice points to the official PDF.
    withPdf["dte"]["pdf_url"] = "https://dte.example.cl/4812.pdf";
    const RenderedVoucher broken = render(withPdf);
    EXPECT_TRUE(broken.logs.last().startsWith(
        QStringLiteral("No se pudo convertir timbre SVG a raster: ")));
    EXPECT_TRUE(broken.preview.contains(QStringLiteral("Timbre SII disponible en PDF oficial")));

    // With no timbre at all, the only log line says the voucher has no stamp.
    const RenderedVoucher none = render(boleta(Json()));
    EXPECT_EQ(none.logs, QStringList{"Voucher oficial sin timbre disponible"});
}

TEST_F(RendererTest, FiscalHeaderDrawsOnlyTheLinesItHas) {
    // Counts the dark pixels inside the rectangle, edges included.
    const auto darkIn = [](const QImage& image, QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) count += isDark(image, x, y);
        return count;
    };
    VoucherPayload full;
    full.issuerRut = QStringLiteral("76.123.456-K");
    full.title = QStringLiteral("BOLETA ELECTRONICA");
    full.number = QStringLiteral("4812");
    const QImage header = VoucherPrintRenderer::fiscalHeader(full);
    // A 14-dot frame centred on x = 16 covers 9 to 22, so 8 and 24 are white. Row 151 falls in the
    // bottom edge, which is centred on 157.
    EXPECT_EQ(header.size(), QSize(576, 160));
    // The frame: 14 dots centred on x = 16 and y = 157.
    EXPECT_TRUE(isDark(header, 9, 80));
    EXPECT_TRUE(isDark(header, 22, 80));
    EXPECT_FALSE(isDark(header, 8, 80));
    EXPECT_FALSE(isDark(header, 24, 80));
    EXPECT_TRUE(isDark(header, 300, 151));
    EXPECT_TRUE(isDark(header, 12, 4));
    // These bands are where the RUT, title and number lines are drawn. The counts only need to
    // show that ink is present.
    const QRect rutBand(40, 14, 496, 30), titleBand(40, 55, 496, 40), numberBand(40, 108, 496, 30);
    EXPECT_GT(darkIn(header, rutBand), 200);
    EXPECT_GT(darkIn(header, titleBand), 500);
    EXPECT_GT(darkIn(header, numberBand), 200);

    VoucherPayload titleOnly;
    titleOnly.title = full.title;
    const QImage bare = VoucherPrintRenderer::fiscalHeader(titleOnly);
    // With only a title, the RUT and number bands stay blank: lines the payload lacks are not
    // drawn.
    EXPECT_EQ(darkIn(bare, rutBand), 0);
    EXPECT_GT(darkIn(bare, titleBand), 500);
    EXPECT_EQ(darkIn(bare, numberBand), 0);
}

TEST_F(RendererTest, LayoutEdgeCases) {
    struct Case {
        const char* name;
        const char* voucher;
        QStringList present;
        QStringList absent;
    };
    // Tip adds to the total, 1000 + 100 = 1.100 to pay, while the -50 discount is printed but not
    // subtracted. A single payment prints RECIBIDO from amount_paid (2000) rather than its own
    // 1500, and falls back to its own amount only when amount_paid is missing. With two payments
    // each one shows MONTO and RECIBIDO is left out.
    const std::vector<Case> cases{
        {"no issuer: one feed and straight to the rule",
         R"({"document": {"title": "Comprobante"}})",
         {QStringLiteral("COMPROBANTE DE PAGO\n\n") + QString(48, '-') + "\n" + QString(48, '-')},
         {}},
        {"cash close without lines prints the item headings",
         R"({"document": {"title": "Cierre de caja"}})",
         {"DETALLE", "DESC. ARTICULO", "TOTALES"},
         {"RESUMEN"}},
        {"zero tip and zero discount are left out",
         R"({"document": {"type": "comprobante"}, "totals": {"total": 1000, "tip": 0, "discount": 0,
             "payment_total": 1000}})",
         {"TOTAL $"},
         {"PROPINA", "TOTAL A PAGAR", "DESCUENTO"}},
        {"negative discount is printed; tip adds to the total",
         R"({"document": {"type": "comprobante"}, "totals": {"total": 1000, "tip": 100,
             "discount": -50}})",
         {line48("DESCUENTO $", "-50"), line48("PROPINA $", "100"),
          line48("TOTAL A PAGAR $", "1.100")},
         {}},
        {"one payment falls back to the voucher's received amount",
         R"({"document": {"type": "comprobante"}, "amount_paid": 2000, "change_amount": 0,
             "payments": [{"method": "efectivo", "amount": 1500}]})",
         {line48("PAGO:", "EFECTIVO"), line48("RECIBIDO:", "$2.000"), line48("VUELTO:", "$0")},
         {"MONTO"}},
        {"one payment falls back to its own amount",
         R"({"document": {"type": "comprobante"}, "payments": [{"label": "Debito", "amount": 1500}]})",
         {line48("RECIBIDO:", "$1.500")},
         {"VUELTO"}},
        {"two payments show their amounts and no fallback",
         R"({"document": {"type": "comprobante"}, "amount_paid": 9000,
             "payments": [{"label": "Efectivo", "amount": 1000}, {"label": "Debito", "amount": 500}]})",
         {"PAGO 2:", line48("MONTO:", "$1.000"), line48("MONTO:", "$500")},
         {"RECIBIDO"}},
        {"long names and quantity columns",
         R"({"document": {"type": "comprobante"}, "items": [
             {"name": "Torta de mil hojas con manjar", "quantity": 2, "unit_price": 1234567,
              "line_total": 2469134},
             {"name": "Pan", "quantity": "123456789012345", "line_total": 1}]})",
         {"Torta de mil hojas ... 2 x 1.234.567   2.469.134",
          "Pan" + QString(19, ' ') + "23456789012345           1"},
         {}},
        {"a weighted line too wide for its unit price keeps its quantity",
         R"json({"document": {"type": "boleta"}, "items": [
             {"name": "Marraqueta (kg)", "quantity_label": "0.500 kg", "unit_price": 2490,
              "line_total": 1245}]})json",
         {"Marraqueta (kg)" + QString(7, ' ') + QString(6, ' ') + "0.500 kg" + QString(7, ' ') +
          "1.245"},
         {"500 kg x"}},
    };
    // Item rows split 48 columns into 22 for the name, 14 for quantity and unit price, and 12 for
    // the total, as in "Torta de mil hojas ..." (22), " 2 x 1.234.567" (14) and "   2.469.134"
    // (12). "0.500 kg x 2.490" would need 16 columns, so the weighted row keeps only its quantity.
    for (const Case& c : cases) {
        // Only the text preview is checked. A failure prints the case name and, for missing text,
        // the whole preview.
        const QString preview = render(Json::parse(c.voucher)).preview;
        for (const QString& text : c.present)
            EXPECT_TRUE(preview.contains(text))
                << c.name << "\nmissing: " << text.toStdString() << "\n"
                << preview.toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(preview.contains(text))
                << c.name << "\nunexpected: " << text.toStdString();
    }
}

}  // namespace
}  // namespace tarvo
