#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <optional>

namespace tarvo::detail {

// One choice of the checkout: 56 high, an icon and a one-line label. The selected one has a
// brand-red border two wide, a light red tint and red icon and label.
class CheckoutChoiceTile : public QAbstractButton {
    Q_OBJECT

public:
    CheckoutChoiceTile(const QString& label, const QString& iconName, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _iconName;
    bool _selected = false;
};

// Tiles of one kind of choice that flow left to right and wrap, 8 apart both ways. Columns: the
// given count, or by width W: min(items, 4) from 520, min(items, 2) from 360, else 1.
class CheckoutChoiceGrid : public QWidget {
    Q_OBJECT

public:
    struct Item {
        QString objectName;
        QString label;
        QString iconName;
    };

    explicit CheckoutChoiceGrid(QList<Item> items, std::optional<int> columns = std::nullopt,
                                QWidget* parent = nullptr);

    void setSelected(int index);
    int selected() const { return _selected; }
    int columnsFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void chosen(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTiles();

    QList<CheckoutChoiceTile*> _tiles;
    std::optional<int> _columns;
    int _selected = -1;
};

}  // namespace tarvo::detail
