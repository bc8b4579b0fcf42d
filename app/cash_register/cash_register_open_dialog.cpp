/*
 * Builds the opening dialog's widgets around a CashRegisterOpenState and keeps them in step with
 * it. Input flows one way into the state: typed text through setAmountText, keypad taps through
 * key, and Enter or the submit button through submit. Every state change comes back through
 * changed to render, which rewrites the widgets from the state alone. The state's opened and
 * sessionRejected signals end the dialog as accepted or rejected, so the dialog never picks an
 * outcome itself.
 */
#include "cash_register/cash_register_open_dialog.h"

#include "cash_register/amount_field.h"
#include "cash_register/opening_keypad.h"
#include "ui/busy_button.h"
#include "ui/error_banner.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Used as both the card's maximum and its preferred width.
constexpr int kMaxWidth = 460;

struct KeyFace {
    QString key;
    QString objectName;
};

// Three columns, four rows: 1-9, then C, 0 and backspace.
QList<KeyFace> keypadFaces() {
    QList<KeyFace> faces;
    for (int digit = 1; digit <= 9; ++digit) {
        faces.append({QString::number(digit), QStringLiteral("keypadKey%1").arg(digit)});
    }
    // The list order is the grid position, because the constructor puts face i at row i/3, column
    // i%3, so these three make the last row.
    faces.append({kKeypadClear, QStringLiteral("keypadKeyClear")});
    faces.append({QStringLiteral("0"), QStringLiteral("keypadKey0")});
    faces.append({kKeypadBackspace, QStringLiteral("keypadKeyBackspace")});
    return faces;
}

}  // namespace

