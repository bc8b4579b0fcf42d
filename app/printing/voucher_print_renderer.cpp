/*
 * Renders a voucher payload into ESC/POS bytes, a text preview and a render log. renderOn writes,
 * in order, a rasterised fiscal header, the issuer, meta and receiver lines, the item or summary
 * body, the amounts and the payments through EscPosBuilder. It then awaits the SII stamp, which
 * comes from a downloaded image, an inline image or SVG, or a PDF417 symbol built from the stamp
 * text. A stamp that cannot be made is logged and replaced by a fallback line. The public
 * coroutines forward to static ...On versions that take the shared core (network manager and
 * verification host). prepareRaster centres every image on a white canvas the width of the paper.
 */
#include "printing/voucher_print_renderer.h"

#include "printing/printing_log.h"

#include "printing/escpos_builder.h"
#include "printing/printing_fonts.h"

#include <QDebug>
#include <QFontMetrics>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace tarvo {

namespace {

using detail::clp;
using detail::EscPosBuilder;

// Sizes are in printer dots: the paper width, the header height, the box an image is shrunk into,
// and the PDF417 picture.
constexpr int kPaperWidth = 576;
constexpr int kHeaderHeight = 160;
constexpr int kFitWidth = 520;
constexpr int kFitHeight = 320;
constexpr int kPdf417Width = 510;
constexpr int kPdf417Height = 190;

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double value) {
    return static_cast<int>(std::lround(value));
}

// Text in the colour, centred on the target with its top at y: drawn four times one dot apart so
// the strokes come out a dot heavier, then scaled with linear interpolation. The pasted block is
// opaque, white margin included.
void drawCenteredBold(QImage& target, const QString& text, const QColor& colour, const QFont& font,
                      int top, double scale) {
    const QFontMetrics metrics(font);
    int width = 0;
    // The width is summed character by character. A character missing from the font is estimated
    // at half the ascent.
    for (const QChar character : text) {
        width +=
            metrics.inFont(character) ? metrics.horizontalAdvance(character) : metrics.ascent() / 2;
    }
    // The block has 3 dots of margin on each side. The four draw offsets reach one dot further
    // right and down, and the extra 6 dots cover that.
    QImage block(width + 6, metrics.height() + 6, QImage::Format_RGB32);
    block.fill(Qt::white);
    {
        QPainter painter(&block);
        painter.setFont(font);
        painter.setPen(colour);
        for (const QPoint& offset : {QPoint(3, 3), QPoint(4, 3), QPoint(3, 4), QPoint(4, 4)}) {
            painter.drawText(offset.x(), offset.y() + metrics.ascent(), text);
        }
    }
    // For example, a 300x60 block scaled by 0.8 becomes 240x48. The minimum of 1 keeps a tiny
    // scale from producing a zero-sized image.
    const QImage scaled = block.scaled(std::max(1, roundHalfAway(block.width() * scale)),
                                       std::max(1, roundHalfAway(block.height() * scale)),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&target);
    // Centring uses integer division. A block wider than the target gets a negative x and is
    // clipped on both sides.
    painter.drawImage((target.width() - scaled.width()) / 2, top, scaled);
}

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Standard or URL-safe Base64, blanks ignored; invalid input raises.
QByteArray decodeBase64(QByteArray data) {
    // Blanks are removed first because, in abort mode, any character outside the alphabet makes
    // the decoding fail.
    data.replace(' ', "").replace('\n', "").replace('\r', "").replace('\t', "");
    // The standard alphabet is tried first. The URL-safe one is reached only when that fails, for
    // example for a payload containing "-" or "_".
    for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        auto result = QByteArray::fromBase64Encoding(
            data, alphabet | QByteArray::AbortOnBase64DecodingErrors);
        if (result) return *result;
    }
    throw std::invalid_argument("Base64 invalido");
}

// A reply or client can be deleted only once the signal that resumed us has returned.
struct DeleteLater {
    // deleteLater defers the deletion to the event loop instead of deleting the object inside the
    // signal that is still running.
    void operator()(QObject* object) const {
        if (object != nullptr) object->deleteLater();
    }
};

}  // namespace

namespace detail {
// The core is shared by the renderer and every running render coroutine. A change to
// verificationHost is seen by any render that reads it afterwards.
struct RendererCore {
    std::shared_ptr<QNetworkAccessManager> client;
    QString verificationHost;
};
}  // namespace detail

