#include "restaurant/restaurant_table_dialogs.h"

#include "restaurant/restaurant_option_row.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

namespace tarvo {

namespace {

// Awaits the end of a dialog: finished(), or its destruction; resumes from the event loop.
class DialogEnd {
public:
    explicit DialogEnd(QDialog* dialog) : _shared(std::make_shared<Shared>()) {
        _shared->dialog = dialog;
    }

    bool await_ready() const noexcept { return _shared->dialog.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        const std::shared_ptr<Shared> shared = _shared;
        const auto resumeLater = [shared, waiting] {
            QObject::disconnect(shared->finished);
            QObject::disconnect(shared->destroyed);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); },
                Qt::QueuedConnection);
        };
        shared->finished = QObject::connect(shared->dialog, &QDialog::finished,
                                            QCoreApplication::instance(), resumeLater);
        shared->destroyed = QObject::connect(shared->dialog, &QObject::destroyed,
                                             QCoreApplication::instance(), resumeLater);
    }

    void await_resume() const noexcept {}

private:
    struct Shared {
        QPointer<QDialog> dialog;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;
    };
    std::shared_ptr<Shared> _shared;
};

QPushButton* touchButton(const QString& text, const QString& objectName, ui::ButtonKind kind,
                         QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    ui::setButtonKind(button, kind);
    return button;
}

// The chooser's table buttons keep 1.85 times their height as width.
class TableButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return std::max(56, static_cast<int>(width / 1.85));
    }
};

}  // namespace

