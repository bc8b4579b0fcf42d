#pragma once

// Turns a voucher into the finished ESC/POS job of an 80 mm printer (576 dots, 48 columns): the
// framed fiscal header drawn as an image, issuer, dates, receiver, items or cash-register
// summary, totals, payments, the SII electronic stamp as a raster image and the footer. What
// happened to the stamp is written to the render log, which the printing service checks before
// an electronic document may reach paper.

#include "backend/voucher_payload.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tarvo {

namespace detail {
class EscPosBuilder;
struct RendererCore;
}  // namespace detail

struct RenderedVoucher {
    QByteArray bytes;
    QStringList logs;
    QString preview;
};

// Printed after "Verifique Documento:" when a voucher brings no verification URL of its own:
// the SII's public site, where any electronic boleta or factura can be checked.
inline QString defaultVerificationHost() {
    return QStringLiteral("www.sii.cl");
}

// The render log line that proves the stamp reached the byte stream.
inline QString stampConvertedLogLine() {
    return QStringLiteral("Timbre SII convertido a raster ESC/POS");
}

// A reprint prints "COPIA" under the title, so it is never taken for the original.
enum class VoucherCopy { original, copy };

inline QString copyMark() {
    return QStringLiteral("COPIA");
}

// The lines of one render, also written to the debug output as they happen.
class RenderLog {
public:
    void add(const QString& line);
    const QStringList& lines() const { return _lines; }

private:
    QStringList _lines;
};

// A render may wait seconds for a stamp download while its owner is thrown away: the HTTP
// client and the settings live in a shared core that every running render keeps alive, so
// deleting the renderer mid-render is safe (the render finishes on its own).
class VoucherPrintRenderer {
public:
    // With its own HTTP client for the stamp downloads.
    explicit VoucherPrintRenderer(QString verificationHost = defaultVerificationHost());
    // With a client shared with others; the renderer keeps it alive while it downloads.
    explicit VoucherPrintRenderer(std::shared_ptr<QNetworkAccessManager> client,
                                  QString verificationHost = defaultVerificationHost());
    ~VoucherPrintRenderer();

    QCoro::Task<RenderedVoucher> render(VoucherPayload payload,
                                        VoucherCopy copy = VoucherCopy::original);

    QString verificationHost() const;
    void setVerificationHost(const QString& host);

    // The steps below are the renderer's own; they are public so tests can reach them.

    // 576 x 160, white, black frame, "R.U.T.: ...", the title and "NRO: ...".
    static QImage fiscalHeader(const VoucherPayload& payload);

    // The stamp as a printable image, or none (the reason is in the log).
    QCoro::Task<std::optional<QImage>> renderTimbre(DteTimbre timbre, RenderLog* log);

    // The PDF417 symbol of the text's UTF-8 bytes as an SVG document of 510 x 190 units.
    static QString pdf417Svg(const QString& text);
    static std::optional<QImage> pdf417(const QString& text, RenderLog* log);
    static std::optional<QImage> svgToImage(const QString& svg, RenderLog* log);
    static std::optional<QImage> decodeImageValue(const QString& value, RenderLog* log);
    QCoro::Task<std::optional<QImage>> downloadImage(QString url, RenderLog* log);

    // Scaled into 520 x 320 when larger, then centred 4 dots below the top of a white canvas
    // 576 wide and 8 taller than the picture.
    static QImage prepareRaster(const QImage& image);

    static constexpr std::chrono::milliseconds kDownloadTimeout{12000};

private:
    using Core = std::shared_ptr<const detail::RendererCore>;
    static QCoro::Task<RenderedVoucher> renderOn(Core core, VoucherPayload payload,
                                                 VoucherCopy copy);
    static QCoro::Task<std::optional<QImage>> renderTimbreOn(Core core, DteTimbre timbre,
                                                             RenderLog* log);
    static QCoro::Task<std::optional<QImage>> downloadImageOn(Core core, QString url,
                                                              RenderLog* log);
    static void writeTimbreFallback(detail::EscPosBuilder& builder, const VoucherPayload& payload);

    std::shared_ptr<detail::RendererCore> _core;
};

}  // namespace tarvo
