#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <functional>

class QFrame;

namespace tarvo::ui {

// A dialog drawn as a white card over the till's window. The dialog is a frameless window laid
// exactly over the window of its parent, so it can never be larger than the till's window and
// has no title bar with small buttons; behind the card the window shows dimmed. The card is
// centred and keeps a margin of 16 to the window's edges; what does not fit scrolls inside the
// card. A tap on the dimmed window closes the dialog like its close button, unless the dialog
// keeps the cashier in it (the register and invoice dialogs).
//
// Subclasses lay their content out on card(). Without a parent the dialog is the card alone.
class SheetDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWindowMargin = 16;

    explicit SheetDialog(QWidget* parent = nullptr);

    // The card the content goes in.
    QFrame* card() const { return _card; }

    // The card's size for a window of the given size; by default its layout's preferred size
    // within the maximum, and never more than the window less its margins.
    void setCardSizeRule(std::function<QSize(const QSize& window)> rule);
    void setCardMaximumSize(const QSize& size);
    // The card's width when the window has room for it (default: its layout's preferred width).
    void setCardPreferredWidth(int width);
    void setClosesOnOutsideTap(bool closes) { _closesOnOutsideTap = closes; }
    bool closesOnOutsideTap() const { return _closesOnOutsideTap; }

    // Sizes the card again once its content changed (a field shown or hidden).
    void fitCard();

    // Where the card goes in a window of this size.
    QRect cardGeometry(const QSize& window) const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Lays the dialog over the parent's window and takes a picture of it for the backdrop.
    void cover();
    void placeCard();

    QFrame* _card;
    std::function<QSize(const QSize&)> _sizeRule;
    QSize _maximum{720, QWIDGETSIZE_MAX};
    int _preferredWidth = 0;
    bool _closesOnOutsideTap = true;
    bool _pressedOutside = false;
    bool _covering = false;
    QPixmap _backdrop;
    QPointer<QWidget> _window;
};

}  // namespace tarvo::ui
