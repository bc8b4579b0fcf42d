#pragma once

// The camera scanner, shown as a full page: a black page with the camera picture filling it
// (cropped to cover), a yellow guide frame in the middle, a back button and, when the camera has
// a light, a torch toggle ("Linterna"). Frames go to a BarcodeFrameDecoder on its own thread; the
// first code read closes the page once, however many detections follow. Without a camera, when
// the camera fails or is refused, or when the camera module cannot be loaded, the page says so in
// Spanish and the back button still works.
//
// The camera itself (Qt Multimedia) is a module loaded when the page first opens the camera,
// after the page is on screen (barcode_scanner_camera.h).
//
// Typical use from a screen: add the page over the screen, connect `finished`, and remove the
// page when it fires (the camera is released with the page):
//     auto* page = new BarcodeScannerPage(this);
//     connect(page, &BarcodeScannerPage::finished, this, [this, page](const QString& code) {
//         page->deleteLater();
//         if (!code.isEmpty()) ... look the code up ...
//     });

#include "retail/barcode_scanner_camera.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QTimer;
class QToolButton;

namespace tarvo {

class BarcodeFrameDecoder;

namespace detail {
class CameraView;
}

class BarcodeScannerPage : public QWidget, private BarcodeCameraListener {
    Q_OBJECT

public:
    enum class FrameSource {
        camera,    // the default camera of the machine
        external,  // frames are only those handed to takeFrame() (tests, recorded sequences)
    };

    explicit BarcodeScannerPage(QWidget* parent = nullptr,
                                FrameSource source = FrameSource::camera);
    ~BarcodeScannerPage() override;

    BarcodeFrameDecoder* decoder() const { return _decoder; }

    // The Spanish text shown instead of the picture, or empty while the camera works.
    QString problemMessage() const;
    bool hasReturned() const { return _returned; }
    bool torchAvailable() const;

    // A picture from the camera (or, with FrameSource::external, from whoever feeds the page):
    // drawn, and handed to the decoder.
    void takeFrame(const QImage& frame);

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
    void cameraFrame(const QImage& frame) override;
    void cameraFailed() override;
    void cameraStateChanged() override;

    void startCamera();
    void releaseCamera();
    void showProblem(const QString& message);
    void finish(const QString& code);
    void toggleTorch(bool on);
    void updateTorchButton();

    FrameSource _source;
    bool _returned = false;
    bool _started = false;
    bool _sawFrame = false;
    BarcodeFrameDecoder* _decoder;
    detail::CameraView* _view;
    QToolButton* _back;
    QToolButton* _torch;
    QTimer* _firstFrameTimer;
    std::unique_ptr<BarcodeCamera> _camera;
};

}  // namespace tarvo