// The state is a child of the dialog and lives as long as it does. The attempt, when one is given,
// carries the UUID of an earlier opening whose outcome is unknown.
CashRegisterOpenDialog::CashRegisterOpenDialog(TarvoApi api, std::int64_t warehouseId,
                                               QString warehouseName, QWidget* parent,
                                               std::shared_ptr<ClientUuidAttempt> attempt)
    : CashRegisterDialogFrame(QStringLiteral("Abrir caja"), parent),
      _state(new CashRegisterOpenState(std::move(api), warehouseId, std::move(warehouseName), this,
                                       std::move(attempt))),
      _amountField(new AmountField(QStringLiteral("Monto de apertura"), this)),
      _errorBanner(new ui::ErrorBanner(this)),
      _backButton(new QPushButton(QStringLiteral("Volver"), this)),
      _submitButton(new ui::BusyButton(ui::icon(QStringLiteral("lock_open"), Qt::white),
                                       QStringLiteral("Abrir caja"), this)) {
    setObjectName(QStringLiteral("cashRegisterOpenDialog"));
    setCardMaximumSize(QSize(kMaxWidth, QWIDGETSIZE_MAX));
    setCardPreferredWidth(kMaxWidth);

    auto* warehouse = new QWidget(this);
    auto* warehouseRow = new QHBoxLayout(warehouse);
    warehouseRow->setContentsMargins(0, 0, 0, 0);
    warehouseRow->setSpacing(8);
    auto* shopIcon = new QLabel(warehouse);
    shopIcon->setPixmap(ui::iconPixmap(
        QStringLiteral("store"), ui::color(ui::colors::onSurfaceMuted), 20, devicePixelRatioF()));
    auto* warehouseLabel = new QLabel(_state->warehouseName(), warehouse);
    warehouseLabel->setObjectName(QStringLiteral("cashRegisterWarehouseLabel"));
    warehouseLabel->setFont(ui::appFont(15, QFont::Medium));
    warehouseLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    warehouseRow->addWidget(shopIcon);
    warehouseRow->addWidget(warehouseLabel, 1);

    _amountField->setObjectName(QStringLiteral("openingAmountField"));
    _amountField->lineEdit()->setObjectName(QStringLiteral("openingAmountInput"));

    auto* keypad = new QGridLayout;
    keypad->setSpacing(8);
    const QList<KeyFace> faces = keypadFaces();
    for (qsizetype i = 0; i < faces.size(); ++i) {
        const KeyFace& face = faces.at(i);
        auto* button = new QPushButton(this);
        button->setObjectName(face.objectName);
        // Backspace is the only key drawn as an icon, so it alone needs an accessible name.
        if (face.key == kKeypadBackspace) {
            button->setIcon(
                ui::icon(QStringLiteral("backspace"), ui::color(ui::colors::onSurface)));
            button->setIconSize(QSize(26, 26));
            button->setAccessibleName(QStringLiteral("Borrar"));
        } else {
            button->setText(face.key);
        }
        button->setFont(ui::appFont(22, QFont::Bold));
        button->setMinimumHeight(56);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::NoFocus);  // the field keeps the focus while keys are tapped
        button->setCursor(Qt::PointingHandCursor);
        ui::setButtonKind(button, ui::ButtonKind::outlined);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; font-size: 22px; min-height: 56px; }")
                .arg(ui::color(ui::colors::onSurface).name()));
        // The key is captured by value, so the lambda does not depend on faces, which is gone
        // after the constructor.
        connect(button, &QPushButton::clicked, this, [this, key = face.key] { _state->key(key); });
        // For example, face 4 (digit 5) lands at row 1, column 1; face 9 (clear) at row 3, column
        // 0; face 11 (backspace) at row 3, column 2.
        keypad->addWidget(button, static_cast<int>(i / 3), static_cast<int>(i % 3));
        _keys.append(button);
    }

    _errorBanner->hide();

    _backButton->setObjectName(QStringLiteral("cashRegisterOpenBackButton"));
    ui::setButtonKind(_backButton, ui::ButtonKind::outlined);
    _backButton->setMinimumHeight(52);
    _submitButton->setObjectName(QStringLiteral("cashRegisterOpenSubmitButton"));
    _submitButton->setMinimumHeight(52);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(_backButton, 1);
    buttons->addWidget(_submitButton, 1);

    body()->setSpacing(14);
    body()->addWidget(warehouse);
    body()->addWidget(_amountField);
    body()->addLayout(keypad);
    body()->addWidget(_errorBanner);
    body()->addLayout(buttons);

    QLineEdit* edit = _amountField->lineEdit();
    // textEdited fires only on user edits and not on the setText in render, so writing the state's
    // text back does not loop into setAmountText.
    connect(edit, &QLineEdit::textEdited, _state, &CashRegisterOpenState::setAmountText);
    connect(edit, &QLineEdit::returnPressed, this, &CashRegisterOpenDialog::submit);
    connect(_backButton, &QPushButton::clicked, this, &CashRegisterOpenDialog::reject);
    connect(_submitButton, &QPushButton::clicked, this, &CashRegisterOpenDialog::submit);
    connect(_state, &CashRegisterOpenState::changed, this, &CashRegisterOpenDialog::render);
    connect(_state, &CashRegisterOpenState::amountFocusRequested, _amountField,
            &AmountField::focusAndSelectAll);
    // Only the state decides how the dialog ends; after a rejection the caller reads
    // sessionRejection to tell a refused session from a user who left.
    connect(_state, &CashRegisterOpenState::opened, this, &CashRegisterOpenDialog::accept);
    connect(_state, &CashRegisterOpenState::sessionRejected, this, &CashRegisterOpenDialog::reject);

    noDefaultButtons();
    // This first render puts the state's starting amount text into the field before any signal
    // arrives.
    render();
}

void CashRegisterOpenDialog::showEvent(QShowEvent* event) {
    CashRegisterDialogFrame::showEvent(event);
    // After the first frame: the amount has the focus with its text selected.
    QTimer::singleShot(0, _amountField, &AmountField::focusAndSelectAll);
}

void CashRegisterOpenDialog::submit() {
    // The state reports every outcome through its signals.
    _state->submit();
}

void CashRegisterOpenDialog::render() {
    const bool submitting = _state->submitting();
    QLineEdit* edit = _amountField->lineEdit();
    // The text is rewritten only when it differs, so while the user types, the field and its
    // cursor are left alone. After a keypad tap, the cursor goes to the end.
    if (edit->text() != _state->amountText()) {
        edit->setText(_state->amountText());
        edit->setCursorPosition(static_cast<int>(edit->text().size()));
    }
    const std::optional<QString>& error = _state->error();
    // The banner's visibility follows the error either way, so clearing the error hides the
    // banner.
    if (error) _errorBanner->setMessage(*error);
    _errorBanner->setVisible(error.has_value());
    // While submitting, the keys and Volver are disabled and the submit button shows
    // "Abriendo...", so no second submission or exit can start during the request.
    for (QPushButton* key : _keys) key->setEnabled(!submitting);
    _backButton->setEnabled(!submitting);
    _submitButton->setBusy(submitting, QStringLiteral("Abriendo..."));
    setBusy(submitting);
}

}  // namespace tarvo
