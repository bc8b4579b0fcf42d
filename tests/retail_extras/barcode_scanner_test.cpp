#include "retail/barcode_frame_decoder.h"
#include "retail/barcode_scanner_camera_module.h"
#include "retail/barcode_scanner_page.h"
#include "ui/theme.h"
#include "widget_shots.h"

#include <gtest/gtest.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QCameraDevice>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtPlugin>

// The camera module's code is linked in: the page finds it without its file.
Q_IMPORT_PLUGIN(MultimediaCameraModule)

namespace tarvo {
namespace {

// A camera-sized picture of a barcode made with zxing's writer, written as a PNG and read back,
// the way a recorded frame would arrive.
QImage barcodeFrame(ZXing::BarcodeFormat format, const std::string& text, const QString& pngPath) {
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(format).setMargin(10).encode(text, 400, 160);
    QImage code(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x)
            code.setPixel(x, y, matrix.get(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(QColor(90, 84, 80));  // the counter under the product
    QPainter painter(&frame);
    painter.drawImage(QPoint((640 - code.width()) / 2, (480 - code.height()) / 2),
                      code.convertToFormat(QImage::Format_RGB32));
    painter.end();
    EXPECT_TRUE(frame.save(pngPath));
    return QImage(pngPath);
}

// The image as a video frame, the form a camera hands to the sink.
QVideoFrame videoFrame(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QVideoFrame frame(QVideoFrameFormat(rgba.size(), QVideoFrameFormat::Format_RGBA8888));
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    const int rowBytes = rgba.width() * 4;
    for (int y = 0; y < rgba.height(); ++y) {
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), rgba.constScanLine(y),
                    static_cast<std::size_t>(rowBytes));
    }
    frame.unmap();
    return frame;
}

// Hands what a camera of the module reports to the page, as the page does with the camera it
// opens itself.
class PageFeed : public BarcodeCameraListener {
public:
    explicit PageFeed(BarcodeScannerPage& page) : _page(page) {}
    void cameraFrame(const QImage& frame) override {
        ++frames;
        _page.takeFrame(frame);
    }
    void cameraFailed() override { ++failures; }
    void cameraStateChanged() override {}

    int frames = 0;
    int failures = 0;

private:
    BarcodeScannerPage& _page;
};

// Waits until the decoder has read everything it was given and its reports were delivered.
void settle(BarcodeFrameDecoder& decoder) {
    QDeadlineTimer deadline(20000);
    while (!decoder.isIdle() && !deadline.hasExpired()) QTest::qWait(5);
    QCoreApplication::processEvents();
}

struct SymbolCase {
    ZXing::BarcodeFormat format;
    std::string text;
    const char* file;
};

const SymbolCase kSymbols[] = {
    {ZXing::BarcodeFormat::EAN13, "7801234567894", "ean13.png"},
    {ZXing::BarcodeFormat::Code128, "TARVO-128-0042", "code128.png"},
};

class BarcodeScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        ui::applyTheme();
    }
    QString path(const char* file) const { return temp.filePath(QString::fromLatin1(file)); }

    QTemporaryDir temp;
};

TEST_F(BarcodeScannerTest, DecoderReadsEachSymbolAndNothingFromAnEmptyFrame) {
    for (const SymbolCase& symbol : kSymbols) {
        SCOPED_TRACE(symbol.file);
        const QImage frame = barcodeFrame(symbol.format, symbol.text, path(symbol.file));
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(BarcodeFrameDecoder::decode(frame),
                  QStringList{QString::fromStdString(symbol.text)});
    }
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(BarcodeFrameDecoder::decode(blank).isEmpty());
    EXPECT_TRUE(BarcodeFrameDecoder::decode(QImage()).isEmpty());
}

TEST_F(BarcodeScannerTest, WorkerReadsTheLatestFrameAndDropsTheStaleOnes) {
    const QImage frame = barcodeFrame(ZXing::BarcodeFormat::EAN13, "7801234567894", path("a.png"));
    BarcodeFrameDecoder decoder;
    QSignalSpy detected(&decoder, &BarcodeFrameDecoder::detected);
    for (int i = 0; i < 10; ++i) decoder.submit(frame);
    settle(decoder);
    // Every frame was either read or replaced by a newer one; the last one is always read.
    EXPECT_EQ(decoder.framesRead() + decoder.framesDropped(), 10);
    EXPECT_GE(decoder.framesRead(), 1);
    ASSERT_EQ(detected.count(), decoder.framesRead());
    EXPECT_EQ(detected.last().at(0).toStringList(), QStringList{"7801234567894"});
}

