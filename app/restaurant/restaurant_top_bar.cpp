/*
 * Builds the restaurant screen's top bar: logo, title, version badge, register state label, action
 * buttons and an account menu behind a round avatar. The bar keeps almost no logic of its own:
 * each button and menu action is forwarded as one of its signals, and the owner calls sync() with
 * the tables state to refresh texts, visibility and enabled flags. setCompact() and sync() both
 * end in showWarehouse(), which shows the warehouse button as name or icon from the compact flag
 * and the refused button's visibility. Opening the drawer is the one action the bar runs itself,
 * through the till's printer.
 */
#include "restaurant/restaurant_top_bar.h"

#include "core/value_helpers.h"
#include "printing/voucher_printer.h"
#include "restaurant/restaurant_tables_state.h"
#include "sales/refused_documents_state.h"
#include "till/till.h"
#include "ui/icons.h"
#include "ui/popup_menu.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace tarvo {

namespace {

// Every plain bar button shares this 44-pixel height, outlined kind and hand cursor; the refused
// documents button repeats the height and cursor by hand because it has its own red style.
QPushButton* barButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    ui::setButtonKind(button, ui::ButtonKind::outlined);
    return button;
}

// The printer is held by shared_ptr for the whole await, while the state is only watched through
// QPointer: the shell may discard the state on logout before the drawer answers.
QCoro::Task<> openDrawerOn(std::shared_ptr<VoucherPrinter> printer,
                           QPointer<RestaurantTablesState> state) {
    auto opening = printer->openDrawer();
    const DrawerResult result = co_await std::move(opening);
    // When the state is gone the drawer's result is dropped, since there is no screen left to show
    // its message.
    if (state) {
        state->show(result.message, result.opened ? RestaurantTablesState::kSuccessColor
                                                  : RestaurantTablesState::kErrorColor);
    }
}

}  // namespace

