#include "shell/boot_screen.h"

#include "ui/progress_spinner.h"
#include "ui/theme.h"

#include <QVBoxLayout>

namespace tarvo {

BootScreen::BootScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bootScreen"));
    auto* spinner = new ui::ProgressSpinner(40, ui::color(ui::colors::brandRed), this);
    spinner->setObjectName(QStringLiteral("bootProgress"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
}

}  // namespace tarvo
