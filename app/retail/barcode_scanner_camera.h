#pragma once

// The camera behind the scanner page. Qt Multimedia, and the system's media stack under it, is
// needed for nothing else, so the camera is a module of its own (tarvo_camera in the data folder)
// that the page loads when it first opens the camera (see AppModule). These are the plain
// interfaces the page and the module share; no Qt Multimedia type crosses them.

#include <QImage>
#include <QtPlugin>

#include <memory>

namespace tarvo {

// What an open camera reports to the page that shows it, on the UI thread.
class BarcodeCameraListener {
public:
    // A picture from the camera.
    virtual void cameraFrame(const QImage& frame) = 0;
    // The camera failed or was refused; it has stopped and sends nothing more. May come while
    // the camera is being opened.
    virtual void cameraFailed() = 0;
    // The camera started or stopped: whether it has a torch may have changed.
    virtual void cameraStateChanged() = 0;

protected:
    ~BarcodeCameraListener() = default;
};

// One open camera. Deleting it turns the torch off, stops the camera and releases the device.
// Never deleted from inside one of its own reports.
class BarcodeCamera {
public:
    virtual ~BarcodeCamera() = default;
    virtual bool torchAvailable() const = 0;
    virtual void setTorch(bool on) = 0;
};

// The module's root object.
class BarcodeCameraModule {
public:
    virtual ~BarcodeCameraModule() = default;
    // Opens and starts the machine's default camera, reporting to the listener; none when the
    // machine has no camera.
    virtual std::unique_ptr<BarcodeCamera> openCamera(BarcodeCameraListener& listener) = 0;
};

}  // namespace tarvo

#define TARVO_BARCODE_CAMERA_MODULE_IID "cl.tarvopos.BarcodeCameraModule/1"
Q_DECLARE_INTERFACE(tarvo::BarcodeCameraModule, TARVO_BARCODE_CAMERA_MODULE_IID)
