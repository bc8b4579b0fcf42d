/*
 * Builds a placeholder page for a mode that is not available yet: a 68-high white header with the
 * mode's title, a mode-switch button and an account menu, above a centred notice. The two
 * callbacks live only in the lambdas connected to the switch button and the logout action; the
 * page keeps no state of its own.
 */
#include "shell/pending_mode_page.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

PendingModePage::PendingModePage(TarvoAppMode mode, const StoredSession& session,
                                 std::function<void()> onLogout, std::function<void()> onSwitchMode,
                                 QWidget* parent)
    : QWidget(parent) {
    // Any mode other than pos gets the tables texts and object names.
    const bool retail = mode == TarvoAppMode::pos;
    setObjectName(retail ? QStringLiteral("pendingPosPage") : QStringLiteral("pendingTablesPage"));
    // Fills the background with the palette's window colour, so nothing behind the page shows
    // through.
    setAutoFillBackground(true);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("pendingHeader"));
    // Selecting by object name keeps the rule from reaching the title and the buttons inside the
    // header.
    header->setStyleSheet(QStringLiteral(
        "QFrame#pendingHeader { background: white; border-bottom: 1px solid rgba(0, 0, 0, 28); }"));
    header->setFixedHeight(68);

    auto* title =
        new QLabel(retail ? QStringLiteral("Punto de venta") : QStringLiteral("Mesas"), header);
    title->setFont(ui::appFont(20, QFont::Bold));

    // "Mesas" switches the retail counter to the tables; "Vender" switches back.
    auto* switchButton = new QPushButton(header);
    switchButton->setObjectName(retail ? QStringLiteral("openTablesButton")
                                       : QStringLiteral("openPosButton"));
    switchButton->setText(retail ? QStringLiteral("Mesas") : QStringLiteral("Vender"));
    switchButton->setIcon(ui::icon(
        retail ? QStringLiteral("table_restaurant") : QStringLiteral("point_of_sale"), Qt::white));
    switchButton->setCursor(Qt::PointingHandCursor);
    // The callback is copied into the lambda, so it stays callable for as long as the button
    // lives, apart from the constructor's argument.
    connect(switchButton, &QPushButton::clicked, this, [onSwitchMode] { onSwitchMode(); });

    auto* accountButton = new QPushButton(QStringLiteral("Cuenta"), header);
    accountButton->setObjectName(QStringLiteral("accountMenuButton"));
    accountButton->setToolTip(QStringLiteral("Cuenta"));
    accountButton->setIcon(ui::icon(QStringLiteral("account"), ui::color(ui::colors::brandRed)));
    ui::setButtonKind(accountButton, ui::ButtonKind::outlined);
    auto* menu = new QMenu(accountButton);
    menu->setObjectName(QStringLiteral("accountMenu"));
    // A disabled entry shows the signed-in user's name without being a choice.
    QAction* userEntry = menu->addAction(session.userName);
    userEntry->setObjectName(QStringLiteral("accountUserName"));
    userEntry->setEnabled(false);
    menu->addSeparator();
    QAction* logout = menu->addAction(QStringLiteral("Cerrar sesion"));
    logout->setObjectName(QStringLiteral("logoutAction"));
    connect(logout, &QAction::triggered, this, [onLogout] { onLogout(); });
    // With a menu set, pressing the button opens the menu instead of acting as a plain click.
    accountButton->setMenu(menu);

    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 10, 20, 10);
    headerRow->setSpacing(12);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(switchButton);
    headerRow->addWidget(accountButton);

    auto* notice = new QLabel(
        retail ? QStringLiteral("La venta en mostrador aun no esta disponible en esta version.")
               : QStringLiteral("La atencion de mesas aun no esta disponible en esta version."),
        this);
    notice->setObjectName(QStringLiteral("pendingNotice"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    notice->setFont(ui::appFont(16, QFont::Medium));
    notice->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    // Stretch 1 gives the notice all the height below the fixed header.
    layout->addWidget(notice, 1);
}

}  // namespace tarvo
