// The floor of the startup benchmark: the smallest Qt Widgets program that does what the host
// does up to its first page, a window shown maximised with one label in it. It writes
// "minimal: painted" to standard output once the label's first paint has reached the window,
// reported the same way as the app's startup trace.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {

class PaintReportingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (_reported) return;
        _reported = true;
        QTimer::singleShot(0, this, [] {
            std::printf("minimal: painted\n");
            std::fflush(stdout);
        });
    }

private:
    bool _reported = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("TarvoPOS"));
    window.resize(1280, 720);
    auto* label = new PaintReportingLabel(QStringLiteral("TarvoPOS"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.showMaximized();
    return application.exec();
}