TEST_F(BarcodeScannerTest, FramesFedTenTimesReturnTheCodeOnce) {
    for (const SymbolCase& symbol : kSymbols) {
        SCOPED_TRACE(symbol.file);
        const QImage image = barcodeFrame(symbol.format, symbol.text, path(symbol.file));
        BarcodeScannerPage page(nullptr, BarcodeScannerPage::FrameSource::external);
        page.resize(800, 600);
        page.show();
        QSignalSpy finished(&page, &BarcodeScannerPage::finished);
        // The module's camera, its frames handed to its sink as the camera would.
        PageFeed feed(page);
        MultimediaBarcodeCamera camera(feed);

        const QVideoFrame frame = videoFrame(image);
        ASSERT_TRUE(frame.isValid());
        camera.videoSink()->setVideoFrame(frame);
        ASSERT_EQ(feed.frames, 1);
        if (symbol.format == ZXing::BarcodeFormat::EAN13) {
            // The frame is drawn before its code is read: camera picture, guide frame, torch
            // hidden (no camera).
            testing::saveShot(page, QStringLiteral("barcode_scanner_page"));
        }
        for (int i = 1; i < 10; ++i) camera.videoSink()->setVideoFrame(frame);

        ASSERT_TRUE(finished.wait(20000));
        settle(*page.decoder());
        // Frames that arrive after the code was returned are not even read.
        camera.videoSink()->setVideoFrame(frame);
        settle(*page.decoder());
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toString(), QString::fromStdString(symbol.text));
        EXPECT_TRUE(page.hasReturned());
        EXPECT_TRUE(page.problemMessage().isEmpty());
        EXPECT_EQ(feed.failures, 0);
        EXPECT_FALSE(camera.torchAvailable());
    }
}

TEST_F(BarcodeScannerTest, DetectionsAreTrimmedAndOnlyTheFirstUsableOneCounts) {
    BarcodeScannerPage page(nullptr, BarcodeScannerPage::FrameSource::external);
    QSignalSpy finished(&page, &BarcodeScannerPage::finished);
    page.handleDetect({});
    page.handleDetect({QStringLiteral("   "), QString()});
    EXPECT_EQ(finished.count(), 0);
    page.handleDetect(
        {QStringLiteral(" "), QStringLiteral("  7801234567894 "), QStringLiteral("second")});
    page.handleDetect({QStringLiteral("7801234567894")});
    page.goBack();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), "7801234567894");
}

TEST_F(BarcodeScannerTest, BackButtonClosesWithNothing) {
    BarcodeScannerPage page(nullptr, BarcodeScannerPage::FrameSource::external);
    page.show();
    QSignalSpy finished(&page, &BarcodeScannerPage::finished);
    QTest::mouseClick(page.findChild<QToolButton*>("scannerBack"), Qt::LeftButton);
    QTest::keyClick(&page, Qt::Key_Escape);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toString().isEmpty());
}

TEST_F(BarcodeScannerTest, WithoutACameraThePageSaysSo) {
    if (!QMediaDevices::videoInputs().isEmpty()) GTEST_SKIP() << "this machine has a camera";
    BarcodeScannerPage page;
    page.resize(800, 600);
    page.show();
    QDeadlineTimer deadline(10000);
    while (page.problemMessage().isEmpty() && !deadline.hasExpired()) QTest::qWait(10);
    EXPECT_EQ(page.problemMessage(),
              "No se encontro una camara en este equipo. Conecta una camara o escribe el codigo "
              "en el buscador.");
    EXPECT_FALSE(page.torchAvailable());
    EXPECT_TRUE(page.findChild<QToolButton*>("scannerTorch")->isHidden());
    testing::saveShot(page, QStringLiteral("barcode_scanner_no_camera"));

    QSignalSpy finished(&page, &BarcodeScannerPage::finished);
    QTest::mouseClick(page.findChild<QToolButton*>("scannerBack"), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.at(0).at(0).toString().isEmpty());
}

}  // namespace
}  // namespace tarvo
