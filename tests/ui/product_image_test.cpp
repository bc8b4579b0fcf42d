/*
 * Tests ProductImage together with ProductPictureCache against a fake account server. A fetched
 * picture replaces the placeholder and is kept in the cache's folder, a body that does not decode
 * keeps the placeholder and is not fetched again, and an image built with no arguments has a fixed
 * height and takes the width. Each test waits for the cache, through its pictureReady signal or
 * hasFailed, before checking the widget.
 */
#include "ui/product_image.h"
#include "ui/theme.h"

#include "support/fake_account_server.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace tarvo::ui {
namespace {

using testing::FakeAccountServer;
using testing::FakeResponse;

// Builds a 40 x 40 picture in a single colour, so one sampled pixel of the drawn widget is enough
// to tell it from the placeholder.
std::string pngBytes(QColor fill) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// grab renders the widget without showing it; for the 60 x 60 box the sample is at (30, 30).
QColor centrePixel(QWidget& widget) {
    const QImage shot = widget.grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

TEST(ProductImageTest, ShowsTheFetchedPictureAndKeepsItOnDisk) {
    FakeAccountServer server;
    server.on("GET", "/pictures/cafe.png", FakeResponse::raw(200, pngBytes(Qt::blue), "image/png"));
    QTemporaryDir disk;
    const QString url = server.accountUrl() + QStringLiteral("pictures/cafe.png");

    ProductPictureCache cache(disk.path());
    ProductImage image(60, nullptr, &cache);
    image.setImageUrl(url);
    EXPECT_TRUE(image.showsPlaceholder());
    EXPECT_EQ(image.size(), QSize(60, 60));

    QSignalSpy ready(&cache, &ProductPictureCache::pictureReady);
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_FALSE(image.showsPlaceholder());
    EXPECT_EQ(centrePixel(image), QColor(Qt::blue));

    // A second cache over the same folder answers from disk while the server is gone.
    server.stop();
    ProductPictureCache again(disk.path());
    EXPECT_FALSE(again.picture(url).isNull());
    // One GET across both caches proves that the second cache read the picture from disk and not
    // from the stopped server.
    EXPECT_EQ(server.requestsTo("GET", "/pictures/cafe.png").size(), 1u);
}

TEST(ProductImageTest, KeepsThePlaceholderForMissingOrBrokenPictures) {
    FakeAccountServer server;
    server.on("GET", "/pictures/broken.png", FakeResponse::raw(200, "not a picture", "image/png"));
    QTemporaryDir disk;
    ProductPictureCache cache(disk.path());
    const QString broken = server.accountUrl() + QStringLiteral("pictures/broken.png");

    ProductImage none(60, nullptr, &cache);
    EXPECT_TRUE(none.showsPlaceholder());
    // (30, 3) is near the middle of the top edge of the 60 px box, where the placeholder shows the
    // page colour.
    const QColor placeholderCorner = none.grab().toImage().pixelColor(30, 3);
    EXPECT_EQ(placeholderCorner, color(colors::page));

    ProductImage image(60, nullptr, &cache);
    image.setImageUrl(broken);
    // Polls for up to 5 s until the cache marks the address as failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.hasFailed(broken); }, 5000));
    EXPECT_TRUE(image.showsPlaceholder());
    EXPECT_EQ(server.requestsTo("GET", "/pictures/broken.png").size(), 1u);
    // A failed address is not asked again.
    image.update();
    (void)cache.picture(broken);
    EXPECT_EQ(server.requestsTo("GET", "/pictures/broken.png").size(), 1u);
}

TEST(ProductImageTest, UnboundedBoxIs132HighAndTakesTheWidth) {
    ProductImage image;
    EXPECT_EQ(image.height(), 132);
    EXPECT_EQ(image.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

}  // namespace
}  // namespace tarvo::ui
