/*
 * Builds and drives the dialog that closes a cash-register session. It has a scrollable body with
 * an optional notice of server-refused documents, the session summary, the counted-cash field, the
 * live difference, optional notes and an error banner, above Volver and Cerrar e imprimir buttons.
 * CashRegisterCloseState holds the data and does the submission; the dialog forwards edits and
 * clicks to it and redraws in render on each changed signal. The state's closed signal stores the
 * outcome and accepts the dialog, while sessionRejected rejects it. The card grows with its
 * content up to a fixed height, beyond which the body scrolls.
 */
#include "cash_register/cash_register_close_dialog.h"

#include "cash_register/amount_field.h"
#include "core/value_helpers.h"
#include "sales/refused_documents_state.h"
#include "ui/busy_button.h"
#include "ui/error_banner.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Card bounds in pixels; the size rule always returns this width and never a height above
// kMaxHeight.
constexpr int kMaxWidth = 620;
constexpr int kMaxHeight = 760;

// One summary line; key is used only to build the value label's object name, "closeSummary_" plus
// key.
struct SummaryRow {
    const char* key;
    QString label;
    QString value;
    // Set true only for the expected-cash row, which gets larger, heavier type.
    bool strong = false;
};

// A label / value row; the value in heavier type when strong.
QWidget* row(QWidget* parent, const QString& label, const QString& value, bool strong,
             const QString& valueName, QLabel** valueLabel = nullptr) {
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 3, 0, 3);
    auto* name = new QLabel(label, line);
    name->setFont(ui::appFont(strong ? 16 : 15, strong ? QFont::Bold : QFont::Normal));
    auto* amount = new QLabel(value, line);
    amount->setObjectName(valueName);
    amount->setFont(ui::appFont(strong ? 17 : 15, strong ? QFont::Black : QFont::Medium));
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Plain text, so session names and amounts are shown literally and never read as rich text.
    amount->setTextFormat(Qt::PlainText);
    layout->addWidget(name, 1);
    layout->addWidget(amount);
    // When valueLabel is given it receives the value label, so the caller can update it later, as
    // render does for the difference.
    if (valueLabel != nullptr) *valueLabel = amount;
    return line;
}

}  // namespace

// Returns an empty text for no documents. Otherwise it names up to the first five documents by
// title, total and number, and counts the rest. For example, seven documents give "Hay 7
// documentos ...: " followed by five named entries and " y 2 mas".
QString refusedDocumentsCloseNotice(const std::vector<RefusedDocument>& refused) {
    if (refused.empty()) return {};
    constexpr std::size_t kNamed = 5;
    const int count = int(refused.size());
    QStringList named;
    for (std::size_t i = 0; i < refused.size() && i < kNamed; ++i) {
        const RefusedDocument& document = refused[i];
        named << refusedDocumentTitle(document) + QStringLiteral(" ") + formatClp(document.total) +
                     QStringLiteral(" (") + refusedDocumentNumber(document) + QStringLiteral(")");
    }
    // A separate singular sentence for exactly one document, since the plural form would read "1
    // documentos".
    QString text = count == 1
                       ? QStringLiteral("Hay 1 documento rechazado por el servidor sin registrar: ")
                       : QStringLiteral(
                             "Hay %1 documentos rechazados por el servidor sin "
                             "registrar: ")
                             .arg(count);
    text += named.join(QStringLiteral(", "));
    if (refused.size() > kNamed) text += QStringLiteral(" y %1 mas").arg(refused.size() - kNamed);
    text += QStringLiteral(". No estan en las cifras de esta caja; revisalos en Rechazados.");
    return text;
}

