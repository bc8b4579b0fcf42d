/*
 * Resolves a product picture URL to a pixmap through three layers: the bounded memory cache of
 * decoded pixmaps, a file in the disk folder named by the SHA-1 of the URL, and finally an HTTP
 * fetch. A fetched reply is decoded, cached, written to disk and announced with pictureReady.
 * picture() never waits on the network: it returns a null pixmap and starts a fetch, and views
 * repaint when the signal names their URL. _inFlight keeps one request per URL, and _failed blocks
 * retries until the process ends. The paint functions draw either the cropped picture or the faded
 * logo, and ProductImage wraps them in a widget that holds one URL.
 */
#include "ui/product_image.h"
#include "ui/ui_log.h"

#include "ui/theme.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace tarvo::ui {

namespace {

constexpr qreal kCornerRadius = 8;
// Fixed height and size hint of a widget built with size <= 0.
constexpr qreal kUnboundedHeight = 132;
// Decoded pictures are kept at most this many kilobytes (cost = kilobytes of the image).
constexpr int kMemoryCacheKilobytes = 64 * 1024;
// Pictures are decoded at most this large: cards show them at under 100 px, and a shop's 4000 px
// photo must not cost 64 MB of memory per product.
constexpr int kDecodedSide = 256;

// Loaded from the Qt resources on the first call and kept for the process; if the resource is
// missing the pixmap is null and the placeholder draws only its rounded box.
const QPixmap& logo() {
    static const QPixmap pixmap(QStringLiteral(":/assets/images/tarvopos_logo.png"));
    return pixmap;
}

}  // namespace

// The QCache's maximum cost is kMemoryCacheKilobytes, so every cost given to insert is in
// kilobytes.
ProductPictureCache::ProductPictureCache(QString diskFolder, QObject* parent)
    : QObject(parent), _network(new QNetworkAccessManager(this)), _decoded(kMemoryCacheKilobytes) {
    // An empty folder selects the per-user cache location of the application.
    if (diskFolder.isEmpty()) {
        diskFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                         .filePath(QStringLiteral("product_pictures"));
    }
    _folder = diskFolder;
    // mkpath also creates missing parents; if it fails, disk reads in picture() miss and the
    // QSaveFile in fetch does not open, so pictures are then only kept in memory.
    QDir().mkpath(_folder);
}

QString ProductPictureCache::diskPath(const QString& url) const {
    // The file name is a hash of the address: nothing of the URL reaches the file system.
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1);
    // The hex of the 20-byte SHA-1 gives a 40-character name with no extension; loadFromData finds
    // the format from the bytes themselves.
    return QDir(_folder).filePath(QString::fromLatin1(hash.toHex()));
}

// Returns false for bytes that do not decode, which includes the empty array fetch passes on a
// network error. For example, a 1000x500 photo is scaled so that its short side is 256, giving
// 512x256, which costs 512*256*4/1024 = 512 KB of the 64 MB budget.
bool ProductPictureCache::remember(const QString& url, const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes)) return false;
    // Pictures with both sides at most 256 are kept at their own size.
    if (image.width() > kDecodedSide || image.height() > kDecodedSide)
        image = image.scaled(kDecodedSide, kDecodedSide, Qt::KeepAspectRatioByExpanding,
                             Qt::SmoothTransformation);
    // _decoded owns the pixmap from here on and deletes it when it is evicted.
    auto* pixmap = new QPixmap(QPixmap::fromImage(std::move(image)));
    // The floor of 1 stops tiny pictures from being free: a 10x10 picture gives 400/1024 = 0, so
    // it is counted as 1.
    const int cost = std::max(1, int(pixmap->width() * pixmap->height() * 4 / 1024));
    _decoded.insert(url, pixmap, cost);
    return true;
}

ProductPictureCache::~ProductPictureCache() = default;

ProductPictureCache& ProductPictureCache::shared() {
    // Created on the first call with the default folder, has no parent and is never deleted, so it
    // lives until the process exits.
    static auto* cache = new ProductPictureCache();
    return *cache;
}

QPixmap ProductPictureCache::picture(const QString& url) {
    // Empty and failed URLs return at once, without touching the disk or the network.
    if (url.isEmpty() || _failed.contains(url)) return {};
    if (const QPixmap* found = _decoded.object(url)) return *found;
    // A picture fetched in an earlier session is read from disk at once.
    QFile stored(diskPath(url));
    // An unreadable or undecodable file falls through to a network fetch.
    if (stored.open(QIODevice::ReadOnly) && remember(url, stored.readAll())) {
        // Looked up again because remember hands the pixmap to the cache and returns only a flag.
        if (const QPixmap* found = _decoded.object(url)) return *found;
    }
    // Calling this on every repaint is harmless: fetch returns at once while the URL is in flight.
    fetch(url);
    return {};
}