void RenderLog::add(const QString& line) {
    _lines.append(line);
    qCDebug(printingLog).noquote() << line;
}

// The default constructor creates its own network manager, released through deleteLater when the
// last holder of the core lets it go.
VoucherPrintRenderer::VoucherPrintRenderer(QString verificationHost)
    : VoucherPrintRenderer(
          std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager(), DeleteLater()),
          std::move(verificationHost)) {}

VoucherPrintRenderer::VoucherPrintRenderer(std::shared_ptr<QNetworkAccessManager> client,
                                           QString verificationHost)
    : _core(std::make_shared<detail::RendererCore>(
          detail::RendererCore{std::move(client), std::move(verificationHost)})) {}

VoucherPrintRenderer::~VoucherPrintRenderer() = default;

QString VoucherPrintRenderer::verificationHost() const {
    return _core->verificationHost;
}

void VoucherPrintRenderer::setVerificationHost(const QString& host) {
    _core->verificationHost = host;
}

// Draws a framed 576x160 header. Three centred lines start at y 14, 51 and 106. The R.U.T. and NRO
// lines are skipped when their field is empty, and the title goes through detail::truncate with a
// limit of 34.
QImage VoucherPrintRenderer::fiscalHeader(const VoucherPayload& payload) {
    QImage header(kPaperWidth, kHeaderHeight, QImage::Format_RGB32);
    header.fill(Qt::white);
    {
        QPainter painter(&header);
        QPen frame(Qt::black);
        frame.setWidth(14);
        frame.setJoinStyle(Qt::MiterJoin);
        painter.setPen(frame);
        painter.setBrush(Qt::NoBrush);
        // The 14-wide pen straddles the rectangle's edges by 7 on each side, so the frame spans x
        // 9 to 566 and its top and bottom strokes are partly clipped by the 160-dot image.
        painter.drawRect(QRectF(QPointF(16, 2), QPointF(559, 157)));
    }
    const QFont small = printingFont(PrintingFace::sansBold, 24);
    const QFont large = printingFont(PrintingFace::sansBold, 48);
    if (!payload.issuerRut.isEmpty()) {
        drawCenteredBold(header, QStringLiteral("R.U.T.: ") + detail::plain(payload.issuerRut),
                         Qt::black, small, 14, 1.05);
    }
    drawCenteredBold(header, detail::plain(detail::truncate(payload.title, 34)), Qt::black, large,
                     51, 0.8);
    if (!payload.number.isEmpty()) {
        drawCenteredBold(header, QStringLiteral("NRO: ") + detail::plain(payload.number), Qt::black,
                         small, 106, 1.05);
    }
    return header;
}

