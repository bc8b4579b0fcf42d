#pragma once

#include <QWidget>

#include <vector>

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

// The counter's header: the logo, the day's figures (with the register's state) and the screen's
// actions. Below 880 wide it is three rows (logo and title, actions, figures) 164 high; from 880
// one row 84 high. Where the row is short of width (a 1024 or 1366 window) the actions turn into
// 72-wide buttons with the label under the icon, and the figures that do not fit one line go
// into two lines of compact pills: nothing is pushed out of the window.
class PosHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWideFrom = 880;

    explicit PosHeader(PosScreenState& state, QWidget* parent = nullptr);

    void sync();
    bool isWideLayout() const { return _wide; }
    bool compactActions() const { return _compactActions; }
    bool compactMetrics() const { return _compactMetrics; }
    QMenu* accountMenu() const { return _accountMenu; }
    // Opens "Documentos rechazados" (as the header's refused-documents button does).
    void openRefusedDocuments();
    // The store where the printer dialog keeps the kitchen printer; without one the dialog
    // offers no kitchen choice.
    void setPrinterPreferences(KeyValueStore* preferences) { _printerPreferences = preferences; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    // Places the figures in the area's content, in one line or in up to two compact lines.
    void placeMetrics(int width, int height);
    void setCompactActions(bool compact);
    std::vector<QWidget*> shownActions() const;
    std::vector<ui::MetricPill*> shownMetrics() const;

    PosScreenState& _state;
    QLabel* _logo;
    QLabel* _title;
    QScrollArea* _metricsArea;
    QScrollArea* _actionsArea;
    QWidget* _metricsContent;
    std::vector<QToolButton*> _actions;
    std::vector<ui::MetricPill*> _metrics;
    ui::MetricPill* _salesToday;
    ui::MetricPill* _totalToday;
    ui::MetricPill* _cartCount;
    ui::MetricPill* _offline;
    ui::MetricPill* _pending;
    ui::MetricPill* _register;
    // Documents the server refused: shown only while there are some, first among the figures;
    // opens their list.
    QToolButton* _refused;
    QToolButton* _quotations;
    QMenu* _accountMenu;
    QAction* _userEntry;
    QAction* _cashRegisterEntry;
    bool _wide = true;
    bool _compactActions = false;
    bool _compactMetrics = false;
    bool _placing = false;
    KeyValueStore* _printerPreferences = nullptr;
};

}  // namespace tarvo
