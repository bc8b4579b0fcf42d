#pragma once

// The camera module's own classes (tarvo_camera, see barcode_scanner_camera.h). Only the module
// and the tests that link its code in include this header: the app reaches the camera through
// the module's interface only.

#include "retail/barcode_scanner_camera.h"

#include <QObject>
#include <QPointer>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace tarvo {

// A camera of Qt Multimedia: frames arrive in a QVideoSink and go to the listener as pictures.
class MultimediaBarcodeCamera final : public QObject, public BarcodeCamera {
    Q_OBJECT

public:
    explicit MultimediaBarcodeCamera(BarcodeCameraListener& listener);
    ~MultimediaBarcodeCamera() override;

    // Opens and starts the default camera; false when the machine has none.
    bool open();

    // Where the frames arrive: the camera writes into it once open, a test may too.
    QVideoSink* videoSink() const { return _sink; }

    bool torchAvailable() const override;
    void setTorch(bool on) override;

private:
    void takeFrame(const QVideoFrame& frame);
    void stop();

    BarcodeCameraListener& _listener;
    QVideoSink* _sink;
    std::unique_ptr<QMediaCaptureSession> _session;
    QPointer<QCamera> _camera;
    bool _failed = false;
};

class MultimediaCameraModule : public QObject, public BarcodeCameraModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TARVO_BARCODE_CAMERA_MODULE_IID)
    Q_INTERFACES(tarvo::BarcodeCameraModule)

public:
    std::unique_ptr<BarcodeCamera> openCamera(BarcodeCameraListener& listener) override;
};

}  // namespace tarvo
