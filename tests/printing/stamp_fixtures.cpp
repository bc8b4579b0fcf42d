/*
 * Builds a sample TED XML string with an accented receiver name, and reads a PDF417 symbol back
 * out of a printed raster with ZXing. Together they let the render tests compare what a printed
 * stamp decodes to with the UTF-8 bytes of the TED.
 */
#include "stamp_fixtures.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

namespace tarvo::testing {

QString sampleTed() {
    // The same key text fills all three %1 slots: the RSAPK modulus, the FRMA signature and the
    // FRMT signature.
    const QString key = QString(86, QLatin1Char('q')) + QStringLiteral("==");
    return QStringLiteral(
               "<TED version=\"1.0\"><DD><RE>76123456-K</RE><TD>39</TD><F>4812</F>"
               "<FE>2024-05-01</FE><RR>66666666-6</RR><RSR>Cliente Ñandú</RSR><MNT>15990</MNT>"
               "<IT1>Cafe cortado</IT1><CAF version=\"1.0\"><DA><RE>76123456-K</RE>"
               "<RS>CAFETERIA EL ANDEN SPA</RS><TD>39</TD><RNG><D>1</D><H>10000</H></RNG>"
               "<FA>2024-01-02</FA><RSAPK><M>%1</M><E>Aw==</E></RSAPK><IDK>300</IDK></DA>"
               "<FRMA algoritmo=\"SHA1withRSA\">%1</FRMA></CAF><TSTED>2024-05-01T13:45:12</TSTED>"
               "</DD><FRMT algoritmo=\"SHA1withRSA\">%1</FRMT></TED>")
        .arg(key);
}

std::optional<QByteArray> readPdf417(const QImage& raster) {
    const QImage gray = raster.convertToFormat(QImage::Format_Grayscale8);
    // The stride is passed as bytesPerLine because Qt may pad each row past the image width.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::PDF417);
    // The search is limited to PDF417, and tryHarder makes ZXing search the image more thoroughly.
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) return std::nullopt;
    const auto& bytes = result.bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

}  // namespace tarvo::testing
