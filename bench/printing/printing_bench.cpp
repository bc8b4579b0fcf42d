// Printing benchmarks: an official boleta with its PDF417 stamp rendered to ESC/POS bytes (budget
// 25 ms on a 2-core machine), and the 1-bit encoding of a 576 x 400 raster image.

#include "backend/voucher_payload.h"
#include "printing/escpos_builder.h"
#include "printing/voucher_print_renderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QRandomGenerator>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

namespace {

using tarvo::Json;

// Every %1 in the XML takes the same 88-character key text, so the stamp has a fixed length on
// every run.
QString ted() {
    const QString key = QString(86, QLatin1Char('q')) + QStringLiteral("==");
    return QStringLiteral(
               "<TED version=\"1.0\"><DD><RE>76123456-K</RE><TD>39</TD><F>4812</F>"
               "<FE>2024-05-01</FE><RR>66666666-6</RR><RSR>Cliente</RSR><MNT>15990</MNT>"
               "<IT1>Cafe cortado</IT1><CAF version=\"1.0\"><DA><RE>76123456-K</RE>"
               "<RS>CAFETERIA EL ANDEN SPA</RS><TD>39</TD><RNG><D>1</D><H>10000</H></RNG>"
               "<FA>2024-01-02</FA><RSAPK><M>%1</M><E>Aw==</E></RSAPK><IDK>300</IDK></DA>"
               "<FRMA algoritmo=\"SHA1withRSA\">%1</FRMA></CAF><TSTED>2024-05-01T13:45:12</TSTED>"
               "</DD><FRMT algoritmo=\"SHA1withRSA\">%1</FRMT></TED>")
        .arg(key);
}

// The voucher has twelve equal lines and a timbre of render_type "ted_xml", which gives the
// renderer a stamp to turn into a PDF417 code.
Json boleta() {
    Json voucher = Json::parse(R"({
        "document": {"type": 39, "number": "4812"},
        "issuer": {"rut": "76.123.456-K", "name": "Cafeteria El Anden SpA", "giro": "Cafeteria",
                   "address_line": "Av. Matta 1234", "commune": "Santiago", "phone": "+56 2 2345 6789"},
        "meta": {"datetime_human": "2024-05-01 13:45", "cashier_name": "Ana"},
        "totals": {"net": 13437, "tax": 2553, "total": 15990},
        "payment": {"method_label": "Efectivo", "amount_received": 20000, "change": 4010},
        "dte": {"folio": "4812"}
    })");
    Json items = Json::array();
    for (int i = 0; i < 12; ++i) {
        items.push_back(Json::object({{"name", "Producto de prueba " + std::to_string(i)},
                                      {"quantity", 2},
                                      {"unit_price", 1990},
                                      {"line_total", 3980}}));
    }
    voucher["items"] = items;
    // "dte" already exists from the parsed text, so this adds the timbre beside its folio.
    voucher["dte"]["timbre"] =
        Json::object({{"render_type", "ted_xml"}, {"value", tarvo::toStd(ted())}});
    return voucher;
}

void BM_RenderBoletaWithPdf417Stamp(benchmark::State& state) {
    tarvo::VoucherPrintRenderer renderer;
    const Json voucher = boleta();
    for (auto _ : state) {
        const tarvo::RenderedVoucher rendered =
            QCoro::waitFor(renderer.render(tarvo::VoucherPayload::fromJson(voucher)));
        if (!rendered.logs.contains(tarvo::stampConvertedLogLine()))
            state.SkipWithError("no stamp");
        benchmark::DoNotOptimize(rendered.bytes.data());
    }
}
BENCHMARK(BM_RenderBoletaWithPdf417Stamp)->Unit(benchmark::kMillisecond);

void BM_EncodeRaster576x400(benchmark::State& state) {
    QImage image(576, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    // A fixed seed of 7 gives about half of the pixels black, and the same picture on every run,
    // so results can be compared.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (random.bounded(2)) image.setPixel(x, y, qRgb(0, 0, 0));
    for (auto _ : state) {
        // Only the encoding of the finished image is timed. It runs in microseconds, hence the
        // unit below.
        const QByteArray command = tarvo::detail::rasterCommand(image);
        benchmark::DoNotOptimize(command.data());
    }
}
BENCHMARK(BM_EncodeRaster576x400)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Without a display, offscreen still lets the application start, and a platform the caller
    // already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The render log also goes to the debug output; keep it out of the measurements.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The application object must exist before any benchmark runs, because the renderer draws with
    // fonts and QPainter.
    QGuiApplication app(argc, argv);  // fonts and painting
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