// The state is parented to the dialog and takes the API, printer, session and attempt; refused is
// read only here, to build the notice.
CashRegisterCloseDialog::CashRegisterCloseDialog(TarvoApi api, VoucherPrinter* printer,
                                                 CashRegisterSession session, QWidget* parent,
                                                 std::shared_ptr<ClientUuidAttempt> attempt,
                                                 std::vector<RefusedDocument> refused)
    : CashRegisterDialogFrame(QStringLiteral("Cerrar caja"), parent),
      _state(new CashRegisterCloseState(std::move(api), printer, std::move(session), this,
                                        std::move(attempt))),
      _countedField(new AmountField(QStringLiteral("Total contado"), this)),
      _differenceValue(nullptr),
      _notes(new QPlainTextEdit(this)),
      _errorBanner(new ui::ErrorBanner(this)),
      _backButton(new QPushButton(QStringLiteral("Volver"), this)),
      _submitButton(new ui::BusyButton(ui::icon(QStringLiteral("print"), Qt::white),
                                       QStringLiteral("Cerrar e imprimir"), this)) {
    setObjectName(QStringLiteral("cashRegisterCloseDialog"));
    setCardMaximumSize(QSize(kMaxWidth, kMaxHeight));
    // Read only while the summary is built; the labels keep their own copies of the texts.
    const CashRegisterSession& s = _state->session();

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cashRegisterCloseScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A slim neutral bar: the body scrolls by dragging, the bar only shows where it is.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 60); border-radius: 4px;"
        " min-height: 40px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    _scroll = scroll;
    // Created without a parent; setWidget below gives the scroll area ownership of it.
    auto* content = new QWidget;
    // White behind the fields, like the rest of the card (the page colour is for the summary).
    content->setObjectName(QStringLiteral("cashRegisterCloseContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(
        QStringLiteral("QWidget#cashRegisterCloseContent { background: white; }"));
    scroll->setWidget(content);
    scroll->viewport()->setObjectName(QStringLiteral("cashRegisterCloseViewport"));
    scroll->viewport()->setStyleSheet(
        QStringLiteral("QWidget#cashRegisterCloseViewport { background: white; }"));

    auto* summary = new QFrame(content);
    summary->setObjectName(QStringLiteral("cashRegisterSummary"));
    summary->setStyleSheet(
        QStringLiteral("QFrame#cashRegisterSummary { background: #F7F3EC; border-radius: 10px; }"));
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(16, 10, 16, 10);
    summaryLayout->setSpacing(0);
    // Session details go above the divider and cash figures below; only the last row, expected
    // cash, is strong.
    const SummaryRow before[] = {
        {"cashier", QStringLiteral("Cajero"), s.cashierName},
        {"openedAt", QStringLiteral("Apertura"), s.openedAt},
        {"warehouse", QStringLiteral("Almacen"), s.warehouseName},
        {"openingAmount", QStringLiteral("Monto apertura"), formatClp(s.openingAmount)},
    };
    const SummaryRow after[] = {
        {"grossCash", QStringLiteral("Efectivo emitido"), formatClp(s.grossCash)},
        {"grossDebit", QStringLiteral("Debito emitido"), formatClp(s.grossDebit)},
        {"grossCredit", QStringLiteral("Credito emitido"), formatClp(s.grossCredit)},
        {"grossTransfer", QStringLiteral("Transferencia"), formatClp(s.grossTransfer)},
        {"totalGrossSales", QStringLiteral("Ventas emitidas"), formatClp(s.totalGrossSales)},
        {"voidTotal", QStringLiteral("Anulaciones"), formatClp(s.voidTotal)},
        {"netTips", QStringLiteral("Propinas"), formatClp(s.netTips)},
        {"expectedCash", QStringLiteral("Esperado en caja"), formatClp(s.expectedCash), true},
    };
    // A generic lambda, because the two arrays differ in length and therefore in type.
    const auto addRows = [&](const auto& rows) {
        for (const SummaryRow& r : rows) {
            summaryLayout->addWidget(
                row(summary, r.label, r.value, r.strong, QStringLiteral("closeSummary_") + r.key));
        }
    };
    addRows(before);
    auto* divider = new QFrame(summary);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 40);"));
    summaryLayout->addSpacing(6);
    summaryLayout->addWidget(divider);
    summaryLayout->addSpacing(6);
    addRows(after);

    _countedField->setObjectName(QStringLiteral("countedAmountField"));
    _countedField->lineEdit()->setObjectName(QStringLiteral("countedAmountInput"));

    // Starts with no text; render fills it from the state's difference through the label stored in
    // _differenceValue.
    QWidget* difference = row(content, QStringLiteral("Diferencia"), QString(), true,
                              QStringLiteral("differenceValue"), &_differenceValue);
    // Room for any amount, so the row never has to grow while the count is typed.
    _differenceValue->setMinimumWidth(200);

    auto* notesLabel = new QLabel(QStringLiteral("Notas (opcional)"), content);
    notesLabel->setFont(ui::appFont(13, QFont::Medium));
    notesLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    _notes->setObjectName(QStringLiteral("closingNotesInput"));
    _notes->setPlaceholderText(QStringLiteral("Observaciones de cierre"));
    _notes->setAccessibleName(QStringLiteral("Notas (opcional)"));
    // Tab moves to the next widget instead of typing a tab character into the notes.
    _notes->setTabChangesFocus(true);
    _notes->setFont(ui::appFont(16));
    // Two lines of text.
    const int lineHeight = _notes->fontMetrics().lineSpacing();
    // With a line spacing of 20 px the height is 2*20+22 = 62; the 56 px floor holds for small
    // fonts.
    _notes->setFixedHeight(qMax(56, 2 * lineHeight + 22));
    _notes->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: white; border: 1px solid rgba(0, 0, 0, 28);"
                       " border-radius: 8px; padding: 4px 8px; }"
                       "QPlainTextEdit:focus { border: 2px solid #D71920; }"));

    // Starts hidden so that render's isHidden check treats the first error as new and scrolls to
    // it.
    _errorBanner->hide();

    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 4, 0);
    contentLayout->setSpacing(12);
    // The notice appears only when there are refused documents, above the summary.
    if (!refused.empty()) {
        auto* notice = new QLabel(refusedDocumentsCloseNotice(refused), content);
        notice->setObjectName(QStringLiteral("refusedDocumentsNotice"));
        notice->setWordWrap(true);
        notice->setTextFormat(Qt::PlainText);
        notice->setFont(ui::appFont(14, QFont::Medium));
        notice->setStyleSheet(
            QStringLiteral("QLabel#refusedDocumentsNotice { background: #FFF5D9; color: %1; "
                           "border: 1px solid %2; border-radius: 8px; padding: 10px 12px; }")
                .arg(ui::color(ui::colors::onSurface).name(),
                     ui::color(ui::colors::brandYellow).name()));
        contentLayout->addWidget(notice);
    }
    contentLayout->addWidget(summary);
    contentLayout->addWidget(_countedField);
    contentLayout->addWidget(difference);
    contentLayout->addWidget(notesLabel);
    contentLayout->addWidget(_notes);
    contentLayout->addWidget(_errorBanner);
    contentLayout->addStretch(1);

    _backButton->setObjectName(QStringLiteral("cashRegisterCloseBackButton"));
    ui::setButtonKind(_backButton, ui::ButtonKind::outlined);
    _backButton->setMinimumHeight(52);
    _submitButton->setObjectName(QStringLiteral("cashRegisterCloseSubmitButton"));
    _submitButton->setMinimumHeight(52);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(_backButton, 1);
    buttons->addWidget(_submitButton, 1);

    body()->addWidget(scroll, 1);
    body()->addLayout(buttons);

    QLineEdit* edit = _countedField->lineEdit();
    // textEdited fires only for user input, not for the setText in render, so writing the state's
    // text back to the field does not feed setCountedText again.
    connect(edit, &QLineEdit::textEdited, _state, &CashRegisterCloseState::setCountedText);
    // Return in the counted field submits, just as the submit button does.
    connect(edit, &QLineEdit::returnPressed, this, &CashRegisterCloseDialog::submit);
    connect(_notes, &QPlainTextEdit::textChanged, this,
            [this] { _state->setNotesText(_notes->toPlainText()); });
    connect(_backButton, &QPushButton::clicked, this, &CashRegisterCloseDialog::reject);
    connect(_submitButton, &QPushButton::clicked, this, &CashRegisterCloseDialog::submit);
    connect(_state, &CashRegisterCloseState::changed, this, &CashRegisterCloseDialog::render);
    connect(_state, &CashRegisterCloseState::countedFocusRequested, _countedField,
            &AmountField::focusAndSelectAll);
    // The outcome is stored before accept, so it is already set when the dialog finishes.
    connect(_state, &CashRegisterCloseState::closed, this,
            [this](const CashRegisterCloseOutcome& outcome) {
                _outcome = outcome;
                setBusy(false);
                accept();
            });
    connect(_state, &CashRegisterCloseState::sessionRejected, this,
            &CashRegisterCloseDialog::reject);

    noDefaultButtons();
    // As high as the whole content wants, within the window; the body scrolls beyond it.
    setCardSizeRule([this, content, scroll](const QSize&) {
        return QSize(kMaxWidth,
                     qMin(kMaxHeight, card()->sizeHint().height() - scroll->sizeHint().height() +
                                          content->sizeHint().height()));
    });
    // Drawn once here so the difference, banner and buttons match the state before any signal
    // arrives.
    render();
}

