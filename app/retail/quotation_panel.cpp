/*
 * Builds the quotation panel: a title row with "Volver", a scrolling body holding the total box
 * and the eight customer fields made from a look table, and a "Completar" button that can show a
 * busy state. The owner pushes the cart's total and count through setCart and the in-flight state
 * through setSubmitting. While submitting, neither "Volver" nor "Completar" reaches its action.
 * Confirming reads every field into a QuotationCustomerInfo and hands it to the submit action, and
 * clear empties the fields afterwards.
 */
#include "retail/quotation_panel.h"

#include "core/value_helpers.h"
#include "sales/customer_field.h"
#include "ui/busy_button.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo {

namespace {

using detail::CustomerField;
using Keyboard = CustomerField::Keyboard;
using Caps = CustomerField::Capitalization;

// One customer field's look: the object-name stem, the visible label, the icon name and the
// touch-keyboard settings handed to CustomerField.
struct FieldLook {
    const char* name;
    const char* label;
    const char* icon;
    Keyboard keyboard;
    Caps capitalization;
};

// In the order of QuotationPanel::Field.
constexpr FieldLook kFields[] = {
    {"quoteRut", "RUT", "badge", Keyboard::text, Caps::characters},
    {"quoteBusinessName", "Nombre / Razon social", "business", Keyboard::text, Caps::words},
    {"quoteGiro", "Giro", "work", Keyboard::text, Caps::sentences},
    {"quoteEmail", "Email", "email", Keyboard::email, Caps::none},
    {"quotePhone", "Telefono", "person", Keyboard::phone, Caps::none},
    {"quoteAddress", "Direccion", "home", Keyboard::text, Caps::words},
    {"quoteCommune", "Comuna", "map", Keyboard::text, Caps::words},
    {"quoteCity", "Ciudad", "location_city", Keyboard::text, Caps::words},
};
// Keeps the table and the Field enum the same length. The constructor indexes kFields by Field
// value, so growing one without the other stops the build.
static_assert(std::size(kFields) == std::size_t(QuotationPanel::fieldCount));

// A rounded box on the page colour. The style sheet selects by object name, so it styles only this
// frame and not the labels and fields inside it.
QFrame* box(const QString& name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
                             .arg(name, ui::color(ui::colors::page).name()));
    return frame;
}

// A word-wrapped label in the muted text colour, used for the subtitle, the item count and the
// customer hint.
QLabel* mutedLabel(const QString& text, int size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui::appFont(size));
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    return label;
}

}  // namespace

