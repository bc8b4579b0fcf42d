/*
 * Shows the chosen factura receiver on one elided line, either as the text of a compact outlined
 * button or inside a green-tinted box with a title and an "Editar" button; both buttons emit
 * editRequested. setReceiver stores the line in _text, sets it as the tooltip and calls
 * showElided, which runs again on every resize. A push button does not elide its own text, so
 * compact mode cuts _text by hand to the width left after kCompactChrome. Box mode hands the full
 * text to ElidedLabel, which cuts it when it paints.
 */
#include "sales/invoice_customer_summary.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo::detail {

namespace {

constexpr int kCompactHeight = 38;
// The padding, icon and spacing of the compact button around its text.
constexpr int kCompactChrome = 64;

// A one-line label that cuts its text with an ellipsis at whatever width the layout gives it.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Draws the text itself, elided to the current contents width, so the label can be narrower
    // than its text.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

}  // namespace

InvoiceCustomerSummary::InvoiceCustomerSummary(const CustomerFiscalInfo& receiver, bool compact,
                                               QWidget* parent)
    : QWidget(parent), _compact(compact) {
    setObjectName(QStringLiteral("invoiceCustomerSummary"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor green = ui::color(ui::colors::success);

    if (compact) {
        _compactButton = new QPushButton(
            ui::icon(QStringLiteral("edit"), ui::color(ui::colors::brandRed), 18), QString(), this);
        _compactButton->setObjectName(QStringLiteral("invoiceCustomerEditButton"));
        ui::setButtonKind(_compactButton, ui::ButtonKind::outlined);
        // The minimum and maximum height are both pinned to kCompactHeight by the same %1.
        _compactButton->setStyleSheet(QStringLiteral("QPushButton { min-height: %1px; max-height: "
                                                     "%1px; font-weight: 600; text-align: left; "
                                                     "padding: 0 12px; }")
                                          .arg(kCompactHeight));
        connect(_compactButton, &QPushButton::clicked, this,
                &InvoiceCustomerSummary::editRequested);
        layout->addWidget(_compactButton);
    } else {
        auto* box = new QFrame(this);
        box->setObjectName(QStringLiteral("invoiceCustomerBox"));
        // The success colour's RGB fills %1 to %3 twice: alpha 20 for the background and 70 for
        // the border.
        box->setStyleSheet(QStringLiteral("QFrame#invoiceCustomerBox { background: rgba(%1, %2, "
                                          "%3, 20); border: 1px solid rgba(%1, %2, %3, 70); "
                                          "border-radius: 10px; }")
                               .arg(green.red())
                               .arg(green.green())
                               .arg(green.blue()));
        auto* icon = new QLabel(box);
        icon->setPixmap(ui::iconPixmap(QStringLiteral("business"), green, 24, devicePixelRatioF()));
        auto* title = new QLabel(QStringLiteral("Receptor de la factura"), box);
        title->setFont(ui::appFont(13, QFont::Bold));
        title->setStyleSheet(QStringLiteral("color: %1;").arg(green.name()));
        _label = new ElidedLabel(box);
        _label->setObjectName(QStringLiteral("invoiceCustomerText"));
        _label->setFont(ui::appFont(14));
        _label->setMinimumWidth(40);
        // An Ignored horizontal policy lets the layout give the label less than its text width, so
        // a long name does not widen the box. The minimum width is 40.
        _label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* edit =
            new QPushButton(ui::icon(QStringLiteral("edit"), ui::color(ui::colors::brandRed), 18),
                            QStringLiteral("Editar"), box);
        edit->setObjectName(QStringLiteral("invoiceCustomerEditButton"));
        ui::setButtonKind(edit, ui::ButtonKind::text);
        connect(edit, &QPushButton::clicked, this, &InvoiceCustomerSummary::editRequested);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(title);
        texts->addWidget(_label);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 8, 6, 8);
        row->setSpacing(10);
        row->addWidget(icon);
        row->addLayout(texts, 1);
        row->addWidget(edit);
        layout->addWidget(box);
    }
    // Called last because showElided dereferences _compactButton or _label, which exist only once
    // their branch has run.
    setReceiver(receiver);
}

QString InvoiceCustomerSummary::textOf(const CustomerFiscalInfo& receiver) {
    // Joins the RUT and the business name with a middle dot padded by two spaces on each side.
    return receiver.rut + QStringLiteral("  ·  ") + receiver.businessName;
}

void InvoiceCustomerSummary::setReceiver(const CustomerFiscalInfo& receiver) {
    _text = textOf(receiver);
    setToolTip(_text);
    showElided();
}

void InvoiceCustomerSummary::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showElided();
}

void InvoiceCustomerSummary::showElided() {
    if (_compactButton != nullptr) {
        // Clamped so a widget narrower than the chrome elides to an empty room rather than a
        // negative width.
        const int room = std::max(0, width() - kCompactChrome);
        _compactButton->setText(
            _compactButton->fontMetrics().elidedText(_text, Qt::ElideRight, room));
    } else {
        // The full text is kept here; ElidedLabel cuts it at paint time.
        _label->setText(_text);
    }
}

}  // namespace tarvo::detail
