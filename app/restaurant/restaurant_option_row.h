#pragma once

// A row of touch option buttons of the checkout panels: n buttons of equal width in one row when
// the width holds n buttons of the minimum width (with the gaps), else a wrapping flow of buttons
// exactly the minimum width. The chosen button is filled brand yellow with near-black bold text
// (and a check icon where the row shows one); the others are outlined or tonal. The row asks for
// the height its buttons take at its width (height for width), and every button is exactly as
// high as the row says, so wrapped lines never overlap what follows.

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QPushButton;

namespace tarvo {

class RestaurantOptionRow : public QWidget {
    Q_OBJECT

public:
    enum class Unselected { outlined, tonal };

    RestaurantOptionRow(const QString& objectName, int minimumWidth, int gap, int buttonHeight,
                        Unselected unselected, bool checkMark, bool compactPadding,
                        QWidget* parent = nullptr);

    // (value, label) pairs; buttons are rebuilt only when the options change.
    void setOptions(const std::vector<std::pair<QString, QString>>& options);
    void setSelected(const QString& value);
    void setMetrics(int minimumWidth, int gap, int buttonHeight);
    QPushButton* buttonFor(const QString& value) const;
    // Labels that do not fit one line take up to this many lines before they are cut (1 or 2).
    void setLabelLines(int lines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void chosen(const QString& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Geometry of every button for the given width; the height used is returned.
    int place(int width, bool apply) const;
    void restyle();
    void elideTexts();

    int _minimumWidth;
    int _gap;
    int _buttonHeight;
    Unselected _unselected;
    bool _checkMark;
    bool _compactPadding;
    int _labelLines = 1;
    QString _selected;
    std::vector<std::pair<QString, QString>> _options;
    std::vector<QPushButton*> _buttons;
};

}  // namespace tarvo
