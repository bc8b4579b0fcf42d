/*
 * Lays out the error banner: a red icon pinned to the top left and a word-wrapped bold message
 * taking the rest of the width, on a tinted, rounded frame.
 */
#include "ui/error_banner.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tarvo::ui {

ErrorBanner::ErrorBanner(QWidget* parent)
    : QFrame(parent), _icon(new QLabel(this)), _message(new QLabel(this)) {
    setObjectName(QStringLiteral("errorBanner"));
    // The selector is the class name with its namespace colons written as double dashes, the form
    // Qt style sheets use for namespaced classes; it matches the banner, not its child labels.
    setStyleSheet(
        QStringLiteral("tarvo--ui--ErrorBanner { background: rgba(215, 25, 32, 18);"
                       " border: 1px solid rgba(215, 25, 32, 64); border-radius: 8px; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    _icon->setPixmap(
        iconPixmap(QStringLiteral("error"), color(colors::brandRed), 22, devicePixelRatioF()));
    _icon->setAlignment(Qt::AlignTop);
    _message->setObjectName(QStringLiteral("errorBannerMessage"));
    _message->setWordWrap(true);
    _message->setFont(appFont(14, QFont::Bold));
    // Plain text, so a message containing markup is shown as written; the mouse can select it for
    // copying.
    _message->setTextFormat(Qt::PlainText);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _message->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::errorText).name()));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    layout->addWidget(_icon, 0, Qt::AlignTop);
    layout->addWidget(_message, 1);
}

void ErrorBanner::setMessage(const QString& message) {
    _message->setText(message);
}

QString ErrorBanner::message() const {
    return _message->text();
}

}  // namespace tarvo::ui
