#pragma once

// Product pictures: fetched once from their URL, kept decoded in memory and on disk, and drawn
// in a rounded box with the logo placeholder while a picture is missing, loading or unreadable.
// The widget and the painted delegates of the product lists share the same drawing and cache.

#include "backend/catalogue_records.h"

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;
class QPainter;

namespace tarvo::ui {

// Fetches product pictures over HTTP, keeps each one in a file of the per-user cache folder
// (named by a hash of its address), decodes it once and keeps the decoded pictures in a
// bounded memory cache. A URL that failed is not
// asked again in this session. pictureReady tells every view that a picture arrived.
class ProductPictureCache : public QObject {
    Q_OBJECT

public:
    // diskFolder empty: "<cache location>/product_pictures".
    explicit ProductPictureCache(QString diskFolder = {}, QObject* parent = nullptr);
    ~ProductPictureCache() override;

    // The one cache the screens of this process share.
    static ProductPictureCache& shared();

    // The decoded picture, or a null pixmap while it is not there (a fetch is then started).
    QPixmap picture(const QString& url);
    bool hasFailed(const QString& url) const { return _failed.contains(url); }

signals:
    void pictureReady(const QString& url);

private:
    void fetch(const QString& url);
    QString diskPath(const QString& url) const;
    bool remember(const QString& url, const QByteArray& bytes);

    QString _folder;
    QNetworkAccessManager* _network;
    QCache<QString, QPixmap> _decoded;
    QSet<QString> _inFlight;
    QSet<QString> _failed;
};

// Draws a product picture into rect: the picture filling the box (cropped, corners of radius
// 8), or the logo at 0.68 x the box height and opacity 0.42 on the page colour.
void paintProductImage(QPainter& painter, const QRectF& rect, const std::optional<QString>& url,
                       ProductPictureCache& cache);

// The logo placeholder alone.
void paintProductPlaceholder(QPainter& painter, const QRectF& rect);

// A product's picture as a widget: a square of side `size`, or, unbounded (size <= 0), a box
// 132 high that takes the full available width.
class ProductImage : public QWidget {
    Q_OBJECT

public:
    explicit ProductImage(qreal size = 0, QWidget* parent = nullptr,
                          ProductPictureCache* cache = nullptr);

    void setProduct(const Product& product);
    void setImageUrl(std::optional<QString> url);
    const std::optional<QString>& imageUrl() const { return _url; }
    // True while the placeholder is drawn (no URL, or the picture is not there).
    bool showsPlaceholder() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _size;
    ProductPictureCache* _cache;
    std::optional<QString> _url;
};

}  // namespace tarvo::ui