RestaurantTopBar::RestaurantTopBar(const QString& userName, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("restaurantTopBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "QFrame#restaurantTopBar { background: white; border-bottom: 1px solid rgba(0,0,0,28); }"));
    setFixedHeight(kHeight);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("headerLogo"));
    // A logo image that fails to load leaves the label empty instead of setting a null pixmap.
    const QPixmap picture(QStringLiteral(":/assets/images/tarvopos_logo.png"));
    if (!picture.isNull()) {
        logo->setPixmap(picture.scaled(150, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    _title = new QLabel(QStringLiteral("TarvoPOS Zevuruzezuv"), this);
    _title->setObjectName(QStringLiteral("topBarTitle"));
    _title->setFont(ui::appFont(20, QFont::Bold));
    auto* version = new QLabel(QStringLiteral("v1.2.1"), this);
    version->setObjectName(QStringLiteral("versionBadge"));
    version->setFont(ui::appFont(12, QFont::Bold));
    version->setStyleSheet(QStringLiteral(
        "background: #FFF5D9; color: #181818; border-radius: 8px; padding: 2px 8px;"));

    _registerState = new QLabel(this);
    _registerState->setObjectName(QStringLiteral("cashRegisterState"));
    _registerState->setFont(ui::appFont(13, QFont::Bold));

    auto* reload = barButton(QStringLiteral("Actualizar"), QStringLiteral("reloadButton"), this);
    reload->setIcon(ui::icon(QStringLiteral("refresh"), ui::color(ui::colors::brandRed)));
    auto* pos = barButton(QStringLiteral("Vender"), QStringLiteral("openPosButton"), this);
    pos->setIcon(ui::icon(QStringLiteral("point_of_sale"), ui::color(ui::colors::brandRed)));
    _sales = barButton(QStringLiteral("Ventas"), QStringLiteral("salesButton"), this);
    _sales->setIcon(ui::icon(QStringLiteral("receipt_long"), ui::color(ui::colors::brandRed)));
    // Sales, the warehouse and the register action start disabled; setSalesAvailable() and
    // setCashRegisterAvailable() enable them later, and the warehouse text comes from sync().
    _sales->setEnabled(false);
    _warehouse = barButton(QString(), QStringLiteral("warehouseButton"), this);
    _warehouse->setIcon(ui::icon(QStringLiteral("store"), ui::color(ui::colors::onSurfaceMuted)));
    _warehouse->setEnabled(false);
    _refused = new QPushButton(this);
    _refused->setObjectName(QStringLiteral("refusedDocumentsButton"));
    _refused->setMinimumHeight(44);
    _refused->setCursor(Qt::PointingHandCursor);
    _refused->setIcon(ui::icon(QStringLiteral("error"), Qt::white));
    _refused->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                       "border-radius: 8px; padding: 0 12px; font-weight: bold; }")
            .arg(ui::color(ui::colors::brandRed).name()));
    // Hidden until sync() finds at least one refused document.
    _refused->hide();

    _avatar = new QToolButton(this);
    _avatar->setObjectName(QStringLiteral("accountMenuButton"));
    _avatar->setText(initials(userName));
    _avatar->setToolTip(userName);
    _avatar->setFixedSize(48, 48);
    _avatar->setFont(ui::appFont(16, QFont::Bold));
    // A 24-pixel radius on a 48-by-48 button draws a circle; the menu indicator is removed so only
    // the initials show.
    _avatar->setStyleSheet(QStringLiteral(
        "QToolButton { background: #D71920; color: white; border-radius: 24px; border: none; }"
        "QToolButton::menu-indicator { image: none; width: 0; }"));
    // Parented to the avatar so it is deleted with it. It is not attached with setMenu(); the
    // clicked handler below pops it up.
    auto* menu = new QMenu(_avatar);
    menu->setObjectName(QStringLiteral("accountMenu"));
    QAction* user = menu->addAction(userName);
    user->setObjectName(QStringLiteral("accountUserName"));
    user->setEnabled(false);
    menu->addSeparator();
    _cashRegister = menu->addAction(QStringLiteral("Abrir caja"));
    _cashRegister->setObjectName(QStringLiteral("cashRegisterAction"));
    _cashRegister->setData(QStringLiteral("cash_register"));
    _cashRegister->setEnabled(false);
    QAction* drawer = menu->addAction(QStringLiteral("Abrir cajon"));
    drawer->setObjectName(QStringLiteral("openDrawerAction"));
    drawer->setData(QStringLiteral("open_drawer"));
    menu->addSeparator();
    QAction* logout = menu->addAction(QStringLiteral("Cerrar sesion"));
    logout->setObjectName(QStringLiteral("logoutAction"));
    logout->setData(QStringLiteral("logout"));
    // Opened inside the window, towards the left from the window's right edge.
    connect(_avatar, &QToolButton::clicked, this, [menu, this] { ui::popupMenu(menu, _avatar); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    layout->addWidget(logo);
    layout->addWidget(_title);
    layout->addWidget(version, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(_registerState, 0, Qt::AlignVCenter);
    layout->addWidget(reload);
    layout->addWidget(pos);
    layout->addWidget(_sales);
    layout->addWidget(_warehouse);
    layout->addWidget(_refused);
    layout->addWidget(_avatar);

    // The bar only forwards these; whoever owns it decides what each request does.
    connect(reload, &QPushButton::clicked, this, &RestaurantTopBar::reloadRequested);
    connect(pos, &QPushButton::clicked, this, &RestaurantTopBar::openPosRequested);
    connect(_sales, &QPushButton::clicked, this, &RestaurantTopBar::salesRequested);
    connect(_cashRegister, &QAction::triggered, this, &RestaurantTopBar::cashRegisterRequested);
    connect(drawer, &QAction::triggered, this, &RestaurantTopBar::openDrawerRequested);
    connect(logout, &QAction::triggered, this, &RestaurantTopBar::logoutRequested);
    connect(_refused, &QPushButton::clicked, this, &RestaurantTopBar::refusedDocumentsRequested);
}

// Started without waiting. The message reaches the state only if the state still exists when the
// drawer answers.
void RestaurantTopBar::openDrawer(RestaurantTablesState& state) {
    openDrawerOn(state.printer(), &state);
}

// Must run after every change of the state or of the till's refused count: nothing here refreshes
// on its own.
void RestaurantTopBar::sync(const RestaurantTablesState& state) {
    _warehouseName = state.posContext().warehouseName;
    const int refused = state.till().refusedCount();
    // This visibility has to be set before showWarehouse(), which reads whether the refused button
    // is hidden to decide between name and icon.
    _refused->setVisible(refused > 0);
    if (refused > 0) _refused->setText(refusedDocumentsButtonText(refused));
    showWarehouse();
    // While the register flow runs, its label overrides the open/closed wording, and the action
    // stays disabled so a second request cannot start.
    if (state.cashRegisterBusy()) {
        _cashRegister->setText(QStringLiteral("Procesando caja..."));
    } else {
        _cashRegister->setText(state.cashRegisterOpen() ? QStringLiteral("Cerrar caja")
                                                        : QStringLiteral("Abrir caja"));
    }
    // Uses the stored availability, so sync() never enables an action the owner turned off.
    _cashRegister->setEnabled(_cashRegisterAvailable && !state.cashRegisterBusy());
    // The register's state as the till knows it; closed calls for attention.
    const bool open = state.cashRegisterOpen();
    _registerState->setText(open ? QStringLiteral("Caja abierta") : QStringLiteral("Caja cerrada"));
    _registerState->setStyleSheet(
        open ? QStringLiteral("background: #E7F8DF; color: #25651F; border-radius: 14px; "
                              "padding: 6px 12px;")
             : QStringLiteral("background: #FFF1C7; color: #6B4E00; border-radius: 14px; "
                              "padding: 6px 12px;"));
}

// Compact hides the title and may shrink the warehouse button to its icon.
void RestaurantTopBar::setCompact(bool compact) {
    _compact = compact;
    _title->setVisible(!compact);
    showWarehouse();
}

void RestaurantTopBar::showWarehouse() {
    // A narrow bar that also shows the refused documents keeps the warehouse as its icon (the
    // name in its tooltip), so every button still fits.
    const bool iconOnly = _compact && !_refused->isHidden();
    _warehouse->setText(iconOnly ? QString() : _warehouseName);
    _warehouse->setToolTip(_warehouseName);
    if (iconOnly) {
        // A fixed width sets both minimum and maximum, so the other branch has to reset both to
        // let the button size to its text again.
        _warehouse->setFixedWidth(48);
    } else {
        _warehouse->setMinimumWidth(0);
        _warehouse->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void RestaurantTopBar::setSalesAvailable(bool available) {
    _sales->setEnabled(available);
}

// Sets the action at once without looking at the busy flag; the next sync() applies both.
void RestaurantTopBar::setCashRegisterAvailable(bool available) {
    _cashRegisterAvailable = available;
    _cashRegister->setEnabled(available);
}

}  // namespace tarvo
