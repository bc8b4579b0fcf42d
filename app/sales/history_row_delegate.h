#pragma once

// Draws one row of a history list (HistoryListModel): a round badge with the document's icon,
// the title, the subtitle on one elided line, a print button at the end and a thin divider. The
// button is painted, not a widget, so a list of any length costs one delegate.

#include <QStyledItemDelegate>

namespace tarvo {

class HistoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 72;
    static constexpr int kButtonSize = 48;

    // iconName: the badge icon; printTip: the button's tooltip ("Reimprimir", "Imprimir").
    HistoryRowDelegate(QString iconName, QString printTip, QObject* parent = nullptr);

    // Where the print button of a row drawn in rowRect is (tests tap it there).
    static QRect printButtonRect(const QRect& rowRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void printRequested(const QModelIndex& index);

private:
    QString _iconName;
    QString _printTip;
};

}  // namespace tarvo
