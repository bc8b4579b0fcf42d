/*
 * Drives a Qt Multimedia camera for the scanner page. `open` picks a device, wires the camera's
 * error and state signals, and routes a capture session into the sink. `takeFrame` turns each sink
 * frame into a QImage for the listener. `stop` tears this down and serves both the failure path
 * and the destructor. `_failed` stays set once an error is seen, which blocks frames, the torch
 * and further failure reports.
 */
#include "retail/barcode_scanner_camera_module.h"

#include "retail/retail_log.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace tarvo {

MultimediaBarcodeCamera::MultimediaBarcodeCamera(BarcodeCameraListener& listener)
    : _listener(listener), _sink(new QVideoSink(this)) {
    // Frames may be handed over on the media stack's own thread: they reach the listener on
    // this object's.
    connect(_sink, &QVideoSink::videoFrameChanged, this, &MultimediaBarcodeCamera::takeFrame);
}

MultimediaBarcodeCamera::~MultimediaBarcodeCamera() {
    // Nothing is reported while the camera goes.
    if (_camera) _camera->disconnect(this);
    stop();
}

bool MultimediaBarcodeCamera::open() {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (inputs.isEmpty()) {
        qCInfo(lcRetail) << "no camera found";
        return false;
    }
    QCameraDevice device = QMediaDevices::defaultVideoInput();
    // Falls back to the first input when the system names no default.
    if (device.isNull()) device = inputs.first();

    _camera = new QCamera(device);
    connect(_camera, &QCamera::errorOccurred, this,
            [this](QCamera::Error error, const QString& text) {
                // Only the first real error is handled, so the listener hears cameraFailed once.
                if (error == QCamera::NoError || _failed) return;
                qCWarning(lcRetail) << "camera failed:" << text;
                _failed = true;
                // Torn down before the listener hears of it, so the device is already released
                // when the page reacts.
                stop();
                _listener.cameraFailed();
            });
    connect(_camera, &QCamera::activeChanged, this, [this] { _listener.cameraStateChanged(); });
    _session = std::make_unique<QMediaCaptureSession>();
    _session->setCamera(_camera);
    _session->setVideoOutput(_sink);
    _camera->start();
    return true;
}

bool MultimediaBarcodeCamera::torchAvailable() const {
    // Reports no torch after a failure, even though the camera object may still be pending
    // deletion.
    return _camera && !_failed && _camera->isTorchModeSupported(QCamera::TorchOn);
}

void MultimediaBarcodeCamera::setTorch(bool on) {
    if (_camera && !_failed) _camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
}

void MultimediaBarcodeCamera::takeFrame(const QVideoFrame& frame) {
    if (_failed || !frame.isValid()) return;
    const QImage image = frame.toImage();
    if (!image.isNull()) _listener.cameraFrame(image);
}

void MultimediaBarcodeCamera::stop() {
    if (_camera) {
        _camera->setTorchMode(QCamera::TorchOff);
        _camera->stop();
    }
    if (_session) {
        // Outputs are detached before the camera goes, so the session never refers to a deleted
        // camera.
        _session->setVideoOutput(nullptr);
        _session->setCamera(nullptr);
    }
    // The camera may be the sender of the report that led here.
    if (_camera) _camera->deleteLater();
    // Cleared at once so torch calls and a second stop find no camera.
    _camera = nullptr;
    _session.reset();
}

std::unique_ptr<BarcodeCamera> MultimediaCameraModule::openCamera(BarcodeCameraListener& listener) {
    auto camera = std::make_unique<MultimediaBarcodeCamera>(listener);
    // The unopened camera is destroyed here; the caller gets none.
    if (!camera->open()) return nullptr;
    return camera;
}

}  // namespace tarvo
