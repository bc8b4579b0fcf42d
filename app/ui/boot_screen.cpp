/*
 * Builds the boot page: a spinner and a status label stacked in the middle between two equal
 * stretches, so both stay centred whatever the window's height.
 */
#include "ui/boot_screen.h"

#include "ui/progress_spinner.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarvo {

BootScreen::BootScreen(QWidget* parent) : QWidget(parent), _status(new QLabel(this)) {
    setObjectName(QStringLiteral("bootScreen"));
    auto* spinner = new ui::ProgressSpinner(40, ui::color(ui::colors::brandRed), this);
    spinner->setObjectName(QStringLiteral("bootProgress"));
    _status->setObjectName(QStringLiteral("bootStatus"));
    _status->setFont(ui::appFont(16, QFont::Medium));
    _status->setAlignment(Qt::AlignCenter);
    _status->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    // Hidden until setStatus gives it text, so at first the spinner alone sits in the middle.
    _status->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addSpacing(18);
    layout->addWidget(_status, 0, Qt::AlignCenter);
    layout->addStretch(1);
}

void BootScreen::setStatus(const QString& text) {
    _status->setText(text);
    // An empty string hides the line again instead of leaving a blank gap under the spinner.
    _status->setVisible(!text.isEmpty());
}

QString BootScreen::status() const {
    return _status->text();
}

}  // namespace tarvo
