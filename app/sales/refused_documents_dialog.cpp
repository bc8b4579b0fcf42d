/*
 * Shows the refused documents in a modal sheet: a list painted by RefusedRowDelegate over
 * RefusedDocumentsModel, a scrolling box with the chosen document's full reason, a reason input,
 * and the retry and set-aside buttons. The dialog owns a RefusedDocumentsState. Button presses go
 * to the state, the state emits changed, and render pulls the state into the model, the list's
 * selection, the texts and which controls are enabled. The choice flows both ways, so render
 * blocks the selection model's signals while it restores the state's choice.
 */
#include "sales/refused_documents_dialog.h"

#include "sales/refused_documents_state.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tarvo {

namespace {

constexpr int kPadding = 16;
constexpr int kButtonHeight = 48;
// kSelected fills the chosen row; kDivider is a faint translucent black line between rows.
const QColor kSelected(0xFF, 0xF5, 0xD9);
const QColor kDivider(0, 0, 0, 28);

// One refused document: the title and the total, when it was made with its receipt number, and
// the server's reason (or, once set aside, the cashier's). An open one carries a red mark.
class RefusedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every row is kRowHeight tall and as wide as the view, which is what lets the list use
    // uniform item sizes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), RefusedDocumentsDialog::kRowHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QRect row = option.rect;
        // An empty set-aside text means the document is still open, so a 4-pixel red mark runs
        // down its left edge, inset 8 pixels at the top and bottom.
        const bool chosen = option.state.testFlag(QStyle::State_Selected);
        painter->fillRect(row, chosen ? kSelected : ui::color(ui::colors::surface));
        const QString setAside = index.data(RefusedDocumentsModel::SetAsideRole).toString();
        if (setAside.isEmpty()) {
            painter->fillRect(QRect(row.left(), row.top() + 8, 4, row.height() - 16),
                              ui::color(ui::colors::brandRed));
        }

        const QFont strong = ui::appFont(15, QFont::Bold);
        const QFont small = ui::appFont(13);
        const QFontMetrics strongMetrics(strong);
        const QFontMetrics smallMetrics(small);
        const int left = row.left() + kPadding;
        const int width = row.width() - 2 * kPadding;
        // Three lines are stacked from 10 pixels below the row's top: title and total, then the
        // made text, then the reason.
        int y = row.top() + 10;

        const QString total = index.data(RefusedDocumentsModel::TotalRole).toString();
        // The total is measured first and drawn right-aligned, so it is never cut off. The title
        // gets what is left and is elided.
        const int totalWidth = strongMetrics.horizontalAdvance(total);
        painter->setFont(strong);
        painter->setPen(ui::color(ui::colors::onSurface));
        painter->drawText(QRect(left + width - totalWidth, y, totalWidth, strongMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, total);
        // For a 600-wide row, width is 568. A total 80 pixels wide leaves 568 - 80 - 12 = 476
        // pixels for the title.
        const int titleWidth = width - totalWidth - 12;
        painter->drawText(QRect(left, y, titleWidth, strongMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          strongMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                   Qt::ElideRight, titleWidth));
        y += strongMetrics.height() + 2;

        painter->setFont(small);
        painter->setPen(ui::color(ui::colors::onSurfaceMuted));
        painter->drawText(
            QRect(left, y, width, smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            smallMetrics.elidedText(index.data(RefusedDocumentsModel::MadeRole).toString(),
                                    Qt::ElideRight, width));
        y += smallMetrics.height() + 2;

        // An open document shows the server's reason in the error colour; a set-aside one shows
        // the cashier's text, muted. simplified() folds line breaks so the text stays on one line.
        const QString last = setAside.isEmpty()
                                 ? index.data(RefusedDocumentsModel::ReasonRole).toString()
                                 : setAside;
        painter->setPen(setAside.isEmpty() ? ui::color(ui::colors::errorText)
                                           : ui::color(ui::colors::onSurfaceMuted));
        painter->drawText(QRect(left, y, width, smallMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(last.simplified(), Qt::ElideRight, width));

        // Every row but the last gets a divider, so the list's own border closes the bottom.
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->setPen(QPen(kDivider, 1));
            painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
        }
        // Undoes the fonts and pens set above, pairing with the save at the top of paint.
        painter->restore();
    }
};

// Builds an action button. A filled button keeps the default look; any other kind is set through
// setButtonKind. With autoDefault off, focus never makes a button the dialog's default. Enter in
// the reason field is wired to Apartar separately.
QPushButton* button(const QString& text, const QString& name, ui::ButtonKind kind,
                    QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setObjectName(name);
    made->setMinimumHeight(kButtonHeight);
    made->setAutoDefault(false);
    if (kind != ui::ButtonKind::filled) ui::setButtonKind(made, kind);
    return made;
}

}  // namespace

