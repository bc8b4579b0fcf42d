#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class QAction;

namespace tarvo {

class KeyValueStore;
class PosScreenState;

namespace ui {
class MetricPill;
}

// The counter's header: the logo, the day's figures and the screen's actions. Below 880 wide
// it is three rows (logo and title, actions, figures) 164 high; from 880 one row 84 high.
class PosHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWideFrom = 880;

    explicit PosHeader(PosScreenState& state, QWidget* parent = nullptr);

    void sync();
    bool isWideLayout() const { return _wide; }
    QMenu* accountMenu() const { return _accountMenu; }
    // Opens "Documentos rechazados" (as the header's refused-documents button does).
    void openRefusedDocuments();
    // The store where the printer dialog keeps the kitchen printer; without one the dialog
    // offers no kitchen choice.
    void setPrinterPreferences(KeyValueStore* preferences) { _printerPreferences = preferences; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    PosScreenState& _state;
    QLabel* _logo;
    QLabel* _title;
    QScrollArea* _metricsArea;
    QScrollArea* _actionsArea;
    ui::MetricPill* _salesToday;
    ui::MetricPill* _totalToday;
    ui::MetricPill* _cartCount;
    ui::MetricPill* _offline;
    ui::MetricPill* _pending;
    // Documents the server refused: shown only while there are some, first among the figures;
    // opens their list.
    QToolButton* _refused;
    QToolButton* _quotations;
    QMenu* _accountMenu;
    QAction* _userEntry;
    QAction* _cashRegisterEntry;
    bool _wide = true;
    KeyValueStore* _printerPreferences = nullptr;
};

}  // namespace tarvo
