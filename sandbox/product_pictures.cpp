/*
 * Draws a square product picture and returns it as PNG bytes. A vertical gradient from a lighter
 * accent down to the accent fills the background. A pictogram chosen by a string is drawn in the
 * upper part, and the product name is written below it when the running application is a
 * QGuiApplication. productPicturePng keys a process-wide cache on pictogram, colour and name, and
 * renders while holding one mutex, so each distinct picture is drawn at most once.
 */
#include "sandbox/product_pictures.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>
#include <mutex>

namespace tarvo::sandbox {

namespace {

// Width and height in pixels; the pictogram centre and the text band below are placed for this
// size.
constexpr int kSize = 320;

// Each pictogram is drawn in a 200 x 200 box centred at the origin.
void drawPictogram(QPainter& p, const std::string& kind, const QColor& accent) {
    // Nearly opaque white, so the background tint shows faintly through the shapes.
    const QColor fill(255, 255, 255, 235);
    const QPen outline(accent.darker(160), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(fill);
    if (kind == "cup") {
        p.drawEllipse(QRectF(-90, 55, 180, 34));
        QPainterPath body;
        body.moveTo(-62, -30);
        body.lineTo(62, -30);
        body.lineTo(50, 60);
        body.quadTo(0, 78, -50, 60);
        body.closeSubpath();
        p.drawPath(body);
        p.setBrush(Qt::NoBrush);
        // Qt angles are in sixteenths of a degree. Starting at -90° and spanning 180° traces the
        // right half of the ellipse, which forms the handle.
        p.drawArc(QRectF(42, -14, 50, 48), -90 * 16, 180 * 16);
        for (int x : {-30, 0, 30}) {
            QPainterPath steam;
            steam.moveTo(x, -45);
            steam.cubicTo(x - 14, -62, x + 14, -76, x, -95);
            p.drawPath(steam);
        }
    } else if (kind == "bottle") {
        QPainterPath bottle;
        bottle.moveTo(-16, -95);
        bottle.lineTo(16, -95);
        bottle.lineTo(16, -60);
        bottle.cubicTo(46, -40, 46, -20, 46, 0);
        bottle.lineTo(46, 90);
        bottle.lineTo(-46, 90);
        bottle.lineTo(-46, 0);
        bottle.cubicTo(-46, -20, -46, -40, -16, -60);
        bottle.closeSubpath();
        p.drawPath(bottle);
        p.setBrush(accent.lighter(130));
        p.drawRect(QRectF(-46, 5, 92, 45));
        p.drawRect(QRectF(-20, -104, 40, 14));
    } else if (kind == "juice") {
        QPainterPath glass;
        glass.moveTo(-55, -60);
        glass.lineTo(55, -60);
        glass.lineTo(40, 90);
        glass.lineTo(-40, 90);
        glass.closeSubpath();
        p.drawPath(glass);
        p.setBrush(accent.lighter(120));
        QPainterPath juice;
        juice.moveTo(-50, -20);
        juice.lineTo(50, -20);
        juice.lineTo(40, 86);
        juice.lineTo(-40, 86);
        juice.closeSubpath();
        p.drawPath(juice);
        p.drawLine(QPointF(20, -60), QPointF(45, -105));
        p.setBrush(fill);
        p.drawEllipse(QRectF(-85, -85, 50, 50));
    } else if (kind == "sandwich") {
        // The upper half of the ellipse (0° to 180°), closed by its chord, is the top of the bun.
        p.drawChord(QRectF(-95, -80, 190, 110), 0, 180 * 16);
        p.setBrush(QColor(0x7C, 0xB3, 0x42));
        p.drawRoundedRect(QRectF(-98, -28, 196, 20), 10, 10);
        p.setBrush(accent.lighter(140));
        p.drawRoundedRect(QRectF(-92, -8, 184, 28), 8, 8);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(-95, 20, 190, 40), 14, 14);
    } else if (kind == "empanada") {
        p.drawChord(QRectF(-100, -70, 200, 180), 0, 180 * 16);
        p.setBrush(accent.darker(130));
        for (int i = 0; i < 9; ++i) {
            // Nine dots spread along the half arc at 10°, 30°, … 170°; i = 0 lands near (-86.7,
            // 6.5).
            const double angle = 3.14159 * (i + 0.5) / 9.0;
            p.drawEllipse(QPointF(-std::cos(angle) * 88, 20 - std::sin(angle) * 78), 7, 7);
        }
    } else if (kind == "plate") {
        p.drawEllipse(QPointF(0, 0), 80, 80);
        p.setBrush(accent.lighter(150));
        p.drawEllipse(QPointF(0, 0), 52, 52);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(-104, -70, 12, 140), 6, 6);
        p.drawRoundedRect(QRectF(92, -70, 12, 140), 6, 6);
    } else if (kind == "cake") {
        QPainterPath slice;
        slice.moveTo(-90, 70);
        slice.lineTo(90, 70);
        slice.lineTo(90, -10);
        slice.lineTo(-90, 30);
        slice.closeSubpath();
        p.drawPath(slice);
        p.setBrush(accent.lighter(140));
        p.drawRect(QRectF(-90, 40, 180, 12));
        p.setBrush(QColor(0xC6, 0x28, 0x28));
        p.drawEllipse(QPointF(55, -30), 16, 16);
    } else {  // bread
        p.drawRoundedRect(QRectF(-95, -50, 190, 100), 50, 50);
        p.setBrush(Qt::NoBrush);
        for (int x : {-45, 0, 45}) p.drawLine(QPointF(x - 12, -30), QPointF(x + 12, 30));
    }
}

QByteArray render(const std::string& name, const std::string& pictogram,
                  const std::string& colour) {
    QColor accent(QString::fromStdString(colour));
    // A colour string Qt cannot parse falls back to a fixed accent.
    if (!accent.isValid()) accent = QColor(0xD7, 0x19, 0x20);
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, kSize);
    gradient.setColorAt(0, accent.lighter(135));
    gradient.setColorAt(1, accent);
    painter.fillRect(image.rect(), gradient);

    // Under a plain QCoreApplication, or with no application at all, no text is drawn and the
    // pictogram is centred instead of raised to y = 130.
    const bool withText = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    // save/restore keeps the translation and scale from reaching the text drawn afterwards.
    painter.save();
    painter.translate(kSize / 2.0, withText ? 130 : kSize / 2.0);
    // At 0.95 the lowest pictogram points (y = 90) land at 130 + 85.5 = 215.5 px, above the text
    // band that starts at 236.
    painter.scale(0.95, 0.95);
    drawPictogram(painter, pictogram, accent);
    painter.restore();

    if (withText) {
        QFont font;
        font.setPixelSize(26);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // A 288 x 76 band at the bottom; long names wrap inside it.
        painter.drawText(QRectF(16, 236, kSize - 32, 76),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap,
                         QString::fromStdString(name));
    }
    // Painting is finished before the image is encoded.
    painter.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace

std::string productPicturePng(const std::string& name, const std::string& pictogram,
                              const std::string& colour) {
    // Drawing is serialised and each picture drawn once; they never change while names stay.
    static std::mutex mutex;
    static std::map<std::string, std::string> cache;
    // Entries are never removed, so the map holds one PNG for each distinct key for the life of
    // the process.
    const std::string key = pictogram + '\n' + colour + '\n' + name;
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const QByteArray png = render(name, pictogram, colour);
        it = cache.emplace(key, png.toStdString()).first;
    }
    // Returns a copy of the cached bytes, so callers never hold a reference into the map.
    return it->second;
}

}  // namespace tarvo::sandbox
