/*
 * Builds the table-operation dialogs as cards on ui::SheetDialog and lets the tables screen await
 * their answers from coroutines. RestaurantTableChooserDialog lays out candidate tables in a
 * three-column scrolling grid and stores the tapped one. CancelTableDialog keeps the chosen
 * reason, custom text and stock action in fields that sync() pushes back into its widgets, and
 * submit() turns them into a CancelTableRequest. RestaurantTableWidgetDialogs opens each dialog
 * window-modal, awaits its end, and reads the result before the deferred delete runs. Each dialog
 * with a size rule lets its card's height follow its content and the window.
 */
#include "restaurant/restaurant_table_dialogs.h"

#include "restaurant/restaurant_option_row.h"
#include "ui/icons.h"
#include "ui/sheet_dialog.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include "ui/dialog_end.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

namespace tarvo {

namespace {

// Used by the cancel and over-stock dialogs: a push button at least 44 pixels tall with a pointing
// cursor and the given theme kind, owned by the given parent.
QPushButton* touchButton(const QString& text, const QString& objectName, ui::ButtonKind kind,
                         QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    ui::setButtonKind(button, kind);
    return button;
}

// The dialogs' close button: the close icon in a 44-point circle.
QToolButton* closeButton(const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(QStringLiteral("Cerrar"));
    button->setAccessibleName(QStringLiteral("Cerrar"));
    button->setIcon(ui::icon(QStringLiteral("close"), ui::color(ui::colors::onSurface)));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(44, 44);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 22px; background: transparent; }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 20); }"));
    return button;
}

// The chooser's table buttons keep 1.85 times their height as width.
class TableButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Opting into height-for-width lets the grid layout derive each button's height from its
    // column width; the chooser also sets the matching flag on each button's size policy.
    bool hasHeightForWidth() const override { return true; }
    // Width divided by 1.85, truncated, never below 56: a 156-wide button is 84 tall, and a
    // 90-wide one would be 48, so it is raised to 56. The chooser's card size rule repeats this
    // formula, so the two must change together.
    int heightForWidth(int width) const override {
        return std::max(56, static_cast<int>(width / 1.85));
    }
};

}  // namespace