// Members are built in declaration order. The model reads the state's list as it is made, so
// _state comes before _model.
RefusedDocumentsDialog::RefusedDocumentsDialog(Till& till, QWidget* parent)
    : ui::SheetDialog(parent),
      _state(new RefusedDocumentsState(till, this)),
      _model(new RefusedDocumentsModel(*_state, this)),
      _pages(new QStackedWidget(this)),
      _list(new QListView(this)),
      _detail(new QLabel(this)),
      _reason(new QLineEdit(this)),
      _message(new QLabel(this)),
      _retry(button(QStringLiteral("Reintentar envio"), QStringLiteral("retryRefusedButton"),
                    ui::ButtonKind::filled, this)),
      _setAside(button(QStringLiteral("Apartar"), QStringLiteral("setAsideRefusedButton"),
                       ui::ButtonKind::outlined, this)) {
    setObjectName(QStringLiteral("refusedDocumentsDialog"));
    setWindowTitle(QStringLiteral("Documentos rechazados"));
    setModal(true);

    auto* title = new QLabel(QStringLiteral("Documentos rechazados"), this);
    title->setFont(ui::appFont(22, QFont::Bold));
    auto* intro = new QLabel(
        QStringLiteral("El servidor no registro estos documentos y no se vuelven a enviar "
                       "solos. Reintenta el envio cuando el problema este resuelto, o apartalo "
                       "con un motivo."),
        this);
    intro->setWordWrap(true);
    intro->setFont(ui::appFont(14));

    _list->setObjectName(QStringLiteral("refusedDocumentsList"));
    _list->setModel(_model);
    _list->setItemDelegate(new RefusedRowDelegate(_list));
    _list->setUniformItemSizes(true);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setStyleSheet(QStringLiteral(
        "QListView { background: white; border: 1px solid rgba(0,0,0,28); border-radius: 8px; }"));
    auto* empty = new QLabel(QStringLiteral("No hay documentos rechazados."), this);
    empty->setObjectName(QStringLiteral("refusedDocumentsEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(ui::appFont(16, QFont::Medium));
    empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    _pages->addWidget(_list);
    _pages->addWidget(empty);
    // Page 0 is the list and page 1 is the empty label. The fixed size fits three rows plus 40
    // pixels, so the dialog keeps its size when the list empties.
    _pages->setFixedSize(600, 3 * kRowHeight + 40);

    // The full reason of the chosen document, in a box of its own height (a long reason
    // scrolls), so nothing below moves when another row is chosen.
    _detail->setObjectName(QStringLiteral("refusedReasonDetail"));
    _detail->setWordWrap(true);
    _detail->setTextFormat(Qt::PlainText);
    _detail->setFont(ui::appFont(14));
    _detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _detail->setContentsMargins(0, 0, 8, 0);
    auto* detailBox = new QScrollArea(this);
    detailBox->setObjectName(QStringLiteral("refusedReasonBox"));
    detailBox->setWidget(_detail);
    detailBox->setWidgetResizable(true);
    detailBox->setFrameShape(QFrame::NoFrame);
    detailBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The reason box has a fixed height, so choosing a document with a long reason scrolls inside
    // the box instead of pushing the controls down.
    detailBox->setFixedSize(600, 64);

    _reason->setObjectName(QStringLiteral("setAsideReasonInput"));
    _reason->setPlaceholderText(QStringLiteral("Motivo para apartar (obligatorio)"));
    _reason->setMinimumHeight(kButtonHeight);
    _reason->setMaxLength(500);
    _reason->setFont(ui::appFont(15));

    _message->setObjectName(QStringLiteral("refusedMessage"));
    _message->setWordWrap(true);
    _message->setTextFormat(Qt::PlainText);
    _message->setFont(ui::appFont(14, QFont::Medium));
    _message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines is held even when there is no message, so a message appearing or going
    // away never shifts the buttons.
    _message->setFixedSize(600, 2 * QFontMetrics(_message->font()).lineSpacing() + 4);

    auto* close = button(QStringLiteral("Cerrar"), QStringLiteral("refusedCloseButton"),
                         ui::ButtonKind::text, this);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(_retry);
    actions->addWidget(_setAside);
    actions->addStretch(1);
    actions->addWidget(close);

    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(intro);
    layout->addWidget(_pages);
    layout->addWidget(detailBox);
    layout->addWidget(_reason);
    layout->addWidget(_message);
    layout->addLayout(actions);
    // 600 pixels wide like the list, the reason box and the message, so the intro wraps to the
    // same column.
    intro->setFixedWidth(600);

    // The row the cashier chose (not the current one the view sets on focus by itself).
    connect(_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Selection is single, so there is at most one index. The list is empty when the cashier
        // clears the choice.
        const QModelIndexList chosen = _list->selectionModel()->selectedIndexes();
        if (chosen.isEmpty()) {
            _state->select(std::nullopt);
        } else {
            // The queue's id is passed instead of the row, because a model reset can change which
            // row a document is on.
            _state->select(chosen.front().data(RefusedDocumentsModel::IdRole).toLongLong());
        }
    });
    connect(_retry, &QPushButton::clicked, this, [this] { _state->retrySelected(); });
    connect(_setAside, &QPushButton::clicked, this, [this] {
        // The input is cleared only when the state reports success. On failure the typed reason
        // stays so it can be corrected.
        if (_state->setAsideSelected(_reason->text())) _reason->clear();
    });
    connect(_reason, &QLineEdit::returnPressed, _setAside, &QPushButton::click);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(_state, &RefusedDocumentsState::changed, this, &RefusedDocumentsDialog::render);
    // The first render fills everything in. The state has already read the list in its own
    // constructor.
    render();
}

void RefusedDocumentsDialog::render() {
    // refresh resets the model only when the list differs from the rows it holds.
    _model->refresh();
    _pages->setCurrentIndex(_model->rowCount() == 0 ? 1 : 0);

    // The list's choice follows the state's (a reset of the model drops the view's).
    const RefusedDocument* chosen = _state->selected();
    const int row = chosen != nullptr ? _model->rowOf(chosen->id) : -1;
    if (row >= 0 && !_list->selectionModel()->isSelected(_model->index(row))) {
        const QSignalBlocker quiet(_list->selectionModel());
        _list->setCurrentIndex(_model->index(row));
    } else if (row < 0 && _list->selectionModel()->hasSelection()) {
        const QSignalBlocker quiet(_list->selectionModel());
        _list->clearSelection();
        _list->setCurrentIndex(QModelIndex());
    }
    // With the selection model's signals blocked, the view is repainted explicitly so the chosen
    // colour is current.
    _list->viewport()->update();

    // With no rows the box stays blank; with rows but no choice it prompts the cashier to pick
    // one.
    if (chosen == nullptr) {
        _detail->setText(_model->rowCount() == 0
                             ? QString()
                             : QStringLiteral("Elige un documento para ver el motivo completo."));
    } else {
        // Gives, for example, "Cotizacion por $3.500. Motivo del servidor: ...". The total comes
        // from the model so it reads exactly as in the row. row is valid here because the chosen
        // document is in the list the model just took in.
        QString detail =
            refusedDocumentTitle(*chosen) + QStringLiteral(" por ") +
            _model->data(_model->index(row), RefusedDocumentsModel::TotalRole).toString() +
            QStringLiteral(". Motivo del servidor: ") + chosen->reason;
        if (chosen->isSetAside())
            detail += QStringLiteral("\n") + refusedDocumentSetAsideText(*chosen);
        _detail->setText(detail);
    }
    // Retry, set-aside and the reason input are all usable only while a document is chosen.
    _retry->setEnabled(chosen != nullptr);
    _setAside->setEnabled(chosen != nullptr);
    _reason->setEnabled(chosen != nullptr);

    const std::optional<QString>& message = _state->message();
    _message->setText(message.value_or(QString()));
    // The colour follows messageIsError. With no message the label is just empty.
    _message->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(ui::color(_state->messageIsError() ? ui::colors::errorText : ui::colors::success)
                     .name()));
}

}  // namespace tarvo
