/*
 * Reads barcodes from images, either synchronously through `decode` or on one worker thread fed by
 * `submit`. `submit` and the worker share `_pending`, `_busy` and `_stopping` under `_mutex`, with
 * `_wake` waking the worker. Each round, the worker takes the waiting frame, reads it with the
 * lock released, and queues any codes back to the owner's thread. The destructor sets `_stopping`
 * and joins the worker, so the worker exits before any member is destroyed.
 */
#include "retail/barcode_frame_decoder.h"

// Codes as UTF-8 text (the reader's newer form of Result::text).
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QMetaObject>

namespace tarvo {

namespace {

// The symbols found on products and shelf labels, plus the 2D codes some suppliers print.
ZXing::DecodeHints readerHints() {
    using ZXing::BarcodeFormat;
    ZXing::DecodeHints hints;
    hints.setFormats(BarcodeFormat::EAN13 | BarcodeFormat::EAN8 | BarcodeFormat::UPCA |
                     BarcodeFormat::UPCE | BarcodeFormat::Code128 | BarcodeFormat::Code39 |
                     BarcodeFormat::Code93 | BarcodeFormat::ITF | BarcodeFormat::Codabar |
                     BarcodeFormat::QRCode | BarcodeFormat::DataMatrix);
    // Looking harder and trying turned images costs time per frame; the worker thread absorbs that
    // cost.
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    return hints;
}

}  // namespace

BarcodeFrameDecoder::BarcodeFrameDecoder(QObject* parent) : QObject(parent) {
    // The thread starts at once and sleeps in `run` until a frame or a stop arrives.
    _worker = std::thread([this] { run(); });
}

BarcodeFrameDecoder::~BarcodeFrameDecoder() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        // A frame still waiting is discarded, so the worker finishes at most the one it is
        // reading.
        _pending.reset();
    }
    _wake.notify_all();
    // Blocks until the frame being read is done; only then may the members go.
    _worker.join();
}

void BarcodeFrameDecoder::submit(QImage frame) {
    if (frame.isNull()) return;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        // A waiting frame that was never read counts as dropped when this one replaces it.
        if (_pending) ++_framesDropped;
        _pending = std::move(frame);
    }
    _wake.notify_one();
}

bool BarcodeFrameDecoder::isIdle() const {
    std::lock_guard lock(_mutex);
    return !_pending && !_busy;
}

QStringList BarcodeFrameDecoder::decode(const QImage& image) {
    if (image.isNull()) return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The stride comes from bytesPerLine, because Qt pads each row and width alone would misread
    // the rows.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine()));
    // Built once, on the first call; later calls and both threads share it.
    static const ZXing::DecodeHints hints = readerHints();
    QStringList codes;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid()) codes.append(QString::fromStdString(result.text()));
    }
    return codes;
}

void BarcodeFrameDecoder::run() {
    for (;;) {
        QImage frame;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || _pending.has_value(); });
            // Stop is checked before the frame, so a stop that arrives together with a frame wins.
            if (_stopping) return;
            frame = std::move(*_pending);
            _pending.reset();
            _busy = true;
        }
        // Read with the lock released, so `submit` never waits for the reader.
        const QStringList codes = decode(frame);
        ++_framesRead;
        if (!codes.isEmpty()) {
            // Queued to the owner's thread; dropped by Qt if the decoder is gone by then.
            QMetaObject::invokeMethod(
                this, [this, codes] { emit detected(codes); }, Qt::QueuedConnection);
        }
        // `_busy` clears only after the report is queued, so `isIdle` stays false until then.
        std::lock_guard lock(_mutex);
        _busy = false;
    }
}

}  // namespace tarvo
