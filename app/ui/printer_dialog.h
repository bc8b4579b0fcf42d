#pragma once

// Where the user sees which printer the till will use, chooses another one (an installed printer
// or the ESC/POS emulator), re-checks it, prints a test page and reads the backend's diagnostic
// log. It works on the screen's own VoucherPrinter and keeps no printer state of its own beyond
// the last status and device list: the choice made here is already stored by the backend.

#include "printing/printer_records.h"

#include "ui/sheet_dialog.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace tarvo {

class KeyValueStore;
class VoucherPrinter;

namespace ui {

// One device of the list: icon by backend, label, detail line and a trailing mark. Tapping an
// available device selects it.
class PrinterDeviceTile : public QFrame {
    Q_OBJECT

public:
    explicit PrinterDeviceTile(PrinterDevice device, QWidget* parent = nullptr);

    const PrinterDevice& device() const { return _device; }
    // The leading icon's name for a backend ("printer" for installed printers).
    static QString iconNameFor(const QString& backend);
    // The trailing mark: "check_circle", "radio_checked" or "radio_unchecked".
    QString trailingIconName() const;

signals:
    void tapped(const tarvo::PrinterDevice& device);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PrinterDevice _device;
};

// A short message that floats over the bottom of the dialog, green for success and red for a
// failure, and goes away by itself.
class PrinterSnackBar : public QLabel {
    Q_OBJECT

public:
    enum class Kind { success, error };
    explicit PrinterSnackBar(QWidget* parent);

    void showMessage(const QString& message, Kind kind);
    Kind kind() const { return _kind; }

private:
    void place();

    Kind _kind = Kind::success;
    QTimer* _hideTimer;
};

class PrinterDialog : public SheetDialog {
    Q_OBJECT

public:
    // The dialog starts busy and prepares the printer at once. With `kitchenPreferences` it also
    // offers "Impresora de cocina": any listed device, or none, kept in that store apart from
    // the receipt printer, and whether tickets go out by themselves.
    explicit PrinterDialog(VoucherPrinter& printer, QWidget* parent = nullptr,
                           KeyValueStore* kitchenPreferences = nullptr);
    ~PrinterDialog() override;

    bool isBusy() const { return _busy; }
    std::optional<QString> busyMessage() const { return _busyMessage; }
    const std::optional<PrinterStatus>& status() const { return _status; }
    const std::vector<PrinterDevice>& devices() const { return _devices; }
    PrinterSnackBar* snackBar() const { return _snackBar; }
    // "Abrir cajon al cobrar en efectivo", for the receipt printer the list marks as chosen.
    QCheckBox* cashDrawerCheck() const { return _cashDrawer; }
    // None without a kitchen store.
    QComboBox* kitchenChoice() const { return _kitchenChoice; }
    QCheckBox* kitchenAutoSend() const { return _kitchenAutoSend; }

    // The diagnostic box's lines: the last ten of the status' log, newest first.
    static QStringList diagnosticLines(const std::optional<PrinterStatus>& status);
    // The line under the status message: backend, device path, and whether nothing is chosen.
    static QString statusDetail(const std::optional<PrinterStatus>& status,
                                const std::vector<PrinterDevice>& devices);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Each action is started without waiting and handles its own failures.
    void refreshOnly();
    void prepare();
    void select(PrinterDevice device);
    void test();

    QCoro::Task<> runRefreshOnly();
    QCoro::Task<> runPrepare();
    QCoro::Task<> runSelect(PrinterDevice device);
    QCoro::Task<> runTest();

    void setBusy(const QString& message);
    void clearBusy();
    // A failure that the printer service threw instead of answering: shown in the status line,
    // with the list left as it was.
    void showServiceError(const QString& action, const QString& message);
    void render();
    void renderDevices();
    void renderCashDrawer();
    void chooseCashDrawer(bool on);
    void renderKitchenChoice();
    void chooseKitchenPrinter(int index);

    VoucherPrinter& _printer;
    std::optional<PrinterStatus> _status;
    std::vector<PrinterDevice> _devices;
    bool _busy = true;
    std::optional<QString> _busyMessage;

    QStackedWidget* _pages;
    QLabel* _busyLabel;
    QLabel* _statusIcon;
    QLabel* _statusMessage;
    QLabel* _statusDetail;
    QWidget* _deviceList;
    QVBoxLayout* _deviceLayout;
    QPushButton* _diagnosticToggle;
    QPlainTextEdit* _diagnosticBox;
    PrinterSnackBar* _snackBar;
    QCheckBox* _cashDrawer;
    KeyValueStore* _kitchenPreferences;
    QComboBox* _kitchenChoice = nullptr;
    QCheckBox* _kitchenAutoSend = nullptr;
};

}  // namespace ui
}  // namespace tarvo
