/*
 * Renders the bundled SVG icons into tinted pixmaps and gathers them into QIcons at two pixel
 * ratios.
 */
#include "ui/icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace tarvo::ui {

QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!renderer.isValid()) return {};
    // Drawn in device pixels, then tagged with the ratio: size 24 at ratio 1.5 gives a 36 by 36
    // pixmap that lays out as 24.
    const int side = qCeil(size * devicePixelRatio);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    // The shapes are drawn in black; keep their coverage and paint it in the wanted colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon icon(const QString& name, const QColor& color, int size) {
    QIcon result;
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    // One pixmap at ratio 1 and one at the screen's ratio, or at 2 when that is 1 or less; a
    // missing icon gives an empty QIcon.
    for (const qreal scale : {1.0, ratio > 1.0 ? ratio : 2.0}) {
        const QPixmap pixmap = iconPixmap(name, color, size, scale);
        if (pixmap.isNull()) return {};
        result.addPixmap(pixmap, QIcon::Normal);
    }
    return result;
}

}  // namespace tarvo::ui
