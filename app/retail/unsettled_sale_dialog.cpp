/*
 * Builds the card that asks what to do with a sale whose outcome is unknown, plus the
 * screen-dialog methods that use it. askChangeUnsettledSale opens the card window-modal, waits for
 * it to end and returns the chosen answer, falling back to keep. showSales opens the sales history
 * and refreshes the summary once it closes.
 */
#include "retail/unsettled_sale_dialog.h"

#include "retail/pos_screen_widget_dialogs.h"

#include "sales/sales_history_dialog.h"
#include "ui/dialog_end.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

using Answer = PosScreenDialogs::UnsettledSaleAnswer;

UnsettledSaleDialog::UnsettledSaleDialog(QWidget* parent) : ui::SheetDialog(parent) {
    setObjectName(QStringLiteral("unsettledSaleDialog"));
    setWindowTitle(QStringLiteral("Venta sin confirmar"));
    setCardPreferredWidth(520);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(16);
    auto* text = new QLabel(unsettled_sale_text::kQuestion, card());
    text->setObjectName(QStringLiteral("unsettledSaleText"));
    text->setWordWrap(true);
    text->setFont(ui::appFont(15));
    column->addWidget(text);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Each button stores its own answer and accepts the card. The lambda captures row and the card
    // by reference and is used only while the constructor runs.
    const auto button = [&](const QString& label, const char* name, ui::ButtonKind kind,
                            Answer answer) {
        auto* made = new QPushButton(label, card());
        made->setObjectName(QString::fromLatin1(name));
        made->setMinimumHeight(44);
        ui::setButtonKind(made, kind);
        connect(made, &QPushButton::clicked, this, [this, answer] { answerWith(answer); });
        row->addWidget(made);
        return made;
    };
    button(unsettled_sale_text::kShowSales, "unsettledSaleShowSales", ui::ButtonKind::outlined,
           Answer::showSales);
    button(unsettled_sale_text::kChange, "unsettledSaleChange", ui::ButtonKind::outlined,
           Answer::change);
    // Keep is the default button, so Enter picks it. It matches the answer already held when the
    // card is dismissed any other way.
    button(unsettled_sale_text::kKeep, "unsettledSaleKeep", ui::ButtonKind::filled, Answer::keep)
        ->setDefault(true);
    column->addLayout(row);
}

void UnsettledSaleDialog::answerWith(Answer answer) {
    _answer = answer;
    accept();
}

// Returns keep when the parent is gone or the card is deleted while awaited. Otherwise it returns
// the pressed button's answer, or keep if the card ended without one.
QCoro::Task<Answer> PosScreenWidgetDialogs::askChangeUnsettledSale() {
    const QPointer<QWidget> parent = _parent;
    if (!parent) co_return Answer::keep;
    QPointer<UnsettledSaleDialog> dialog = new UnsettledSaleDialog(parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    ui::DialogEnd end(dialog);
    co_await end;
    if (!dialog) co_return Answer::keep;
    const Answer answer = dialog->answer();
    // The card is deleted once its answer is read, so one card per question does not pile up under
    // the parent.
    dialog->deleteLater();
    co_return answer;
}

void PosScreenWidgetDialogs::showSales() {
    if (!_parent || !_state) return;
    // A child of the counter, as the header's own "Ventas": it goes with the screen and its
    // printer, and deletes itself once closed and its prints have ended.
    auto* dialog = new SalesHistoryDialog(_state->api(), _state->printer(), _parent);
    // A guarded copy: the finished handler may run after the state is gone, and then it skips the
    // refresh.
    const QPointer<PosScreenState> state = _state;
    QObject::connect(dialog, &QDialog::finished, dialog, [state] {
        // Started without waiting; it never fails.
        if (state) state->refreshSummary();
    });
    dialog->open();
}

}  // namespace tarvo
