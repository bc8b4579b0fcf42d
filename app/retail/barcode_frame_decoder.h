#pragma once

// Reads barcodes from camera frames on a worker thread, so the page that shows the camera never
// waits for the reader. Only the latest frame counts: a frame handed in while the worker is still
// busy replaces the one waiting, and the replaced one is dropped unread. Codes come back through
// `detected`, on the thread that owns the decoder.

#include <QImage>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvo {

class BarcodeFrameDecoder : public QObject {
    Q_OBJECT

public:
    explicit BarcodeFrameDecoder(QObject* parent = nullptr);
    // Stops the worker after the frame it is reading; nothing is reported after this.
    ~BarcodeFrameDecoder() override;

    // Queues the frame for reading, replacing any frame still waiting.
    void submit(QImage frame);

    // The text of every code found in the image, in the reader's order (synchronous).
    static QStringList decode(const QImage& image);

    // No frame waiting and none being read (a test waits for this before counting reports).
    bool isIdle() const;
    int framesRead() const { return _framesRead.load(); }
    int framesDropped() const { return _framesDropped.load(); }

signals:
    // The codes found in one frame; frames without a code are not reported.
    void detected(const QStringList& codes);

private:
    void run();

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::optional<QImage> _pending;
    bool _busy = false;
    bool _stopping = false;
    std::atomic<int> _framesRead{0};
    std::atomic<int> _framesDropped{0};
    std::thread _worker;
};

}  // namespace tarvo
