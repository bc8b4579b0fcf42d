/*
 * Supplies a table's order lines to a list view and paints each one as a rounded card: name,
 * prices and notes on the left, and decrease, quantity, increase and remove controls on the right.
 * RestaurantOrderLinesModel holds the TableOrderItem values and tells views whether only values
 * changed or the set of lines changed. RestaurantOrderLineDelegate reads lines through itemAt and
 * turns left-button releases on its controls into decreaseRequested, increaseRequested or
 * deleteRequested, each carrying a copy of the line. controlRect is the single source of control
 * geometry for painting and hit testing, so what is drawn is exactly what can be tapped.
 */
#include "restaurant/restaurant_order_lines_model.h"

#include "core/value_helpers.h"
#include "ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tarvo {

namespace {

// Lines sit 8 points apart; the gap belongs to the bottom of each row.
constexpr int kGap = 8;
// Inner horizontal padding of a card: text starts this far from the left and the controls end this
// far from the right.
constexpr int kPadding = 12;
// A QRgb with the alpha in the high byte: a translucent black for the card border.
constexpr QRgb kBorder = 0x24000000;

// Compares ids only and in order; equal ids mean the rows are the same lines, even if their values
// differ.
bool sameLines(const std::vector<TableOrderItem>& a, const std::vector<TableOrderItem>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id) return false;
    }
    return true;
}

// Notes made only of whitespace count as none, for both the extra text line and the taller row.
bool hasNotes(const TableOrderItem& item) {
    return item.notes && !item.notes->trimmed().isEmpty();
}

void drawGlyph(QPainter* painter, const QRectF& box, RestaurantOrderLineDelegate::Control control) {
    // Minus, plus and a cross drawn as strokes: crisp at any scale without icon files.
    const QPointF c = box.center();
    // Each stroke runs from 0.2 to 0.2 of the box width around the centre, e.g. a 44-pixel box
    // gives r 8.8 and strokes 17.6 long.
    const qreal r = box.width() * 0.2;
    painter->setPen(QPen(ui::color(ui::colors::onSurface), 2.2, Qt::SolidLine, Qt::RoundCap));
    switch (control) {
        case RestaurantOrderLineDelegate::Control::decrease:
            painter->drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
            break;
        case RestaurantOrderLineDelegate::Control::increase:
            painter->drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
            painter->drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
            break;
        case RestaurantOrderLineDelegate::Control::remove:
            painter->setPen(
                QPen(ui::color(ui::colors::brandRed), 2.2, Qt::SolidLine, Qt::RoundCap));
            painter->drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
            painter->drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
            break;
        default:
            break;
    }
}

}  // namespace

void RestaurantOrderLinesModel::setItems(const std::vector<TableOrderItem>& items) {
    if (sameLines(items, _items)) {
        // Identical lines: no signal at all.
        if (items == _items) return;
        _items = items;
        // Same ids with changed values: dataChanged over all rows repaints them without a reset,
        // so views keep their selection and scroll position.
        if (!_items.empty()) emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    // Lines added, removed or reordered: a full reset.
    beginResetModel();
    _items = items;
    endResetModel();
}

int RestaurantOrderLinesModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(_items.size());
}

QVariant RestaurantOrderLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TableOrderItem& item = _items[index.row()];
    if (role == Qt::DisplayRole) return item.name();
    // Name plus the displayed quantity, e.g. for screen readers.
    if (role == Qt::AccessibleTextRole)
        return item.name() + QLatin1Char(' ') + item.quantityDisplay;
    return {};
}

RestaurantOrderLineDelegate::RestaurantOrderLineDelegate(bool compact, QObject* parent)
    : QStyledItemDelegate(parent), _compact(compact) {}

// Controls are laid out right to left, each 6 pixels from the next. Full layout, card right edge
// R: remove spans R-55..R-12, increase R-104..R-61, quantity R-179..R-110, decrease R-228..R-185.
QRect RestaurantOrderLineDelegate::controlRect(const QRect& lineRect, Control control) const {
    const int button = _compact ? 38 : 44;
    const int boxWidth = _compact ? 58 : 70;
    const int boxHeight = _compact ? 38 : 44;
    const int spacing = 6;
    // The bottom gap is not part of the card, so the controls centre on the card and not on the
    // whole row.
    const QRect card = lineRect.adjusted(0, 0, 0, -kGap);
    const int centreY = card.center().y();
    int right = card.right() - kPadding;
    // The +1 is there because QRect::right() is left + width - 1, so the box ends exactly at
    // right.
    const QRect remove(right - button + 1, centreY - button / 2, button, button);
    right = remove.left() - spacing;
    const QRect increase(right - button + 1, centreY - button / 2, button, button);
    right = increase.left() - spacing;
    const QRect quantity(right - boxWidth + 1, centreY - boxHeight / 2, boxWidth, boxHeight);
    right = quantity.left() - spacing;
    const QRect decrease(right - button + 1, centreY - button / 2, button, button);
    switch (control) {
        case Control::decrease:
            return decrease;
        case Control::quantity:
            return quantity;
        case Control::increase:
            return increase;
        case Control::remove:
            return remove;
        case Control::none:
            break;
    }
    return {};
}

RestaurantOrderLineDelegate::Control RestaurantOrderLineDelegate::controlAt(
    const QRect& lineRect, const QPoint& point) const {
    // The quantity box is not hit-tested; a tap on it gives none.
    for (Control control : {Control::decrease, Control::increase, Control::remove}) {
        if (controlRect(lineRect, control).contains(point)) return control;
    }
    return Control::none;
}

void RestaurantOrderLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    // Any other model paints nothing.
    const auto* model = qobject_cast<const RestaurantOrderLinesModel*>(index.model());
    if (!model) return;
    const TableOrderItem& item = model->itemAt(index.row());
    const QRect card = option.rect.adjusted(0, 0, 0, -kGap);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by half a pixel so the 1-pixel stroke falls on pixel centres and stays sharp.
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter->fillPath(shape, ui::color(ui::colors::surface));
    painter->setPen(QPen(QColor::fromRgba(kBorder), 1));
    painter->drawPath(shape);

    const QRect decrease = controlRect(option.rect, Control::decrease);
    // Text stops 10 pixels before the decrease button, e.g. at R-238 in the full layout.
    const int textRight = decrease.left() - 10;
    const int textLeft = card.left() + kPadding;
    // At least 10 pixels wide, even when the controls leave no room.
    const int textWidth = qMax(10, textRight - textLeft);

    const QFont nameFont = ui::appFont(_compact ? 14 : 15, QFont::Bold);
    const QFont detailFont = ui::appFont(_compact ? 12 : 13);
    const QFont notesFont = ui::appFont(12, QFont::Normal);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics detailMetrics(detailFont);
    const QFontMetrics notesMetrics(notesFont);
    const bool notes = hasNotes(item);
    const int textHeight =
        nameMetrics.height() + 2 + detailMetrics.height() + (notes ? 2 + notesMetrics.height() : 0);
    // The two or three text lines are centred as one block inside the card.
    int y = card.top() + (card.height() - textHeight) / 2;

    painter->setFont(nameFont);
    painter->setPen(ui::color(ui::colors::onSurface));
    painter->drawText(QRect(textLeft, y, textWidth, nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(item.name(), Qt::ElideRight, textWidth));
    y += nameMetrics.height() + 2;
    painter->setFont(detailFont);
    painter->setPen(ui::color(ui::colors::onSurfaceMuted));
    // Unit price, then the line total.
    const QString detail =
        formatClp(item.unitPrice) + QStringLiteral(" · ") + formatClp(item.lineTotal);
    painter->drawText(QRect(textLeft, y, textWidth, detailMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(detail, Qt::ElideRight, textWidth));
    // Notes take a third line in the muted colour, trimmed and elided like the others.
    if (notes) {
        y += detailMetrics.height() + 2;
        painter->setFont(notesFont);
        painter->drawText(
            QRect(textLeft, y, textWidth, notesMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            notesMetrics.elidedText(item.notes->trimmed(), Qt::ElideRight, textWidth));
    }

    // The square outlined buttons and the bordered quantity box.
    painter->setPen(QPen(QColor::fromRgba(0x40000000), 1));
    painter->setBrush(Qt::NoBrush);
    for (Control control : {Control::decrease, Control::increase, Control::remove}) {
        // Same half-pixel inset as the card, for sharp 1-pixel outlines.
        const QRectF box = QRectF(controlRect(option.rect, control)).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(QColor::fromRgba(0x40000000), 1));
        painter->drawRoundedRect(box, 8, 8);
        drawGlyph(painter, box, control);
    }
    // The quantity box gets no glyph; it shows quantityDisplay centred instead.
    const QRectF quantity =
        QRectF(controlRect(option.rect, Control::quantity)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(QColor::fromRgba(0x40000000), 1));
    painter->drawRoundedRect(quantity, 8, 8);
    painter->setFont(ui::appFont(_compact ? 14 : 16, QFont::Bold));
    painter->setPen(ui::color(ui::colors::onSurface));
    painter->drawText(quantity, Qt::AlignCenter, item.quantityDisplay);
    // Restores the pen, brush, font and render hints changed above for the view's next row.
    painter->restore();
}

QSize RestaurantOrderLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    const auto* model = qobject_cast<const RestaurantOrderLinesModel*>(index.model());
    const bool notes = model && hasNotes(model->itemAt(index.row()));
    const int base = _compact ? 58 : 68;
    // Example: full layout with notes gives 68 + 16 + 8 = 92; compact without notes gives 58 + 8 =
    // 66.
    return {option.rect.width(), base + (notes ? 16 : 0) + kGap};
}

bool RestaurantOrderLineDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                              const QStyleOptionViewItem& option,
                                              const QModelIndex& index) {
    // Only a release counts as a tap; press, move and other events go to the base class.
    if (event->type() != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const auto* lines = qobject_cast<const RestaurantOrderLinesModel*>(model);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A release of another button, or a release over another model, is left unconsumed.
    if (!lines || mouse->button() != Qt::LeftButton) return false;
    // A copy: the handlers may replace the model's lines.
    const TableOrderItem item = lines->itemAt(index.row());
    // Hit testing uses option.rect, the same rectangle paint uses, so taps match the drawn boxes.
    switch (controlAt(option.rect, mouse->position().toPoint())) {
        case Control::decrease:
            emit decreaseRequested(item);
            return true;
        case Control::increase:
            emit increaseRequested(item);
            return true;
        case Control::remove:
            emit deleteRequested(item);
            return true;
        default:
            // A release outside the three controls is not consumed, so the view handles it as
            // usual.
            return false;
    }
}

}  // namespace tarvo