RestaurantTableChooserDialog::RestaurantTableChooserDialog(std::vector<RestaurantTable> candidates,
                                                           const QString& title, QWidget* parent)
    : QDialog(parent), _candidates(std::move(candidates)) {
    setObjectName(QStringLiteral("tableChooserDialog"));
    setWindowTitle(title);
    setMaximumWidth(520);
    resize(520, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 18);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("tableChooserTitle"));
    heading->setFont(ui::appFont(22, QFont::Bold));
    header->addWidget(heading, 1);
    QPushButton* close = touchButton(QStringLiteral("\u2715"), QStringLiteral("closeChooserButton"),
                                     ui::ButtonKind::text, this);
    close->setFixedSize(44, 44);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);

    if (_candidates.empty()) {
        auto* none = new QLabel(QStringLiteral("No hay mesas disponibles para esta accion."), this);
        none->setObjectName(QStringLiteral("noCandidatesLabel"));
        none->setWordWrap(true);
        none->setFont(ui::appFont(15));
        layout->addWidget(none);
        layout->addStretch(1);
        return;
    }
    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    for (std::size_t i = 0; i < _candidates.size(); ++i) {
        const RestaurantTable& table = _candidates[i];
        const QString zone = table.zone.trimmed().isEmpty() ? QStringLiteral("Salon") : table.zone;
        auto* button = new TableButton(table.name + QStringLiteral("\n") + zone, this);
        button->setObjectName(QStringLiteral("chooseTable_") + QString::number(table.id));
        button->setFont(ui::appFont(15, QFont::Bold));
        button->setCursor(Qt::PointingHandCursor);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        button->setSizePolicy(policy);
        ui::setButtonKind(button, ui::ButtonKind::outlined);
        connect(button, &QPushButton::clicked, this, [this, i] { choose(i); });
        grid->addWidget(button, static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
}

void RestaurantTableChooserDialog::choose(std::size_t index) {
    if (index >= _candidates.size()) return;
    _chosen = _candidates[index];
    accept();
}

CancelTableDialog::CancelTableDialog(const RestaurantTable& table, QWidget* parent)
    : QDialog(parent),
      _reasonCode(code(CancelReason::unpaidDeparture)),
      _stockAction(code(CancelStockAction::returnStock)) {
    setObjectName(QStringLiteral("cancelTableDialog"));
    setWindowTitle(QStringLiteral("Liberar ") + table.name);
    setMaximumWidth(720);
    resize(640, 520);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(QStringLiteral("\u25A6"), body);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFont(ui::appFont(24, QFont::Bold));
    icon->setStyleSheet(
        QStringLiteral("background: #FBE3E4; color: #D71920; border-radius: 10px;"));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Liberar ") + table.name, body);
    heading->setObjectName(QStringLiteral("cancelTableTitle"));
    heading->setFont(ui::appFont(22, QFont::Bold));
    titles->addWidget(heading);
    auto* subtitle = new QLabel(QStringLiteral("No se generara venta ni pago."), body);
    subtitle->setFont(ui::appFont(14));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    auto heading2 = [body](const QString& text) {
        auto* label = new QLabel(text, body);
        label->setFont(ui::appFont(15, QFont::Bold));
        return label;
    };
    layout->addWidget(heading2(QStringLiteral("Motivo")));
    _reasons =
        new RestaurantOptionRow(QStringLiteral("cancelReasonOptions"), 100, 8, 56,
                                RestaurantOptionRow::Unselected::outlined, true, false, body);
    std::vector<std::pair<QString, QString>> reasons;
    for (const CancelReason reason : allCancelReasons)
        reasons.emplace_back(code(reason), label(reason));
    _reasons->setOptions(reasons);
    layout->addWidget(_reasons);

    _customBox = new QWidget(body);
    auto* customLayout = new QVBoxLayout(_customBox);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->addWidget(new QLabel(QStringLiteral("Motivo personalizado"), _customBox));
    _custom = new QLineEdit(_customBox);
    _custom->setObjectName(QStringLiteral("customReasonField"));
    _custom->setPlaceholderText(QStringLiteral("Escribe el motivo"));
    _custom->setMinimumHeight(44);
    customLayout->addWidget(_custom);
    layout->addWidget(_customBox);

    layout->addWidget(heading2(QStringLiteral("Stock")));
    _stock = new RestaurantOptionRow(QStringLiteral("cancelStockOptions"), 100, 8, 56,
                                     RestaurantOptionRow::Unselected::outlined, true, false, body);
    std::vector<std::pair<QString, QString>> actions;
    for (const CancelStockAction action : allCancelStockActions)
        actions.emplace_back(code(action), label(action));
    _stock->setOptions(actions);
    layout->addWidget(_stock);

    _note = new QLabel(body);
    _note->setObjectName(QStringLiteral("cancelStockNote"));
    _note->setWordWrap(true);
    _note->setStyleSheet(
        QStringLiteral("QLabel { background: #F4EFE9; border-radius: 8px; padding: 8px 10px; }"));
    layout->addWidget(_note);

    auto* buttons = new QHBoxLayout;
    _confirm =
        touchButton(QStringLiteral("\U0001F513 Liberar mesa"),
                    QStringLiteral("confirmCancelTableButton"), ui::ButtonKind::filled, body);
    _confirm->setFixedHeight(56);
    QPushButton* back =
        touchButton(QStringLiteral("\u2190 Volver"), QStringLiteral("cancelTableBackButton"),
                    ui::ButtonKind::outlined, body);
    back->setFixedHeight(56);
    buttons->addWidget(_confirm, 1);
    buttons->addWidget(back, 1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    scroll->setWidget(body);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    _snack = new ui::SnackBar(this);

    connect(_reasons, &RestaurantOptionRow::chosen, this, &CancelTableDialog::chooseReason);
    connect(_stock, &RestaurantOptionRow::chosen, this, &CancelTableDialog::chooseStockAction);
    connect(_custom, &QLineEdit::textChanged, this, [this](const QString& text) {
        _customReason = text;
        sync();
    });
    connect(_custom, &QLineEdit::returnPressed, this, &CancelTableDialog::submit);
    connect(_confirm, &QPushButton::clicked, this, &CancelTableDialog::submit);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    sync();
}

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

void CancelTableDialog::sync() {
    const bool other = _reasonCode == code(CancelReason::other);
    _reasons->setSelected(_reasonCode);
    _stock->setSelected(_stockAction);
    _customBox->setVisible(other);
    _note->setText(_stockAction == code(CancelStockAction::waste)
                       ? QStringLiteral("\u24D8  Se registrara merma y no se creara venta.")
                       : QStringLiteral("\u24D8  No se descontara inventario ni se creara venta."));
    _confirm->setEnabled(!other || !_customReason.trimmed().isEmpty());
}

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

QCoro::Task<std::optional<RestaurantTable>> RestaurantTableWidgetDialogs::chooseTable(
    std::vector<RestaurantTable> candidates, QString title) {
    if (!_parent) co_return std::nullopt;
    QPointer<RestaurantTableChooserDialog> dialog =
        new RestaurantTableChooserDialog(std::move(candidates), title, _parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    DialogEnd end(dialog);
    co_await end;
    if (!dialog) co_return std::nullopt;
    dialog->deleteLater();
    co_return dialog->chosen();
}

QCoro::Task<std::optional<CancelTableRequest>> RestaurantTableWidgetDialogs::cancelTable(
    RestaurantTable table) {
    if (!_parent) co_return std::nullopt;
    QPointer<CancelTableDialog> dialog = new CancelTableDialog(table, _parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    DialogEnd end(dialog);
    co_await end;
    if (!dialog) co_return std::nullopt;
    dialog->deleteLater();
    co_return dialog->request();
}

QCoro::Task<bool> RestaurantTableWidgetDialogs::confirmOverStock(Product product, double quantity) {
    if (!_parent) co_return true;
    QPointer<QDialog> dialog = new QDialog(_parent);
    dialog->setObjectName(QStringLiteral("overStockDialog"));
    dialog->setWindowTitle(QStringLiteral("Stock insuficiente"));
    dialog->setMaximumWidth(520);
    auto* title = new QLabel(QStringLiteral("Stock insuficiente"), dialog);
    title->setFont(ui::appFont(20, QFont::Bold));
    const QString amount =
        product.isWeighted
            ? QString::number(quantity, 'f', 3).replace(u'.', u',') + QStringLiteral(" kg")
            : QString::number(quantity, 'f', 0);
    auto* text =
        new QLabel(product.name + QStringLiteral(": ") + product.stockLabel().value_or(QString()) +
                       QStringLiteral(", y la mesa llevaria ") + amount +
                       QStringLiteral(". Agregar de todas formas?"),
                   dialog);
    text->setObjectName(QStringLiteral("overStockText"));
    text->setWordWrap(true);
    text->setFont(ui::appFont(15));
    QPushButton* add =
        touchButton(QStringLiteral("Agregar igual"), QStringLiteral("confirmOverStockButton"),
                    ui::ButtonKind::filled, dialog);
    QPushButton* back =
        touchButton(QStringLiteral("Volver"), QStringLiteral("cancelOverStockButton"),
                    ui::ButtonKind::outlined, dialog);
    add->setFixedHeight(56);
    back->setFixedHeight(56);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(add, 1);
    buttons->addWidget(back, 1);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addLayout(buttons);
    QObject::connect(add, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    QObject::connect(back, &QPushButton::clicked, dialog.data(), &QDialog::reject);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    DialogEnd end(dialog);
    co_await end;
    if (!dialog) co_return false;
    dialog->deleteLater();
    co_return dialog->result() == QDialog::Accepted;
}

}  // namespace tarvo
