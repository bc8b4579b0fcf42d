/*
 * Builds the sheet dialog for one SessionQuestion: a bold title, a wrapped plain-text body, and a
 * back and a confirm button wired to reject() and accept(). The text label and both buttons take
 * object names derived from question.objectName, so each can be found by name.
 */
#include "shell/session_question_dialog.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {
constexpr int kWidth = 520;
constexpr int kButtonHeight = 48;
}  // namespace

SessionQuestionDialog::SessionQuestionDialog(const SessionQuestion& question, QWidget* parent)
    : ui::SheetDialog(parent),
      _text(new QLabel(question.text, this)),
      _confirm(new QPushButton(question.confirmText, this)),
      _back(new QPushButton(question.backText, this)) {
    setObjectName(question.objectName);
    setWindowTitle(question.title);
    // Blocks only the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);

    auto* title = new QLabel(question.title, this);
    title->setFont(ui::appFont(22, QFont::Bold));
    _text->setObjectName(question.objectName + QStringLiteral("Text"));
    _text->setWordWrap(true);
    // Plain text, so addresses or names inside the question never render as markup.
    _text->setTextFormat(Qt::PlainText);
    _text->setFont(ui::appFont(16));
    _text->setFixedWidth(kWidth);

    _confirm->setObjectName(question.objectName + QStringLiteral("Confirm"));
    _confirm->setMinimumHeight(kButtonHeight);
    // Neither button is auto-default, so keyboard focus never moves Enter onto confirm; the
    // setDefault line below alone decides.
    _confirm->setAutoDefault(false);
    _back->setObjectName(question.objectName + QStringLiteral("Back"));
    _back->setMinimumHeight(kButtonHeight);
    _back->setAutoDefault(false);
    ui::setButtonKind(_back, ui::ButtonKind::outlined);
    // Going back is what Enter does: the session's documents are never left behind by a key
    // pressed by mistake.
    _back->setDefault(!question.backText.isEmpty());
    _back->setVisible(!question.backText.isEmpty());

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // The stretch pushes both buttons to the right, back before confirm.
    buttons->addStretch(1);
    buttons->addWidget(_back);
    buttons->addWidget(_confirm);

    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(_text);
    layout->addLayout(buttons);

    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(_back, &QPushButton::clicked, this, &QDialog::reject);
}

QString SessionQuestionDialog::text() const {
    return _text->text();
}

}  // namespace tarvo
