#pragma once

#include "backend/customer_info.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tarvo::detail {

// The chosen receiver of a factura as "RUT  ·  business name" on one line, cut with an ellipsis.
// Compact: an outlined button 38 high that asks to edit. Otherwise a green-tinted box titled
// "Receptor de la factura" with an "Editar" button.
class InvoiceCustomerSummary : public QWidget {
    Q_OBJECT

public:
    InvoiceCustomerSummary(const CustomerFiscalInfo& receiver, bool compact,
                           QWidget* parent = nullptr);

    void setReceiver(const CustomerFiscalInfo& receiver);
    QString text() const { return _text; }

    static QString textOf(const CustomerFiscalInfo& receiver);

signals:
    void editRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showElided();

    bool _compact;
    QString _text;
    QPushButton* _compactButton = nullptr;
    QLabel* _label = nullptr;
};

}  // namespace tarvo::detail
