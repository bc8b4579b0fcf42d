#pragma once

#include "sales/receiver_validation.h"

#include <QWidget>

#include <array>

class QGridLayout;

namespace tarvo {

namespace detail {
class CustomerField;
}

// The seven fields of a factura's receiver. From twoColumnWidth wide the fields pair up (RUT
// with business name, giro with address, commune with city, e-mail alone); narrower, one per
// row. The fields move between the layouts, so typed text and focus survive a resize.
class ReceiverForm : public QWidget {
    Q_OBJECT

public:
    explicit ReceiverForm(int twoColumnWidth, QWidget* parent = nullptr);

    ReceiverTexts texts() const;
    void setTexts(const ReceiverTexts& texts);

    // Shows each message under its field; empty messages hide theirs.
    void setErrors(const ReceiverErrors& errors);
    ReceiverErrors errors() const;

    bool isTwoColumns() const { return _twoColumns; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum Field { rut, businessName, giro, address, commune, city, email, fieldCount };

    void arrange(bool twoColumns);

    int _twoColumnWidth;
    bool _twoColumns = false;
    QGridLayout* _grid;
    std::array<detail::CustomerField*, fieldCount> _fields{};
};

}  // namespace tarvo