// An image is only ever shrunk, never enlarged, and its aspect ratio is kept. For example,
// 1040x200 gives s = min(0.5, 1.6) = 0.5, so 520x100. That image is placed on a 576x108 canvas at
// x 28 and y 4.
QImage VoucherPrintRenderer::prepareRaster(const QImage& source) {
    QImage image = source;
    if (image.width() > kFitWidth || image.height() > kFitHeight) {
        const double s = std::min(static_cast<double>(kFitWidth) / image.width(),
                                  static_cast<double>(kFitHeight) / image.height());
        image = image.scaled(std::max(1, roundHalfAway(image.width() * s)),
                             std::max(1, roundHalfAway(image.height() * s)), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    QImage canvas(kPaperWidth, image.height() + 8, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    // Transparent pixels blend onto the white fill, so an alpha channel comes out as paper.
    painter.drawImage((kPaperWidth - image.width()) / 2, 4, image);  // alpha-blended
    return canvas;
}

QString VoucherPrintRenderer::pdf417Svg(const QString& text) {
    // Every UTF-8 byte travels as one Latin-1 character, so the symbol carries exactly the text's
    // UTF-8 bytes and no character-set designator.
    const QByteArray utf8 = text.toUtf8();
    std::wstring bytes;
    bytes.reserve(static_cast<std::size_t>(utf8.size()));
    for (const char byte : utf8)
        bytes.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    // With a margin of 0, the matrix holds only the symbol's modules, and the 510-unit picture
    // supplies the space around it.
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::PDF417)
                                        .setEncoding(ZXing::CharacterSet::ISO8859_1)
                                        .setEccLevel(2)
                                        .setMargin(0)
                                        .encode(bytes, 0, 0);
    const int columns = matrix.width();
    const int rows = matrix.height();
    if (columns <= 0 || rows <= 0) throw std::runtime_error("simbolo PDF417 vacio");
    // Every module gets the same whole number of units (dots once rasterised): a symbol
    // stretched by a fraction mixes one- and two-dot modules and no longer reads back. The symbol
    // is centred in the 510-unit picture and fills its height. A symbol wider than the printable
    // stamp (520 dots) would lose modules, so it is refused rather than printed unreadable.
    if (columns > kFitWidth) throw std::runtime_error("el simbolo PDF417 no cabe en el papel");
    // For example, 170 columns give width 510, module 3 and left 0. 200 columns give module 2 and
    // left (510 - 400) / 2 = 55. 515 columns widen the picture to 515 with module 1.
    const int width = std::max(kPdf417Width, columns);
    const int module = std::max(1, width / columns);
    const int left = (width - module * columns) / 2;
    auto edgeX = [&](int column) { return left + column * module; };
    // Rows are stretched proportionally to the full 190-unit height, so neighbouring blocks can
    // differ in height by one unit because of rounding.
    auto edgeY = [&](int row) {
        return roundHalfAway(static_cast<double>(row) * kPdf417Height / rows);
    };

    // One <rect> per run of dark modules: QtSvg paints axis-aligned rectangles far faster than
    // one path with thousands of sub-paths.
    QByteArray svg;
    svg.reserve(64 * 1024);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + QByteArray::number(width) +
           "\" height=\"" + QByteArray::number(kPdf417Height) + "\" viewBox=\"0 0 " +
           QByteArray::number(width) + ' ' + QByteArray::number(kPdf417Height) +
           "\"><g fill=\"#000000\">";
    int row = 0;
    while (row < rows) {
        // Rows repeat in blocks (each symbol row is several matrix rows); draw a block at once.
        int end = row + 1;
        // Each following row is compared with the first row of the block; the block ends at the
        // first row that differs.
        while (end < rows) {
            bool same = true;
            for (int x = 0; x < columns && same; ++x)
                same = matrix.get(x, end) == matrix.get(x, row);
            if (!same) break;
            ++end;
        }
        const QByteArray top = QByteArray::number(edgeY(row));
        const QByteArray height = QByteArray::number(edgeY(end) - edgeY(row));
        for (int x = 0; x < columns;) {
            if (!matrix.get(x, row)) {
                ++x;
                continue;
            }
            int runEnd = x;
            while (runEnd < columns && matrix.get(runEnd, row)) ++runEnd;
            // When there are more matrix rows than units of height, a block can round to zero
            // height; no rectangle is written for it.
            if (edgeY(end) > edgeY(row)) {
                svg += "<rect x=\"" + QByteArray::number(edgeX(x)) + "\" y=\"" + top +
                       "\" width=\"" + QByteArray::number(edgeX(runEnd) - edgeX(x)) +
                       "\" height=\"" + height + "\"/>";
            }
            x = runEnd;
        }
        row = end;
    }
    svg += "</g></svg>";
    // The SVG text is pure ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(svg);
}

// Encoder errors, including the refusal of a symbol that is too wide, are logged and give nullopt.
// A generated SVG then goes through the same rasterising as any other SVG.
std::optional<QImage> VoucherPrintRenderer::pdf417(const QString& text, RenderLog* log) {
    QString svg;
    try {
        svg = pdf417Svg(text);
    } catch (const std::exception& error) {
        log->add(QStringLiteral("No se pudo generar PDF417 desde timbre SII: ") + errorText(error));
        return std::nullopt;
    }
    return svgToImage(svg, log);
}

// The raster width is the SVG's width clamped to 320..520. The height follows from the aspect
// ratio, clamped to 96..320. For example, the 510x190 PDF417 picture gives 510x190. An SVG without
// a size gets aspect 3, so 320 x round(106.67) = 320x107.
std::optional<QImage> VoucherPrintRenderer::svgToImage(const QString& svg, RenderLog* log) {
    try {
        QSvgRenderer picture(svg.toUtf8());
        if (!picture.isValid()) throw std::runtime_error("SVG invalido");
        const QSizeF size = picture.defaultSize();
        const double w = size.width();
        const double h = size.height();
        const double aspect = w > 0 && h > 0 ? w / h : 3.0;
        const int rasterWidth = std::clamp(roundHalfAway(w), 320, kFitWidth);
        const int rasterHeight = std::clamp(roundHalfAway(rasterWidth / aspect), 96, kFitHeight);

        QImage image(rasterWidth, rasterHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // The picture at its own size from the top-left corner, not scaled to the raster.
            picture.render(&painter,
                           QRectF(0, 0, w > 0 ? w : rasterWidth, h > 0 ? h : rasterHeight));
        }
        // Any exception, including the invalid-SVG one thrown above, is logged by the catch below
        // and gives nullopt.
        if (image.isNull()) return std::nullopt;
        return prepareRaster(image);
    } catch (const std::exception& error) {
        log->add(QStringLiteral("No se pudo convertir timbre SVG a raster: ") + errorText(error));
        return std::nullopt;
    }
}

// Checks in order: text starting with "<svg" (case-sensitive), then a data: URL, then plain Base64
// of a bitmap. If decoding throws, the value is searched for "<svg" anywhere, ignoring case. An
// XML prolog such as "<?xml ...?><svg" fails Base64 on "<" and is rescued that way.
std::optional<QImage> VoucherPrintRenderer::decodeImageValue(const QString& value, RenderLog* log) {
    const QString trimmed = value.trimmed();
    if (trimmed.startsWith(QLatin1String("<svg"))) return svgToImage(trimmed, log);
    try {
        QByteArray data;
        if (trimmed.startsWith(QLatin1String("data:"))) {
            const qsizetype comma = trimmed.indexOf(QLatin1Char(','));
            // A data: URL without a comma gives nullopt without a log line.
            if (comma < 0) return std::nullopt;
            const QString header = trimmed.left(comma).toLower();
            const QString payload = trimmed.mid(comma + 1);
            // An SVG data URL is Base64 when its header contains ";base64", and percent-encoded
            // text otherwise. Any other media type is decoded as Base64 bitmap bytes.
            if (header.contains(QLatin1String("svg"))) {
                const QString svg = header.contains(QLatin1String(";base64"))
                                        ? QString::fromUtf8(decodeBase64(payload.toLatin1()))
                                        : QUrl::fromPercentEncoding(payload.toUtf8());
                return svgToImage(svg, log);
            }
            data = decodeBase64(payload.toLatin1());
        } else {
            data = decodeBase64(trimmed.toLatin1());
        }
        const QImage image = QImage::fromData(data);
        // Bytes that QImage cannot recognise give nullopt without a log line; the caller then
        // prints the fallback text.
        if (image.isNull()) return std::nullopt;
        return prepareRaster(image);
    } catch (const std::exception&) {
        const qsizetype svgStart = trimmed.indexOf(QLatin1String("<svg"), 0, Qt::CaseInsensitive);
        if (svgStart >= 0) return svgToImage(trimmed.mid(svgStart), log);
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QImage>> VoucherPrintRenderer::downloadImage(QString url,
                                                                       RenderLog* log) {
    return downloadImageOn(_core, std::move(url), log);
}

// Takes the core by value, so the coroutine frame keeps its own reference to the network manager
// even if the renderer is destroyed while it waits.
QCoro::Task<std::optional<QImage>> VoucherPrintRenderer::downloadImageOn(Core core, QString url,
                                                                         RenderLog* log) {
    // The address comes from the server's voucher: only the web is asked, never a local file or
    // resource (the network manager would read file: and qrc: addresses too).
    const QUrl address(url.trimmed());
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        log->add(QStringLiteral("No se pudo descargar timbre SII: direccion no permitida"));
        co_return std::nullopt;
    }
    const QNetworkRequest request{address};
    std::unique_ptr<QNetworkReply, DeleteLater> reply(core->client->get(request));
    // The wait is bounded by kDownloadTimeout. After a timeout the reply is aborted and then
    // released through deleteLater.
    const bool finished = co_await qCoro(reply.get()).waitForFinished(kDownloadTimeout);
    if (!finished) {
        reply->abort();
        log->add(
            QStringLiteral("No se pudo descargar timbre SII: la descarga no termino en 12 "
                           "segundos"));
        co_return std::nullopt;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing HTTP status means no response arrived at all, so the network's own error text is
    // logged instead.
    if (!status.isValid()) {
        log->add(QStringLiteral("No se pudo descargar timbre SII: ") + reply->errorString());
        co_return std::nullopt;
    }
    const int code = status.toInt();
    // Only 2xx responses are accepted. Any other status is logged with its code.
    if (code < 200 || code > 299) {
        log->add(QStringLiteral("No se pudo descargar timbre SII: HTTP %1").arg(code));
        co_return std::nullopt;
    }
    const QByteArray body = reply->readAll();
    const QString contentType =
        QString::fromLatin1(reply->rawHeader(QByteArrayLiteral("content-type"))).toLower();
    const QString bodyText = QString::fromUtf8(body);
    // SVG is recognised either by the content type or by a body that starts with "<svg" after
    // leading blanks. Anything else is left to QImage::fromData to identify from the bytes.
    if (contentType.contains(QLatin1String("svg")) ||
        detail::trimLeft(bodyText).startsWith(QLatin1String("<svg"))) {
        co_return svgToImage(bodyText, log);
    }
    const QImage image = QImage::fromData(body);
    if (image.isNull()) {
        log->add(QStringLiteral("No se pudo descargar timbre SII: imagen invalida"));
        co_return std::nullopt;
    }
    co_return prepareRaster(image);
}

QCoro::Task<std::optional<QImage>> VoucherPrintRenderer::renderTimbre(DteTimbre timbre,
                                                                      RenderLog* log) {
    return renderTimbreOn(_core, std::move(timbre), log);
}

// Dispatches on renderType. An unknown type throws into the catch, and so does any exception from
// the branches, so every failure ends as one log line and nullopt.
QCoro::Task<std::optional<QImage>> VoucherPrintRenderer::renderTimbreOn(Core core, DteTimbre timbre,
                                                                        RenderLog* log) {
    try {
        if (timbre.renderType == QLatin1String("image_url")) {
            co_return co_await downloadImageOn(core, timbre.value, log);
        }
        if (timbre.renderType == QLatin1String("image")) {
            co_return decodeImageValue(timbre.value, log);
        }
        if (timbre.renderType == QLatin1String("ted_xml") ||
            timbre.renderType == QLatin1String("pdf417_text")) {
            co_return pdf417(timbre.value, log);
        }
        throw std::runtime_error("tipo de timbre desconocido: " + timbre.renderType.toStdString());
    } catch (const std::exception& error) {
        log->add(QStringLiteral("No se pudo convertir timbre SII: ") + errorText(error));
    }
    co_return std::nullopt;
}

// The fallback text mentions the official PDF only when the payload has a pdfUrl.
void VoucherPrintRenderer::writeTimbreFallback(EscPosBuilder& builder,
                                               const VoucherPayload& payload) {
    builder.feed(1);
    builder.center();
    builder.text(
        payload.pdfUrl.isEmpty()
            ? QStringLiteral("Timbre SII no disponible, reimprima cuando Sellora sincronice")
            : QStringLiteral("Timbre SII disponible en PDF oficial"));
    builder.left();
}

namespace {

// A cash close that has summary lines prints label and amount pairs and returns early, without the
// item table or the TOTALES heading. Each label is cut to leave at least one space before the
// amount, then padded so that label plus amount span kLineWidth. An amount of 46 or more
// characters leaves the label one character.
void writeBody(EscPosBuilder& builder, const VoucherPayload& payload) {
    if (payload.kind == VoucherDocumentKind::cashClose && !payload.summaryLines.empty()) {
        builder.center();
        builder.bold(true);
        builder.text(QStringLiteral("RESUMEN"));
        builder.bold(false);
        builder.left();
        builder.rule();
        for (const VoucherSummaryPayload& line : payload.summaryLines) {
            const QString amount = clp(line.value);
            const int n = static_cast<int>(amount.size());
            const QString label = detail::truncate(detail::plain(line.label.toUpper()),
                                                   n >= 46 ? 1 : detail::kLineWidth - 1 - n)
                                      .leftJustified(detail::kLineWidth - n, QLatin1Char(' '));
            builder.text(label + amount);
        }
        return;
    }
    builder.center();
    builder.bold(true);
    builder.text(QStringLiteral("DETALLE"));
    builder.bold(false);
    builder.left();
    builder.rule();
    builder.text(detail::columns(QStringLiteral("DESC. ARTICULO"), QStringLiteral("CANT./V.UNIT"),
                                 QStringLiteral("VALOR")));
    builder.rule();
    for (const VoucherItemPayload& item : payload.items) {
        QString quantity = item.quantityLabel;
        if (item.unitPrice) {
            const QString withPrice = quantity + QStringLiteral(" x ") + clp(*item.unitPrice);
            // The column keeps the right end of a longer text, which would turn "0.500 kg x
            // 2.490" into "500 kg x 2.490": the unit price gives way to the quantity instead.
            if (withPrice.trimmed().size() <= detail::kMiddleColumnWidth ||
                quantity.trimmed().size() > detail::kMiddleColumnWidth)
                quantity = withPrice;
        }
        QString name = item.name.trimmed();
        // A name longer than 22 characters becomes its first 19 plus "...", which is exactly 22.
        if (name.size() > 22) name = name.left(19) + QStringLiteral("...");
        // An item without a line total leaves the value column empty.
        builder.text(
            detail::columns(name, quantity, item.lineTotal ? clp(*item.lineTotal) : QString()));
    }
    builder.center();
    builder.text(QStringLiteral("TOTALES"));
    builder.left();
}

// Each amount is printed only when present. A discount of zero is skipped, and a tip only counts
// when it is positive. TOTAL A PAGAR appears only with a tip: it is paymentTotal when given,
// otherwise total plus tip. For example, a total of 10000 with a tip of 1000 prints 11000.
void writeAmounts(EscPosBuilder& builder, const VoucherPayload& payload) {
    if (payload.subtotal) builder.amount(QStringLiteral("SUB TOTAL $"), *payload.subtotal);
    if (payload.net) builder.amount(QStringLiteral("NETO $"), *payload.net);
    if (payload.tax) builder.amount(QStringLiteral("I.V.A. $"), *payload.tax);
    if (payload.discount && *payload.discount != 0)
        builder.amount(QStringLiteral("DESCUENTO $"), *payload.discount);
    if (payload.total) {
        builder.bold(true);
        builder.amount(QStringLiteral("TOTAL $"), *payload.total);
        builder.bold(false);
    }
    const bool withTip = payload.tip && *payload.tip > 0;
    if (withTip) builder.amount(QStringLiteral("PROPINA $"), *payload.tip);
    std::optional<double> toPay = payload.paymentTotal;
    if (!toPay && withTip && payload.total) toPay = *payload.total + *payload.tip;
    if (withTip && toPay) {
        builder.bold(true);
        builder.amount(QStringLiteral("TOTAL A PAGAR $"), *toPay);
        builder.bold(false);
    }
}

// Prints nothing when there are neither payment entries nor a method label. With several payments,
// each gets a numbered label (PAGO, PAGO 2, ...) and its own MONTO line.
void writePayments(EscPosBuilder& builder, const VoucherPayload& payload) {
    if (payload.payments.empty() && payload.paymentMethodLabel.isEmpty()) return;
    builder.rule();
    const auto money = [](double value) { return QStringLiteral("$") + clp(value); };
    if (!payload.payments.empty()) {
        const bool single = payload.payments.size() == 1;
        for (std::size_t i = 0; i < payload.payments.size(); ++i) {
            const VoucherPaymentPayload& payment = payload.payments[i];
            const QString label =
                i == 0 ? QStringLiteral("PAGO") : QStringLiteral("PAGO %1").arg(i + 1);
            builder.paymentLine(
                label,
                (payment.label.trimmed().isEmpty() ? payment.method : payment.label).toUpper());
            if (!single && payment.amount)
                builder.paymentLine(QStringLiteral("MONTO"), money(*payment.amount));
            std::optional<double> received = payment.amountReceived;
            // Only a single payment borrows the payload's received amount and change, and after
            // those its own amount. For example, a lone 5000 payment with nothing received
            // anywhere prints RECIBIDO $5000.
            if (single && !received) received = payload.amountReceived;
            if (single && !received) received = payment.amount;
            // A received amount of zero or less is omitted, while a change of zero is still
            // printed.
            if (received && *received > 0)
                builder.paymentLine(QStringLiteral("RECIBIDO"), money(*received));
            std::optional<double> change = payment.change;
            if (single && !change) change = payload.change;
            if (change) builder.paymentLine(QStringLiteral("VUELTO"), money(*change));
        }
    } else {
        // Without payment entries, the method label is printed alone, with amounts formatted by
        // clpCurrency instead of "$" plus clp.
        builder.paymentLine(QStringLiteral("PAGO"), payload.paymentMethodLabel.toUpper());
        if (payload.amountReceived)
            builder.paymentLine(QStringLiteral("RECIBIDO"),
                                detail::clpCurrency(*payload.amountReceived));
        if (payload.change)
            builder.paymentLine(QStringLiteral("VUELTO"), detail::clpCurrency(*payload.change));
    }
    builder.rule();
}

}  // namespace

QCoro::Task<RenderedVoucher> VoucherPrintRenderer::render(VoucherPayload payload,
                                                          VoucherCopy copy) {
    return renderOn(_core, std::move(payload), copy);
}

// Fills the builder strictly top to bottom, awaiting the stamp only after the payments. The output
// order is therefore the paper's order, whichever way the stamp turns out.
QCoro::Task<RenderedVoucher> VoucherPrintRenderer::renderOn(Core core, VoucherPayload payload,
                                                            VoucherCopy copy) {
    EscPosBuilder builder;
    RenderLog log;

    builder.initialize();
    QStringList headerPreview;
    if (!payload.issuerRut.isEmpty())
        headerPreview.append(QStringLiteral("R.U.T.: ") + payload.issuerRut);
    headerPreview.append(payload.title);
    if (!payload.number.isEmpty()) headerPreview.append(QStringLiteral("NRO: ") + payload.number);
    // The header is an image, so its text lines are given separately for the preview.
    builder.raster(fiscalHeader(payload), headerPreview);
    // The copy mark is printed at double size, and the size is reset to 1x1 so that later text is
    // not enlarged.
    if (copy == VoucherCopy::copy) {
        builder.center();
        builder.bold(true);
        builder.characterSize(2, 2);
        builder.text(copyMark());
        builder.characterSize(1, 1);
        builder.bold(false);
    }

    builder.feed(1);
    builder.center();
    for (const QString& line : {payload.issuerName, payload.issuerSubtitle, payload.issuerGiro,
                                payload.issuerAddress, payload.issuerLocation}) {
        builder.text(line);
    }
    for (const QString& contact : payload.issuerContacts) builder.text(contact);
    builder.left();
    builder.rule();

    if (!payload.issueDateLine.isEmpty()) builder.keyValueLine(payload.issueDateLine);
    for (const QString& line : payload.metaLines) builder.keyValueLine(line);
    builder.rule();

    if (!payload.receiverLines.isEmpty()) {
        builder.bold(true);
        builder.text(QStringLiteral("RECEPTOR"));
        builder.bold(false);
        for (const QString& line : payload.receiverLines) builder.text(line);
    }

    writeBody(builder, payload);
    builder.rule();
    writeAmounts(builder, payload);
    writePayments(builder, payload);

    // Three cases. An available stamp is rendered, with the fallback text if that fails. An
    // electronic document without a stamp gets the fallback text directly. Anything else gets no
    // stamp section.
    if (payload.timbre.available) {
        log.add(QStringLiteral("Timbre SII recibido"));
        const std::optional<QImage> stamp = co_await renderTimbreOn(core, payload.timbre, &log);
        if (!stamp) {
            writeTimbreFallback(builder, payload);
        } else {
            builder.feed(1);
            builder.raster(*stamp);
            log.add(stampConvertedLogLine());
            builder.center();
            builder.text(QStringLiteral("Timbre Electronico SII"));
            // The folio line prefers the folio, then the document number, and is skipped when both
            // are empty.
            if (!payload.folio.isEmpty()) {
                builder.text(QStringLiteral("Folio ") + payload.folio);
            } else if (!payload.number.isEmpty()) {
                builder.text(QStringLiteral("Folio ") + payload.number);
            }
            builder.text(QStringLiteral("Verifique Documento:"));
            // The renderer's verification host is used only when the payload carries no
            // verification URL.
            builder.text(payload.verificationUrl.isEmpty() ? core->verificationHost
                                                           : payload.verificationUrl);
            builder.left();
        }
    } else if (payload.isElectronic()) {
        log.add(QStringLiteral("Voucher oficial sin timbre disponible"));
        writeTimbreFallback(builder, payload);
    }

    builder.feed(1);
    builder.center();
    builder.text(payload.thanksMessage);
    // The verification text is printed only when the payload's stamp is marked unavailable.
    if (!payload.verificationText.isEmpty() && !payload.timbre.available)
        builder.text(payload.verificationText);
    builder.feed(2);
    builder.cut();

    // The log's lines travel with the bytes, so the caller gets the stamp diagnostics of this
    // render alone.
    co_return RenderedVoucher{builder.bytes(), log.lines(), builder.preview()};
}

}  // namespace tarvo
