#pragma once

// The kitchen ticket's bar in the table's work area: "Enviar a cocina" and how many lines are
// new or to cancel. Hidden while no kitchen printer is chosen; the button is disabled while there
// is nothing new for the kitchen or a ticket of the table is on its way.

#include <QFrame>

class QLabel;
class QPushButton;

namespace tarvo {

class KitchenTicketSender;
class RestaurantTablesState;

class KitchenSendBar : public QFrame {
    Q_OBJECT

public:
    KitchenSendBar(RestaurantTablesState& state, KitchenTicketSender& sender,
                   QWidget* parent = nullptr);

    QPushButton* sendButton() const { return _send; }
    QLabel* summary() const { return _summary; }

    void sync();

protected:
    // The kitchen printer may have been chosen in the printer dialog while this screen was away.
    void showEvent(QShowEvent* event) override;

private:
    RestaurantTablesState& _state;
    KitchenTicketSender& _sender;
    QLabel* _summary;
    QPushButton* _send;
};

}  // namespace tarvo
