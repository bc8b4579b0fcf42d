#pragma once

// The camera scanner, shown as a full page: a black page with the camera picture filling it
// (cropped to cover), a yellow guide frame in the middle, a back button and, when the camera has
// a light, a torch toggle ("Linterna"). Frames go from a QVideoSink to a BarcodeFrameDecoder on
// its own thread; the first code read closes the page once, however many detections follow.
// Without a camera, or when the camera fails or is refused, the page says so in Spanish and the
// back button still works.
//
// Typical use from a screen: add the page over the screen, connect `finished`, and remove the
// page when it fires (the camera is released with the page):
//     auto* page = new BarcodeScannerPage(this);
//     connect(page, &BarcodeScannerPage::finished, this, [this, page](const QString& code) {
//         page->deleteLater();
//         if (!code.isEmpty()) ... look the code up ...
//     });

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QCamera;
class QLabel;
class QMediaCaptureSession;
class QTimer;
class QToolButton;
class QVideoFrame;
class QVideoSink;

namespace tarvo {

class BarcodeFrameDecoder;

namespace detail {
class CameraView;
}

class BarcodeScannerPage : public QWidget {
    Q_OBJECT

public:
    enum class FrameSource {
        camera,    // the default camera of the machine
        external,  // frames are only those handed to videoSink() (tests, recorded sequences)
    };

    explicit BarcodeScannerPage(QWidget* parent = nullptr,
                                FrameSource source = FrameSource::camera);
    ~BarcodeScannerPage() override;

    // Where the frames arrive; the camera writes into it, a test may too.
    QVideoSink* videoSink() const { return _sink; }
    BarcodeFrameDecoder* decoder() const { return _decoder; }

    // The Spanish text shown instead of the picture, or empty while the camera works.
    QString problemMessage() const;
    bool hasReturned() const { return _returned; }
    bool torchAvailable() const;

    // One capture of detected codes: the first whose trimmed text is not empty closes the page
    // with that text; later captures are ignored.
    void handleDetect(const QStringList& codes);

    // Closes the page with nothing, as the back button does.
    void goBack();

signals:
    // The scanned code, trimmed; empty when the user went back. Emitted once.
    void finished(const QString& code);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startCamera();
    void releaseCamera();
    void showProblem(const QString& message);
    void takeFrame(const QVideoFrame& frame);
    void finish(const QString& code);
    void toggleTorch(bool on);
    void updateTorchButton();

    FrameSource _source;
    bool _returned = false;
    bool _started = false;
    bool _sawFrame = false;
    QVideoSink* _sink;
    BarcodeFrameDecoder* _decoder;
    detail::CameraView* _view;
    QToolButton* _back;
    QToolButton* _torch;
    QTimer* _firstFrameTimer;
    std::unique_ptr<QMediaCaptureSession> _session;
    QPointer<QCamera> _camera;
};

}  // namespace tarvo
