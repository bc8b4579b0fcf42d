#pragma once

// "Crear cotizacion": the panel that takes the place of the cart lines while a quotation is
// being made. It shows the total and the product count, the eight optional customer fields
// (none is validated) and "Completar", which hands the typed customer to the screen. The texts
// are cleared whenever the panel closes, so a new quotation starts empty.

#include "backend/customer_info.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace tarvo {

namespace detail {
class CustomerField;
}
namespace ui {
class BusyButton;
}

class QuotationPanel : public QWidget {
    Q_OBJECT

public:
    enum Field { rut, businessName, giro, email, phone, address, commune, city, fieldCount };

    struct Actions {
        std::function<void()> cancel;
        std::function<void(const QuotationCustomerInfo&)> submit;
    };

    QuotationPanel(Actions actions, QWidget* parent = nullptr);

    // What the panel shows of the cart and whether a quotation is on its way.
    void setCart(double total, std::int64_t itemCount);
    void setSubmitting(bool submitting);
    // Empties the eight fields (the panel closed).
    void clear();

    detail::CustomerField* field(Field which) const { return _fields[which]; }

private:
    // "Completar": the focus leaves the fields and the typed customer goes to the screen.
    void confirm();

    Actions _actions;
    std::array<detail::CustomerField*, fieldCount> _fields{};
    QLabel* _total;
    QLabel* _count;
    QPushButton* _back;
    ui::BusyButton* _complete;
    bool _submitting = false;
};

}  // namespace tarvo
