/*
 * Shows the camera scanner and turns its first non-empty code into one `finished` signal. The page
 * starts the camera on its first show, after the first paint, through the shared camera module. It
 * is the listener for that camera: each frame is drawn in the CameraView and submitted to the
 * decoder, whose `detected` reports come back to `handleDetect`. Failures of the module, the
 * device or the first picture become a problem message in the view, which also hides the torch.
 * `_returned` is set once by `finish`; after that, frames, detections and timers do nothing.
 */
#include "retail/barcode_scanner_page.h"
#include "retail/retail_log.h"

#include "platform/app_module.h"
#include "retail/barcode_frame_decoder.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

constexpr int kGuideWidth = 320;
constexpr int kGuideHeight = 210;
constexpr int kGuideLineWidth = 4;
constexpr int kTouchTarget = 48;
// A camera that starts but sends no picture within this time is reported instead of leaving
// the page black.
constexpr int kFirstFrameWaitMs = 8000;

QString noCameraMessage() {
    return QStringLiteral(
        "No se encontro una camara en este equipo. Conecta una camara o escribe el codigo en el "
        "buscador.");
}

QString cameraFailedMessage() {
    return QStringLiteral(
        "No se pudo usar la camara. Revisa que ningun otro programa la este usando y que el "
        "permiso de camara este activo.");
}

QString noPictureMessage() {
    return QStringLiteral(
        "La camara no entrega imagen. Revisa la conexion de la camara o escribe el codigo en el "
        "buscador.");
}

QString noCameraModuleMessage() {
    return QStringLiteral(
        "No se pudo cargar el modulo de camara de TarvoPOS. Reinstala el programa o escribe el "
        "codigo en el buscador.");
}

// One loader for the whole process, so the module is loaded at most once, however many pages open.
AppModule& cameraModule() {
    static AppModule module(QStringLiteral(TARVO_BARCODE_CAMERA_MODULE_IID),
                            QStringLiteral(TARVO_CAMERA_MODULE_FILE));
    return module;
}

QToolButton* topBarButton(const QString& objectName, const QString& iconName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(ui::icon(iconName, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(kTouchTarget, kTouchTarget);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // A radius of half the 48-pixel button makes it round; the checked state tints the torch when
    // it is on.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 24px; background: transparent; }"
                       "QToolButton:pressed { background: rgba(255, 255, 255, 40); }"
                       "QToolButton:checked { background: rgba(255, 199, 44, 90); }"));
    return button;
}

}  // namespace

namespace detail {

// The camera picture, cropped to cover the widget, with the guide frame on top; or, when there
// is a problem, the message in its place.
class CameraView : public QWidget {
public:
    explicit CameraView(QWidget* parent) : QWidget(parent), _message(new QLabel(this)) {
        setObjectName(QStringLiteral("scannerCameraView"));
        // The paint event fills every pixel black first, so Qt need not clear the background.
        setAttribute(Qt::WA_OpaquePaintEvent);
        _message->setObjectName(QStringLiteral("scannerMessage"));
        _message->setWordWrap(true);
        _message->setAlignment(Qt::AlignCenter);
        _message->setTextFormat(Qt::PlainText);
        _message->setFont(ui::appFont(18, QFont::Medium));
        _message->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        _message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(48, 32, 48, 32);
        layout->addStretch(1);
        layout->addWidget(_message);
        layout->addStretch(1);
    }

    void setFrame(const QImage& frame) {
        _frame = frame;
        update();
    }

    void setStatus(const QString& text, bool problem) {
        _message->setText(text);
        _problem = problem;
        // An empty text hides the label, which leaves the picture and guide unobstructed.
        _message->setVisible(!text.isEmpty());
        update();
    }

    // Only a problem counts: "Iniciando camara..." is shown but yields an empty string here.
    QString problem() const { return _problem ? _message->text() : QString(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        // With a problem, only black and the message are shown, with no picture and no guide.
        if (_problem) return;
        if (!_frame.isNull()) {
            // Cover: scale so the picture fills the view, then centre and crop what overflows.
            const QSizeF scaled =
                QSizeF(_frame.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                                scaled.width(), scaled.height());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, _frame);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(ui::color(ui::colors::brandYellow), kGuideLineWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The guide has a fixed size and sits in the view's centre, whatever the frame's size.
        const QRectF guide((width() - kGuideWidth) / 2.0, (height() - kGuideHeight) / 2.0,
                           kGuideWidth, kGuideHeight);
        painter.drawRoundedRect(guide, 12, 12);
    }

private:
    QImage _frame;
    QLabel* _message;
    bool _problem = false;
};

}  // namespace detail

BarcodeScannerPage::BarcodeScannerPage(QWidget* parent, FrameSource source)
    : QWidget(parent),
      _source(source),
      _decoder(new BarcodeFrameDecoder(this)),
      _view(new detail::CameraView(this)),
      _back(topBarButton(QStringLiteral("scannerBack"), QStringLiteral("arrow_back"), this)),
      _torch(topBarButton(QStringLiteral("scannerTorch"), QStringLiteral("flashlight"), this)),
      _firstFrameTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("barcodeScannerPage"));
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);
    setFocusPolicy(Qt::StrongFocus);

    _back->setToolTip(QStringLiteral("Volver"));
    connect(_back, &QToolButton::clicked, this, &BarcodeScannerPage::goBack);
    _torch->setToolTip(QStringLiteral("Linterna"));
    _torch->setCheckable(true);
    _torch->hide();  // shown only when the camera has a light
    connect(_torch, &QToolButton::toggled, this, &BarcodeScannerPage::toggleTorch);

    auto* title = new QLabel(QStringLiteral("Escanear codigo"), this);
    title->setFont(ui::appFont(20, QFont::Medium));
    title->setStyleSheet(QStringLiteral("color: white;"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(8);
    bar->addWidget(_back);
    bar->addWidget(title, 1);
    bar->addWidget(_torch);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(_view, 1);

    connect(_decoder, &BarcodeFrameDecoder::detected, this, &BarcodeScannerPage::handleDetect);

    _firstFrameTimer->setSingleShot(true);
    _firstFrameTimer->setInterval(kFirstFrameWaitMs);
    connect(_firstFrameTimer, &QTimer::timeout, this, [this] {
        // A picture that arrived, or a finished page, makes the timeout a no-op.
        if (!_sawFrame && !_returned) showProblem(noPictureMessage());
    });

    // An external source shows nothing until frames are fed.
    if (_source == FrameSource::camera) {
        _view->setStatus(QStringLiteral("Iniciando camara..."), false);
    } else {
        _view->setStatus(QString(), false);
    }
}

BarcodeScannerPage::~BarcodeScannerPage() {
    // Deletes the camera in the body, while the page it reports to is still whole.
    releaseCamera();
}

QString BarcodeScannerPage::problemMessage() const {
    return _view->problem();
}

bool BarcodeScannerPage::torchAvailable() const {
    return _camera && _camera->torchAvailable();
}

void BarcodeScannerPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // `_started` makes only the first show open the camera; hiding and showing again does not
    // reopen it.
    if (!_started && _source == FrameSource::camera) {
        _started = true;
        // After the first paint, so the page is on screen before the camera is opened.
        QTimer::singleShot(0, this, &BarcodeScannerPage::startCamera);
    }
}

void BarcodeScannerPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        goBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BarcodeScannerPage::startCamera() {
    // The user may have gone back before this queued call ran.
    if (_returned) return;
    // The first opening loads the module (Qt Multimedia and the media stack under it), while
    // "Iniciando camara..." is on screen.
    auto* module = cameraModule().instance<BarcodeCameraModule>();
    if (module == nullptr) {
        qCWarning(lcRetail).noquote()
            << "camera module not usable:" << cameraModule().errorString();
        showProblem(noCameraModuleMessage());
        return;
    }
    // The page itself is the listener, and cameraFailed may already run inside this call, before
    // `_camera` is set.
    _camera = module->openCamera(*this);
    if (!_camera) {
        showProblem(noCameraMessage());
        return;
    }
    // Refused at once: the message is already shown.
    if (!problemMessage().isEmpty()) {
        releaseCamera();
        return;
    }
    // The no-picture wait starts only once a camera is actually open.
    _firstFrameTimer->start();
    updateTorchButton();
}

void BarcodeScannerPage::releaseCamera() {
    _firstFrameTimer->stop();
    // Deleting the camera turns the torch off and frees the device.
    _camera.reset();
    _torch->hide();
}

void BarcodeScannerPage::showProblem(const QString& message) {
    _view->setStatus(message, true);
    // With a problem on screen the torch makes no sense, even if the camera has one.
    _torch->hide();
}

void BarcodeScannerPage::cameraFrame(const QImage& frame) {
    takeFrame(frame);
}

void BarcodeScannerPage::cameraFailed() {
    showProblem(cameraFailedMessage());
    // Stops the no-picture timeout, which would otherwise replace the failure text.
    _firstFrameTimer->stop();
    // Not from inside the camera's own report: released once it has returned.
    QTimer::singleShot(0, this, [this] {
        if (_camera) releaseCamera();
    });
}

void BarcodeScannerPage::cameraStateChanged() {
    updateTorchButton();
}

void BarcodeScannerPage::takeFrame(const QImage& image) {
    // After `finish`, late frames are neither drawn nor read.
    if (_returned || image.isNull()) return;
    if (!_sawFrame) {
        _sawFrame = true;
        _firstFrameTimer->stop();
        // A slow camera may start after the no-picture message: its picture replaces it.
        const QString problem = problemMessage();
        // Only an empty status or the no-picture text is cleared; a failure message stays, so a
        // stray frame after a failure does not hide it.
        if (problem.isEmpty() || problem == noPictureMessage()) {
            _view->setStatus(QString(), false);
            updateTorchButton();
        }
    }
    _view->setFrame(image);
    // If the decoder is still busy, this frame replaces the one waiting there.
    _decoder->submit(image);
}

void BarcodeScannerPage::handleDetect(const QStringList& codes) {
    // Reports already queued by the decoder can still arrive after the page finished.
    if (_returned) return;
    for (const QString& code : codes) {
        const QString trimmed = code.trimmed();
        // A code of only whitespace is skipped and the next one in the same capture is tried.
        if (trimmed.isEmpty()) continue;
        finish(trimmed);
        return;
    }
}

void BarcodeScannerPage::goBack() {
    finish(QString());
}

void BarcodeScannerPage::finish(const QString& code) {
    // Back and a detection arriving together still emit only one `finished`.
    if (_returned) return;
    _returned = true;
    // The camera is released before the signal, since the receiver may delete the page in its
    // slot.
    releaseCamera();
    emit finished(code);
}

void BarcodeScannerPage::toggleTorch(bool on) {
    if (_camera) _camera->setTorch(on);
}

void BarcodeScannerPage::updateTorchButton() {
    // Shown only when the camera has a light and no problem is on screen.
    _torch->setVisible(torchAvailable() && problemMessage().isEmpty());
}

}  // namespace tarvo