void ProductPictureCache::fetch(const QString& url) {
    if (_inFlight.contains(url)) return;
    const QUrl address(url);
    // A relative address such as "shirt.png" has no scheme, so it is marked failed without sending
    // any request.
    if (!address.isValid() || address.scheme().isEmpty()) {
        _failed.insert(url);
        return;
    }
    _inFlight.insert(url);
    QNetworkRequest request(address);
    // Prefer the disk copy: product pictures rarely change and the counter must not wait.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // After 35 s with no data moving, the reply is aborted and ends with an error, so the URL
    // joins _failed.
    request.setTransferTimeout(35000);
    QNetworkReply* reply = _network->get(request);
    // The URL is captured by value, so the handler does not depend on the caller's string.
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        // Cleared before the outcome is checked, so both success and failure end the in-flight
        // state.
        _inFlight.remove(url);
        // On an error the body is dropped, and the empty array makes remember fail.
        const QByteArray bytes =
            reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        if (!remember(url, bytes)) {
            // The transport error text only: the URL's query may carry a signed token.
            qCInfo(lcUi) << "product picture not available:" << reply->errorString();
            // From here on, picture() returns null for this URL and hasFailed reports it.
            _failed.insert(url);
            return;
        }
        // Only bytes that already decoded are stored; QSaveFile writes a temporary file and
        // renames it on commit, so a half-written file never appears under the hash name.
        QSaveFile file(diskPath(url));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
            file.commit();
        }
        // Emitted after the memory insert, so a view that repaints on this signal finds the
        // picture in memory.
        emit pictureReady(url);
    });
}

void paintProductPlaceholder(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(colors::page));
    painter.drawRoundedRect(rect, kCornerRadius, kCornerRadius);
    const QPixmap& image = logo();
    if (!image.isNull()) {
        // For a 132-high box the side is 89.76, so the logo is fitted inside 90x90 with its aspect
        // ratio kept.
        const qreal side = rect.height() * 0.68;
        QSizeF size = image.size().scaled(QSizeF(side, side).toSize(), Qt::KeepAspectRatio);
        // In a box narrower than that fit, the logo is fitted again to the box's width.
        if (size.width() > rect.width()) size.scale(rect.width(), side, Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(rect.center());
        // The opacity and render hints are undone by the restore at the end of the function.
        painter.setOpacity(0.42);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, image, QRectF(image.rect()));
    }
    painter.restore();
}

void paintProductImage(QPainter& painter, const QRectF& rect, const std::optional<QString>& url,
                       ProductPictureCache& cache) {
    // No URL behaves like a missing picture and draws the placeholder.
    const QPixmap picture = url ? cache.picture(*url) : QPixmap();
    if (picture.isNull()) {
        paintProductPlaceholder(painter, rect);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    // Fill the box: scale to cover and crop the overflow around the centre.
    const QSizeF covered =
        QSizeF(picture.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), covered);
    target.moveCenter(rect.center());
    painter.drawPixmap(target, picture, QRectF(picture.rect()));
    painter.restore();
}

// A null cache selects the shared process-wide cache.
ProductImage::ProductImage(qreal size, QWidget* parent, ProductPictureCache* cache)
    : QWidget(parent),
      _size(size),
      _cache(cache != nullptr ? cache : &ProductPictureCache::shared()) {
    setObjectName(QStringLiteral("productImage"));
    if (_size > 0) {
        setFixedSize(QSizeF(_size, _size).toSize());
    } else {
        setFixedHeight(int(kUnboundedHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Every widget hears every pictureReady but repaints only for its own URL; the connection ends
    // with the widget because this is its context object.
    connect(_cache, &ProductPictureCache::pictureReady, this, [this](const QString& url) {
        if (_url && *_url == url) update();
    });
}

void ProductImage::setProduct(const Product& product) {
    setImageUrl(product.imageUrl);
}

void ProductImage::setImageUrl(std::optional<QString> url) {
    // A whitespace-only URL counts as no URL; any other URL is kept as given, untrimmed.
    if (url && url->trimmed().isEmpty()) url.reset();
    // Setting the same URL again neither looks it up nor repaints.
    if (url == _url) return;
    _url = std::move(url);
    if (_url) (void)_cache->picture(*_url);  // starts the fetch before the first paint
    update();
}

bool ProductImage::showsPlaceholder() const {
    // Calling picture() here may also start a fetch.
    return !_url || _cache->picture(*_url).isNull();
}

QSize ProductImage::sizeHint() const {
    if (_size > 0) return QSizeF(_size, _size).toSize();
    return QSize(int(kUnboundedHeight), int(kUnboundedHeight));
}

void ProductImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintProductImage(painter, QRectF(rect()), _url, *_cache);
}

}  // namespace tarvo::ui