RestaurantTableChooserDialog::RestaurantTableChooserDialog(std::vector<RestaurantTable> candidates,
                                                           const QString& title, QWidget* parent)
    : ui::SheetDialog(parent), _candidates(std::move(candidates)) {
    setObjectName(QStringLiteral("tableChooserDialog"));
    setWindowTitle(title);
    setCardMaximumSize(QSize(520, QWIDGETSIZE_MAX));
    setCardPreferredWidth(520);
    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(18, 12, 10, 18);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(title, card());
    heading->setObjectName(QStringLiteral("tableChooserTitle"));
    heading->setFont(ui::appFont(22, QFont::Bold));
    heading->setWordWrap(true);
    header->addWidget(heading, 1);
    QToolButton* close = closeButton(QStringLiteral("closeChooserButton"), card());
    header->addWidget(close, 0, Qt::AlignTop);
    // Closing chooses nothing: reject leaves _chosen empty.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    layout->addLayout(header);

    // With no candidates the dialog shows only a notice and returns early. No grid or card size
    // rule is installed, the bottom margin widens to 24 under the text, and closing leaves
    // chosen() empty.
    if (_candidates.empty()) {
        auto* none =
            new QLabel(QStringLiteral("No hay mesas disponibles para esta accion."), card());
        none->setObjectName(QStringLiteral("noCandidatesLabel"));
        none->setWordWrap(true);
        none->setFont(ui::appFont(15));
        layout->addWidget(none);
        layout->setContentsMargins(18, 12, 10, 24);
        return;
    }
    // Many tables scroll inside the card; the card never outgrows the window.
    auto* scroll = new QScrollArea(card());
    scroll->setObjectName(QStringLiteral("tableChooserScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizing the inner widget to the viewport, with the horizontal bar off, keeps the grid as
    // wide as the scroll area, so the height-for-width buttons share three equal columns.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* tables = new QWidget(scroll);
    tables->setObjectName(QStringLiteral("tableChooserTables"));
    auto* grid = new QGridLayout(tables);
    // The 8-pixel right margin keeps the buttons clear of the vertical scroll bar; the size rule
    // below subtracts it.
    grid->setContentsMargins(0, 0, 8, 0);
    grid->setSpacing(8);
    for (std::size_t i = 0; i < _candidates.size(); ++i) {
        const RestaurantTable& table = _candidates[i];
        // A zone that is empty or only spaces is shown as "Salon"; any other zone is shown as
        // stored, untrimmed.
        const QString zone = table.zone.trimmed().isEmpty() ? QStringLiteral("Salon") : table.zone;
        auto* button = new TableButton(table.name + QStringLiteral("\n") + zone, tables);
        // The object name carries the table id, e.g. chooseTable_12, so each button can be found
        // by its table.
        button->setObjectName(QStringLiteral("chooseTable_") + QString::number(table.id));
        button->setFont(ui::appFont(15, QFont::Bold));
        button->setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        button->setSizePolicy(policy);
        // The theme's side padding would leave a narrow button no room for the name.
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0 6px; }"));
        ui::setButtonKind(button, ui::ButtonKind::outlined);
        // i is captured by value, so each button chooses its own candidate; choose() checks the
        // index again against _candidates.
        connect(button, &QPushButton::clicked, this, [this, i] { choose(i); });
        // Candidates fill rows left to right, three per row: index 4 goes to row 1, column 1.
        grid->addWidget(button, static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    // An empty stretching row after the last one keeps a short grid at the top of the scroll area
    // instead of spreading out its rows.
    grid->setRowStretch(grid->rowCount(), 1);
    scroll->setWidget(tables);
    layout->addWidget(scroll, 1);
    // The card asks for every row; what the window cannot hold scrolls.
    setCardSizeRule([this, grid](const QSize& window) {
        // Worked example with a 520-wide card and 7 candidates. The grid gets 520 minus the
        // layout's side margins (18, 10) and the grid's right margin (8), which is 484. Each of
        // the 3 columns gets (484 - 2 × 8) / 3 = 156, so buttons are 84 tall. (7 + 2) / 3 gives 3
        // rows, so the grid is 3 × 84 + 2 × 8 = 268. The height then adds the top margin 12, the
        // 44-point close button row, the spacing 12 and the bottom margin 18, giving 354.
        const int width = std::min(520, window.width() - 2 * kWindowMargin);
        const int gridWidth = width - 18 - 10 - 8;
        const int buttonWidth = (gridWidth - 2 * grid->spacing()) / 3;
        const int rows = (static_cast<int>(_candidates.size()) + 2) / 3;
        const int buttonHeight = std::max(56, static_cast<int>(buttonWidth / 1.85));
        const int gridHeight = rows * buttonHeight + (rows - 1) * grid->spacing();
        return QSize(width, 12 + 44 + 12 + gridHeight + 18);
    });
}

// An out-of-range index is ignored and the dialog stays open. A valid one copies the candidate
// into _chosen before accepting, so chosen() is set only on acceptance.
void RestaurantTableChooserDialog::choose(std::size_t index) {
    if (index >= _candidates.size()) return;
    _chosen = _candidates[index];
    accept();
}

// Starts with the unpaid-departure reason and returning the stock, so the confirm button is usable
// at once; the sync() at the end shows these defaults.
CancelTableDialog::CancelTableDialog(const RestaurantTable& table, QWidget* parent)
    : ui::SheetDialog(parent),
      _reasonCode(code(CancelReason::unpaidDeparture)),
      _stockAction(code(CancelStockAction::returnStock)) {
    setObjectName(QStringLiteral("cancelTableDialog"));
    setWindowTitle(QStringLiteral("Liberar ") + table.name);
    setCardMaximumSize(QSize(720, QWIDGETSIZE_MAX));
    setCardPreferredWidth(720);

    // Everything except the two action buttons lives in this scroll area's body, so long option
    // rows scroll while the buttons stay put.
    auto* scroll = new QScrollArea(card());
    scroll->setObjectName(QStringLiteral("cancelTableScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("cancelTableBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 14, 12, 18);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("cancelTableIcon"));
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(ui::iconPixmap(QStringLiteral("table_restaurant"),
                                   ui::color(ui::colors::brandRed), 28, devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: #FBE3E4; border-radius: 10px;"));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Liberar ") + table.name, body);
    heading->setObjectName(QStringLiteral("cancelTableTitle"));
    heading->setFont(ui::appFont(22, QFont::Bold));
    heading->setWordWrap(true);
    titles->addWidget(heading);
    auto* subtitle = new QLabel(QStringLiteral("No se generara venta ni pago."), body);
    subtitle->setFont(ui::appFont(14));
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    QToolButton* close = closeButton(QStringLiteral("cancelTableCloseButton"), body);
    header->addWidget(close, 0, Qt::AlignTop);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    layout->addLayout(header);

    auto heading2 = [body](const QString& text) {
        auto* label = new QLabel(text, body);
        label->setFont(ui::appFont(15, QFont::Bold));
        return label;
    };
    layout->addWidget(heading2(QStringLiteral("Motivo")));
    // Labels wrap to two lines before they are cut.
    _reasons =
        new RestaurantOptionRow(QStringLiteral("cancelReasonOptions"), 100, 8, 56,
                                RestaurantOptionRow::Unselected::outlined, true, false, body);
    _reasons->setLabelLines(2);
    // Options are code/label pairs in the order of allCancelReasons. The code is what _reasonCode
    // and the request hold, and the label is what is shown.
    std::vector<std::pair<QString, QString>> reasons;
    for (const CancelReason reason : allCancelReasons)
        reasons.emplace_back(code(reason), label(reason));
    _reasons->setOptions(reasons);
    layout->addWidget(_reasons);

    // Holds the custom reason field; sync() shows it only while the reason is "other".
    _customBox = new QWidget(body);
    auto* customLayout = new QVBoxLayout(_customBox);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->setSpacing(4);
    auto* customLabel = new QLabel(QStringLiteral("Motivo personalizado"), _customBox);
    customLabel->setFont(ui::appFont(13, QFont::Medium));
    customLayout->addWidget(customLabel);
    _custom = new QLineEdit(_customBox);
    _custom->setObjectName(QStringLiteral("customReasonField"));
    _custom->setPlaceholderText(QStringLiteral("Escribe el motivo"));
    _custom->setMinimumHeight(44);
    customLabel->setBuddy(_custom);
    customLayout->addWidget(_custom);
    layout->addWidget(_customBox);

    layout->addWidget(heading2(QStringLiteral("Stock")));
    _stock = new RestaurantOptionRow(QStringLiteral("cancelStockOptions"), 100, 8, 56,
                                     RestaurantOptionRow::Unselected::outlined, true, false, body);
    _stock->setLabelLines(2);
    std::vector<std::pair<QString, QString>> actions;
    for (const CancelStockAction action : allCancelStockActions)
        actions.emplace_back(code(action), label(action));
    _stock->setOptions(actions);
    layout->addWidget(_stock);

    // Tells what the chosen stock action does; sync() rewrites _note on every change.
    auto* noteBox = new QFrame(body);
    noteBox->setObjectName(QStringLiteral("cancelStockNoteBox"));
    noteBox->setStyleSheet(
        QStringLiteral("QFrame#cancelStockNoteBox { background: #F4EFE9; border-radius: 8px; }"));
    auto* noteRow = new QHBoxLayout(noteBox);
    noteRow->setContentsMargins(10, 8, 10, 8);
    noteRow->setSpacing(8);
    auto* noteIcon = new QLabel(noteBox);
    noteIcon->setPixmap(ui::iconPixmap(
        QStringLiteral("info"), ui::color(ui::colors::onSurfaceMuted), 20, devicePixelRatioF()));
    noteRow->addWidget(noteIcon, 0, Qt::AlignTop);
    _note = new QLabel(noteBox);
    _note->setObjectName(QStringLiteral("cancelStockNote"));
    _note->setWordWrap(true);
    noteRow->addWidget(_note, 1);
    layout->addWidget(noteBox);
    layout->addStretch(1);
    scroll->setWidget(body);

    // The two buttons stay at the card's foot, below what scrolls.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 18);
    buttons->setSpacing(10);
    _confirm =
        touchButton(QStringLiteral("Liberar mesa"), QStringLiteral("confirmCancelTableButton"),
                    ui::ButtonKind::filled, card());
    _confirm->setIcon(ui::icon(QStringLiteral("lock_open"), Qt::white));
    _confirm->setFixedHeight(56);
    QPushButton* back =
        touchButton(QStringLiteral("Volver"), QStringLiteral("cancelTableBackButton"),
                    ui::ButtonKind::outlined, card());
    back->setIcon(ui::icon(QStringLiteral("arrow_back"), ui::color(ui::colors::brandRed)));
    back->setFixedHeight(56);
    buttons->addWidget(_confirm, 1);
    buttons->addWidget(back, 1);

    // The card's own layout stacks the scroll area, which takes all spare height, above the fixed
    // row of buttons.
    auto* outer = new QVBoxLayout(card());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroll, 1);
    outer->addLayout(buttons);
    // Width is capped at 720 and by the window. The body layout then gives its height at that
    // width; when it reports zero or less (no height-for-width), the body's size hint is used
    // instead. The buttons row's hint is added on top.
    setCardSizeRule([body, buttons](const QSize& window) {
        const int width = std::min(720, window.width() - 2 * kWindowMargin);
        const int bodyHeight = body->layout()->totalHeightForWidth(width);
        return QSize(width, (bodyHeight > 0 ? bodyHeight : body->sizeHint().height()) +
                                buttons->sizeHint().height());
    });
    // Lives on the card and carries submit()'s message when the custom reason is missing.
    _snack = new ui::SnackBar(card());

    connect(_reasons, &RestaurantOptionRow::chosen, this, &CancelTableDialog::chooseReason);
    connect(_stock, &RestaurantOptionRow::chosen, this, &CancelTableDialog::chooseStockAction);
    // Each keystroke stores the text and re-syncs, which enables or disables the confirm button
    // while the reason is "other".
    connect(_custom, &QLineEdit::textChanged, this, [this](const QString& text) {
        _customReason = text;
        sync();
    });
    // Enter in the field also submits. It reaches submit() even while the confirm button is
    // disabled, which is why submit() checks the text again.
    connect(_custom, &QLineEdit::returnPressed, this, &CancelTableDialog::submit);
    connect(_confirm, &QPushButton::clicked, this, &CancelTableDialog::submit);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    sync();
}

// Focus moves to the custom field only on the switch into "other", not when "other" is tapped
// again. sync() runs first, so the field is already visible when it takes focus.
void CancelTableDialog::chooseReason(const QString& reason) {
    const bool wasOther = _reasonCode == code(CancelReason::other);
    _reasonCode = reason;
    sync();
    if (!wasOther && reason == code(CancelReason::other)) _custom->setFocus();
}

void CancelTableDialog::chooseStockAction(const QString& action) {
    _stockAction = action;
    sync();
}

// Derives every widget from the fields: the selection in both rows, the custom box's visibility,
// and the note (waste versus any other action). The confirm button is disabled only while the
// reason is "other" and the custom text is blank after trimming.
void CancelTableDialog::sync() {
    const bool other = _reasonCode == code(CancelReason::other);
    _reasons->setSelected(_reasonCode);
    _stock->setSelected(_stockAction);
    _customBox->setVisible(other);
    _note->setText(_stockAction == code(CancelStockAction::waste)
                       ? QStringLiteral("Se registrara merma y no se creara venta.")
                       : QStringLiteral("No se descontara inventario ni se creara venta."));
    _confirm->setEnabled(!other || !_customReason.trimmed().isEmpty());
    // The custom reason's field comes and goes: the card follows.
    fitCard();
}

// A blank custom reason for "other" keeps the dialog open, shows a four-second snack and records
// the text in _lastNotice. Otherwise the request holds the reason code, the trimmed custom text
// only for "other", and the stock action; other reasons drop any text typed earlier.
void CancelTableDialog::submit() {
    const bool other = _reasonCode == code(CancelReason::other);
    const QString text = _customReason.trimmed();
    if (other && text.isEmpty()) {
        _lastNotice = QStringLiteral("Escribe el motivo para liberar la mesa.");
        _snack->showMessage(_lastNotice, 4000);
        return;
    }
    _request = CancelTableRequest{_reasonCode, other ? std::optional<QString>(text) : std::nullopt,
                                  _stockAction};
    accept();
}

// Without a live parent nothing is shown and the answer is no table.
QCoro::Task<std::optional<RestaurantTable>> RestaurantTableWidgetDialogs::chooseTable(
    std::vector<RestaurantTable> candidates, QString title) {
    if (!_parent) co_return std::nullopt;
    // The QPointer turns null if the dialog is destroyed during the wait, for instance along with
    // its parent; that case yields no table.
    QPointer<RestaurantTableChooserDialog> dialog =
        new RestaurantTableChooserDialog(std::move(candidates), title, _parent);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once with window-modal blocking, so the coroutine suspends on the
    // DialogEnd rather than running a nested event loop.
    dialog->open();
    ui::DialogEnd end(dialog);
    co_await end;
    if (!dialog) co_return std::nullopt;
    // deleteLater defers the delete to the event loop, so the next line still reads a live dialog.
    dialog->deleteLater();
    co_return dialog->chosen();
}

QCoro::Task<std::optional<CancelTableRequest>> RestaurantTableWidgetDialogs::cancelTable(
    RestaurantTable table) {
    if (!_parent) co_return std::nullopt;
    // Same flow as chooseTable; the request is empty unless submit() accepted the dialog.
    QPointer<CancelTableDialog> dialog = new CancelTableDialog(table, _parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    ui::DialogEnd end(dialog);
    co_await end;
    if (!dialog) co_return std::nullopt;
    dialog->deleteLater();
    co_return dialog->request();
}

QCoro::Task<bool> RestaurantTableWidgetDialogs::confirmOverStock(Product product, double quantity) {
    // With no parent the add goes ahead without asking.
    if (!_parent) co_return true;
    // A card over the window; a tap beside it is "Volver".
    QPointer<ui::SheetDialog> dialog = new ui::SheetDialog(_parent);
    dialog->setObjectName(QStringLiteral("overStockDialog"));
    dialog->setWindowTitle(QStringLiteral("Stock insuficiente"));
    dialog->setCardPreferredWidth(520);
    QWidget* card = dialog->card();
    auto* title = new QLabel(QStringLiteral("Stock insuficiente"), card);
    title->setFont(ui::appFont(20, QFont::Bold));
    // Weighted products show three decimals with a comma and " kg" (1.5 becomes "1,500 kg");
    // others are rounded to whole units (2.6 becomes "3").
    const QString amount =
        product.isWeighted
            ? QString::number(quantity, 'f', 3).replace(u'.', u',') + QStringLiteral(" kg")
            : QString::number(quantity, 'f', 0);
    auto* text =
        new QLabel(product.name + QStringLiteral(": ") + product.stockLabel().value_or(QString()) +
                       QStringLiteral(", y la mesa llevaria ") + amount +
                       QStringLiteral(". Agregar de todas formas?"),
                   card);
    text->setObjectName(QStringLiteral("overStockText"));
    text->setWordWrap(true);
    text->setFont(ui::appFont(15));
    QPushButton* add =
        touchButton(QStringLiteral("Agregar igual"), QStringLiteral("confirmOverStockButton"),
                    ui::ButtonKind::filled, card);
    QPushButton* back =
        touchButton(QStringLiteral("Volver"), QStringLiteral("cancelOverStockButton"),
                    ui::ButtonKind::outlined, card);
    add->setFixedHeight(56);
    back->setFixedHeight(56);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(add, 1);
    buttons->addWidget(back, 1);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addLayout(buttons);
    // Only "Agregar igual" accepts, so any other end, including a destroyed dialog, gives false.
    QObject::connect(add, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    QObject::connect(back, &QPushButton::clicked, dialog.data(), &QDialog::reject);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    ui::DialogEnd end(dialog);
    co_await end;
    if (!dialog) co_return false;
    dialog->deleteLater();
    co_return dialog->result() == QDialog::Accepted;
}

}  // namespace tarvo