void CashRegisterCloseDialog::showEvent(QShowEvent* event) {
    CashRegisterDialogFrame::showEvent(event);
    // Deferred until the show has finished, so focus and selection land on a visible field; the
    // field as context drops the call if it is gone.
    QTimer::singleShot(0, _countedField, &AmountField::focusAndSelectAll);
}

void CashRegisterCloseDialog::submit() {
    _state->submit();
}

void CashRegisterCloseDialog::render() {
    const bool submitting = _state->submitting();
    // AmountField::setText skips identical text, so this redraw keeps the cursor where the user is
    // typing.
    _countedField->setText(_state->countedText());
    _differenceValue->setText(formatClp(_state->difference()));
    const std::optional<QString>& error = _state->error();
    if (error) _errorBanner->setMessage(*error);
    // Worked out before setVisible, which would make isHidden false. This way only a banner going
    // from hidden to shown scrolls into view, not every render while the same error stays.
    const bool newError = error.has_value() && _errorBanner->isHidden();
    _errorBanner->setVisible(error.has_value());
    if (newError) {
        // The banner sits under the notes: bring it into view once laid out.
        QTimer::singleShot(0, _scroll, [scroll = _scroll, banner = _errorBanner] {
            scroll->ensureWidgetVisible(banner);
        });
    }
    // While submitting, Volver is disabled and the submit button shows its busy text, so neither
    // can be pressed again mid-close.
    _backButton->setEnabled(!submitting);
    _submitButton->setBusy(submitting, QStringLiteral("Cerrando..."));
    setBusy(submitting);
}

}  // namespace tarvo
