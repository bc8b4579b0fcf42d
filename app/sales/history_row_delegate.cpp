/*
 * Paints each history row and turns taps and tooltips over its print button into a signal and a
 * tip. paint, editorEvent and helpEvent all find the button through printButtonRect, so the drawn
 * button and its hit area always match. The busy state comes from the model's PrintingRole: while
 * it is true, a spinner arc replaces the print icon and a release on the button emits nothing.
 */
#include "sales/history_row_delegate.h"

#include "sales/history_list_model.h"
#include "ui/icons.h"
#include "ui/progress_spinner.h"
#include "ui/theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace tarvo {

namespace {
constexpr int kPadding = 16;
constexpr int kBadge = 40;
constexpr int kIcon = 22;
const QColor kMutedBadge(0xBD, 0xBD, 0xBD);
const QColor kDivider(0, 0, 0, 28);
}  // namespace

HistoryRowDelegate::HistoryRowDelegate(QString iconName, QString printTip, QObject* parent)
    : QStyledItemDelegate(parent), _iconName(std::move(iconName)), _printTip(std::move(printTip)) {}

// Right-aligned and vertically centred. For a row at x 0, width 400 and height 72, right() is 399,
// so x = 399 - 16 + 4 - 48 = 339 and y = (72 - 48) / 2 = 12.
QRect HistoryRowDelegate::printButtonRect(const QRect& rowRect) {
    return QRect(rowRect.right() - kPadding + 4 - kButtonSize,
                 rowRect.top() + (rowRect.height() - kButtonSize) / 2, kButtonSize, kButtonSize);
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // A fixed height keeps every row the same size; the width follows the view.
    return QSize(option.rect.width(), kRowHeight);
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    painter->fillRect(row, ui::color(ui::colors::surface));
    // The pixmaps are rendered at the device pixel ratio; 1.0 is used when the painter has no
    // device.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // Badge.
    const bool muted = index.data(HistoryListModel::MutedRole).toBool();
    // A 40-pixel circle centred vertically, 16 pixels from the row's left edge.
    const QRect badge(row.left() + kPadding, row.top() + (row.height() - kBadge) / 2, kBadge,
                      kBadge);
    painter->setPen(Qt::NoPen);
    painter->setBrush(muted ? kMutedBadge : ui::color(ui::colors::brandYellow));
    painter->drawEllipse(badge);
    const QPixmap badgeIcon =
        ui::iconPixmap(_iconName, ui::color(ui::colors::onSurface), kIcon, dpr);
    painter->drawPixmap(badge.center().x() - kIcon / 2 + 1, badge.center().y() - kIcon / 2 + 1,
                        badgeIcon);

    // Print button (or the busy arc while its print runs).
    const QRect button = printButtonRect(row);
    const bool printing = index.data(HistoryListModel::PrintingRole).toBool();
    if (printing) {
        // Insetting the 48-pixel button by 14 on each side leaves a 20-pixel arc.
        const QRectF arc = QRectF(button).adjusted(14, 14, -14, -14);
        ui::ProgressSpinner::paintFrame(*painter, arc, 30, ui::color(ui::colors::brandRed), 2.5);
    } else {
        const QPixmap printIcon =
            ui::iconPixmap(QStringLiteral("print"), ui::color(ui::colors::onSurfaceMuted), 24, dpr);
        painter->drawPixmap(button.center().x() - 12 + 1, button.center().y() - 12 + 1, printIcon);
    }

    // Texts between the badge and the button.
    const int textLeft = badge.right() + kPadding;
    // The text runs from 16 pixels past the badge to 8 pixels before the button. With the numbers
    // above, textLeft is 55 + 16 = 71 and the width is 339 - 8 - 71 = 260.
    const int textWidth = button.left() - 8 - textLeft;
    const QFont titleFont = ui::appFont(15, QFont::Bold);
    const QFont subtitleFont = ui::appFont(13);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // Title, a 2-pixel gap and subtitle form one block that is centred vertically in the row.
    const int block = titleMetrics.height() + 2 + subtitleMetrics.height();
    int y = row.top() + (row.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(ui::color(ui::colors::onSurface));
    painter->drawText(
        QRect(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    y += titleMetrics.height() + 2;
    painter->setFont(subtitleFont);
    painter->setPen(ui::color(ui::colors::onSurfaceMuted));
    painter->drawText(
        QRect(textLeft, y, textWidth, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        subtitleMetrics.elidedText(index.data(HistoryListModel::SubtitleRole).toString(),
                                   Qt::ElideRight, textWidth));

    // Divider between rows.
    if (index.row() + 1 < index.model()->rowCount()) {
        // Drawn only under rows that have a row after them, so the last row has no divider.
        painter->setPen(QPen(kDivider, 1));
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    }
    painter->restore();
}

bool HistoryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    // A press and a release on the button are both consumed, so the view neither selects nor
    // activates the row. Only a release emits, and nothing is emitted while that row is printing.
    if (press || release) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            printButtonRect(option.rect).contains(mouse->position().toPoint())) {
            if (release && !index.data(HistoryListModel::PrintingRole).toBool()) {
                emit printRequested(index);
            }
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool HistoryRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only the button gets the print tip; elsewhere the base delegate shows the row's ToolTipRole,
    // which is the subtitle.
    if (event->type() == QEvent::ToolTip && printButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), _printTip, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace tarvo