QuotationPanel::QuotationPanel(Actions actions, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("quotationPanel"));

    // Title, the optional-data line and "Volver".
    auto* title = new QLabel(QStringLiteral("Crear cotizacion"), this);
    title->setFont(ui::appFont(20, QFont::Black));
    auto* subtitle = mutedLabel(QStringLiteral("Datos del cliente opcionales"), 13, this);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    // A text-style button that never becomes auto-default, at least 44 pixels high, aligned to the
    // top of the title row.
    _back = new QPushButton(ui::icon(QStringLiteral("arrow_back"), ui::color(ui::colors::brandRed)),
                            QStringLiteral("Volver"), this);
    _back->setObjectName(QStringLiteral("quoteBack"));
    ui::setButtonKind(_back, ui::ButtonKind::text);
    _back->setAutoDefault(false);
    _back->setMinimumHeight(44);
    auto* top = new QHBoxLayout;
    top->addLayout(titles, 1);
    top->addWidget(_back, 0, Qt::AlignTop);

    // The scrolling body: the total box, then the customer box.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("quoteBody"));
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 4, 0);
    bodyColumn->setSpacing(12);

    QFrame* totalBox = box(QStringLiteral("quoteTotalBox"), body);
    auto* totalCaption = new QLabel(QStringLiteral("Total cotizado"), totalBox);
    totalCaption->setFont(ui::appFont(14, QFont::Bold));
    _total = new QLabel(totalBox);
    _total->setObjectName(QStringLiteral("quoteTotal"));
    _total->setFont(ui::appFont(30, QFont::Black));
    _total->setStyleSheet(QStringLiteral("color: %1;").arg(ui::color(ui::colors::brandRed).name()));
    _count = mutedLabel(QString(), 13, totalBox);
    _count->setObjectName(QStringLiteral("quoteItemCount"));
    auto* totalColumn = new QVBoxLayout(totalBox);
    totalColumn->setContentsMargins(16, 12, 16, 12);
    totalColumn->setSpacing(2);
    totalColumn->addWidget(totalCaption);
    totalColumn->addWidget(_total);
    totalColumn->addWidget(_count);
    bodyColumn->addWidget(totalBox);

    QFrame* customerBox = box(QStringLiteral("quoteCustomerBox"), body);
    auto* customerTitle = new QLabel(QStringLiteral("Cliente"), customerBox);
    customerTitle->setFont(ui::appFont(16, QFont::Bold));
    auto* customerColumn = new QVBoxLayout(customerBox);
    customerColumn->setContentsMargins(16, 12, 16, 16);
    customerColumn->setSpacing(10);
    customerColumn->addWidget(customerTitle);
    customerColumn->addWidget(mutedLabel(
        QStringLiteral("Opcional. Si lo dejas vacio, la cotizacion se emite sin cliente asociado."),
        13, customerBox));
    // Each field is built from its kFields entry in Field order, so _fields[i] is the field for
    // Field i. For RUT the names become "quoteRutField" and "quoteRutInput".
    for (int i = 0; i < fieldCount; ++i) {
        const FieldLook& look = kFields[i];
        auto* field =
            new CustomerField(QString::fromLatin1(look.label), QString::fromLatin1(look.icon),
                              look.keyboard, look.capitalization, customerBox);
        field->setObjectName(QString::fromLatin1(look.name) + QStringLiteral("Field"));
        field->lineEdit()->setObjectName(QString::fromLatin1(look.name) + QStringLiteral("Input"));
        customerColumn->addWidget(field);
        _fields[i] = field;
    }
    bodyColumn->addWidget(customerBox);
    bodyColumn->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("quoteScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget with the horizontal bar off makes the body take the area's width, so only
    // vertical scrolling happens.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the body, which was created without a parent.
    scroll->setWidget(body);

    // A dark filled button, as "COTIZAR" in the cart.
    _complete = new ui::BusyButton(ui::icon(QStringLiteral("check"), Qt::white),
                                   QStringLiteral("Completar"), this);
    _complete->setObjectName(QStringLiteral("quoteComplete"));
    _complete->setFixedHeight(58);
    _complete->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }")
                                 .arg(ui::color(ui::colors::onSurface).name()));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addLayout(top);
    column->addWidget(scroll, 1);
    column->addWidget(_complete);

    // "Volver" is ignored while a quotation is on its way, on top of the button being disabled
    // then. It also does nothing when no cancel action was given.
    connect(_back, &QPushButton::clicked, this, [this] {
        if (!_submitting && _actions.cancel) _actions.cancel();
    });
    connect(_complete, &QPushButton::clicked, this, &QuotationPanel::confirm);
    // Shows a zero total and "0 productos" until the owner sets the cart.
    setCart(0, 0);
}

// A count of 1 gives "1 producto". Any other count, including 0, takes the plural, so 3 gives "3
// productos".
void QuotationPanel::setCart(double total, std::int64_t itemCount) {
    _total->setText(formatClp(total));
    _count->setText(QString::number(itemCount) + QStringLiteral(" producto") +
                    (itemCount == 1 ? QString() : QStringLiteral("s")));
}

// _submitting is the flag confirm and the back handler test, so both guards follow what the owner
// sets here.
void QuotationPanel::setSubmitting(bool submitting) {
    _submitting = submitting;
    _back->setEnabled(!submitting);
    _complete->setBusy(submitting, QStringLiteral("Procesando..."));
}

// Only the texts are emptied; the total and count stay until the next setCart.
void QuotationPanel::clear() {
    for (CustomerField* field : _fields) field->lineEdit()->clear();
}

void QuotationPanel::confirm() {
    if (_submitting) return;
    // Focus leaves the field being edited, so its line edit finishes editing before the texts are
    // read.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // The texts go in Field order, unchecked, so empty fields are passed on as they are.
    const QuotationCustomerInfo customer = QuotationCustomerInfo::fromControllers(
        _fields[rut]->text(), _fields[businessName]->text(), _fields[giro]->text(),
        _fields[email]->text(), _fields[phone]->text(), _fields[address]->text(),
        _fields[commune]->text(), _fields[city]->text());
    // Nothing happens without a submit action. The panel does not mark itself submitting; the
    // owner does that through setSubmitting.
    if (_actions.submit) _actions.submit(customer);
}

}  // namespace tarvo
