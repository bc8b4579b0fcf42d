/*
 * Drives the receipt printer service through four coroutines, search, prepare, select and test,
 * and shows their outcome. Each action shows the busy page through setBusy, awaits the service,
 * stores the returned status and devices in _status and _devices, and clearBusy calls render,
 * which rebuilds the status line, diagnostics, device tiles, cash-drawer check and kitchen choice
 * from that state. Service errors become a not-ready status with the error's message instead of
 * leaving the coroutine. Each coroutine checks a QPointer after every wait, as the dialog can be
 * deleted while the printer still works. The constructor starts a prepare at once.
 */
#include "ui/printer_dialog.h"

#include "platform/process_runner.h"
#include "printing/kitchen_printer.h"
#include "printing/printer_backend.h"
#include "printing/voucher_printer.h"
#include "ui/icons.h"
#include "ui/progress_spinner.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::ui {

namespace {

// A function-local static built on first use; the dialog's warnings go under "tarvo.ui".
const QLoggingCategory& uiLog() {
    static const QLoggingCategory category("tarvo.ui");
    return category;
}

// The content width the card is sized for; the size rule adds 48 for the 24 px margins left and
// right.
constexpr int kContentWidth = 660;
// Upper bound on the content height; the size rule also caps it at 72 percent of the screen's and
// the window's height.
constexpr int kMaxContentHeight = 560;
// At most this many of the newest log lines go into the diagnostics box.
constexpr int kDiagnosticLines = 10;
// ARGB with full alpha: the text colour of available tiles.
constexpr QRgb kTileText = 0xFF181818;

// Writes the colour as rgba() with alpha from 0 to 255, the scale the other style sheets here use,
// such as rgba(0, 0, 0, 28).
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// The Spanish text of anything the printer service throws.
QString errorMessage(const std::exception& error) {
    // Printer, backend and process errors carry their own message and are tried in that order;
    // anything else falls back to what().
    if (const auto* printer = dynamic_cast<const PrinterException*>(&error))
        return printer->message();
    if (const auto* backend = dynamic_cast<const PrinterBackendError*>(&error))
        return backend->message();
    if (const auto* process = dynamic_cast<const ProcessError*>(&error)) return process->message();
    return QString::fromUtf8(error.what());
}

QString unknownErrorMessage() {
    return QStringLiteral("Error desconocido de impresora.");
}

// A check box whose whole row answers a tap, not only its box and its text: with its minimum
// height it is a full touch target.
class RowCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // The whole widget rectangle is the hit area, so a tap anywhere on the 44 px row toggles.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The box of a check box drawn large enough to see and hit on a touch screen.
QString checkBoxStyle() {
    return QStringLiteral(
        "QCheckBox { spacing: 12px; } "
        "QCheckBox::indicator { width: 26px; height: 26px; }");
}

// The label is fixed to the icon's size and the pixmap is drawn at the label's pixel ratio.
QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(iconPixmap(name, color, size, label->devicePixelRatioF()));
    return label;
}

}  // namespace

// --- device tile ---------------------------------------------------------------------------

PrinterDeviceTile::PrinterDeviceTile(PrinterDevice device, QWidget* parent)
    : QFrame(parent), _device(std::move(device)) {
    setObjectName(QStringLiteral("printerDeviceTile"));
    // The device's id and its selected state are exposed as properties on the tile widget.
    setProperty("deviceId", _device.id);
    setProperty("selectedLook", _device.selected);
    setMinimumHeight(64);
    // Only available devices get the hand cursor; mouseReleaseEvent likewise emits only for them.
    setCursor(_device.available ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Makes the tile paint the background and border its style sheet sets.
    setAttribute(Qt::WA_StyledBackground);

    // Unavailable devices get translucent black text (alpha 115) for the label, the detail, the
    // leading icon and an unchecked mark.
    const QColor text = _device.available ? color(kTileText) : QColor(0, 0, 0, 115);
    const QColor red = color(colors::brandRed);
    const QColor green = color(colors::success);

    // Selected: a yellow tint with a 2 px red border; otherwise a white fill with a faint 1 px
    // border.
    const QString look =
        _device.selected
            ? QStringLiteral("background: %1; border: 2px solid %2; border-radius: 10px;")
                  .arg(rgba(QColor(0xFF, 0xC7, 0x2C, 80)), rgba(red))
            : QStringLiteral(
                  "background: white; border: 1px solid rgba(0, 0, 0, 28); "
                  "border-radius: 10px;");
    // The second rule keeps the child labels without a border or fill of their own over the tile.
    setStyleSheet(QStringLiteral("#printerDeviceTile { %1 } #printerDeviceTile QLabel { "
                                 "border: none; background: transparent; }")
                      .arg(look));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(14);

    // The leading icon follows the backend and turns red on the selected tile.
    QLabel* leading =
        iconLabel(iconNameFor(_device.backend), _device.selected ? red : text, 26, this);
    leading->setObjectName(QStringLiteral("printerDeviceIcon"));
    leading->setProperty("iconName", iconNameFor(_device.backend));
    row->addWidget(leading);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("printerDeviceLabel"));
    label->setFont(appFont(15, QFont::Black));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(text)));
    // Elided at 460 px; the tooltip keeps the full label.
    label->setText(label->fontMetrics().elidedText(_device.label, Qt::ElideRight, 460));
    label->setToolTip(_device.label);
    texts->addWidget(label);

    // The detail line joins the device's own detail and the permission and connection notes with
    // middle dots, and is hidden when none apply.
    QStringList parts;
    if (_device.detail && !_device.detail->isEmpty()) parts.append(*_device.detail);
    if (_device.requiresPermission) parts.append(QStringLiteral("requiere permiso"));
    if (!_device.available) parts.append(QStringLiteral("no conectado"));
    auto* detail = new QLabel(this);
    detail->setObjectName(QStringLiteral("printerDeviceDetail"));
    detail->setFont(appFont(12));
    detail->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(text)));
    detail->setText(detail->fontMetrics().elidedText(parts.join(QStringLiteral("  \u00b7  ")),
                                                     Qt::ElideRight, 460));
    detail->setVisible(!parts.isEmpty());
    texts->addWidget(detail);
    row->addLayout(texts, 1);

    const QString trailingName = trailingIconName();
    QLabel* trailing = iconLabel(
        trailingName, trailingName == QLatin1String("radio_unchecked") ? text : green, 24, this);
    trailing->setObjectName(QStringLiteral("printerDeviceMark"));
    trailing->setProperty("iconName", trailingName);
    row->addWidget(trailing);
}

QString PrinterDeviceTile::iconNameFor(const QString& backend) {
    if (backend == QLatin1String("usb")) return QStringLiteral("usb");
    if (backend == QLatin1String("imin")) return QStringLiteral("receipt");
    // Installed printers, whichever system spools them.
    if (backend == QLatin1String("windows") || backend == QLatin1String("cups"))
        return QStringLiteral("printer");
    // Any other backend gets the cable icon.
    return QStringLiteral("cable");
}

QString PrinterDeviceTile::trailingIconName() const {
    // Selected comes first: a selected printer that is also ready shows the check, not the filled
    // radio.
    if (_device.selected) return QStringLiteral("check_circle");
    if (_device.ready) return QStringLiteral("radio_checked");
    return QStringLiteral("radio_unchecked");
}

void PrinterDeviceTile::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // Only a left-button release still inside the tile counts, so a press dragged off it selects
    // nothing.
    if (event->button() == Qt::LeftButton && _device.available && rect().contains(event->pos()))
        emit tapped(_device);
}

// --- snack bar -----------------------------------------------------------------------------

PrinterSnackBar::PrinterSnackBar(QWidget* parent) : QLabel(parent), _hideTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("printerSnackBar"));
    setWordWrap(true);
    setFont(appFont(14, QFont::Medium));
    setAttribute(Qt::WA_StyledBackground);
    _hideTimer->setSingleShot(true);
    // Each message shows for 4 s; showMessage restarts the single-shot timer, so a newer message
    // gets its full time.
    _hideTimer->setInterval(4000);
    connect(_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void PrinterSnackBar::showMessage(const QString& message, Kind kind) {
    _kind = kind;
    setProperty("kind",
                kind == Kind::success ? QStringLiteral("success") : QStringLiteral("error"));
    const QColor background = color(kind == Kind::success ? colors::success : colors::brandRed);
    setStyleSheet(QStringLiteral("#printerSnackBar { background: %1; color: white; "
                                 "border-radius: 6px; padding: 14px 16px; }")
                      .arg(rgba(background)));
    setText(message);
    place();
    show();
    raise();
    _hideTimer->start();
}

void PrinterSnackBar::place() {
    QWidget* host = parentWidget();
    if (host == nullptr) return;
    // Centred on the parent, at most 560 wide and leaving 24 px each side: a 700 wide parent gives
    // width 560 at x 70, placed 84 px above the parent's bottom.
    const int width = std::min(host->width() - 48, 560);
    // The word-wrapped height for that width, else the size hint's height.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - height - 84, width, height);
}

// --- dialog --------------------------------------------------------------------------------

PrinterDialog::PrinterDialog(VoucherPrinter& printer, QWidget* parent,
                             KeyValueStore* kitchenPreferences)
    : SheetDialog(parent), _printer(printer), _kitchenPreferences(kitchenPreferences) {
    setObjectName(QStringLiteral("printerDialog"));
    setWindowTitle(QStringLiteral("Impresora"));
    setModal(true);

    // The dialog's rows are laid out on the sheet's card, which the card size rule below sizes.
    auto* root = new QVBoxLayout(card());
    root->setContentsMargins(24, 20, 24, 16);
    root->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Impresora"), this);
    title->setObjectName(QStringLiteral("printerDialogTitle"));
    title->setFont(appFont(22, QFont::Bold));
    root->addWidget(title);

    _pages = new QStackedWidget(this);
    _pages->setObjectName(QStringLiteral("printerDialogPages"));
    // The content is 660 wide and 0.72 of the screen's height (at most 560) where the window has
    // room for it; the device list takes what is left over after the other rows.
    _pages->setMinimumSize(0, 0);
    _pages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 1: the pages take the height left after the title and the actions.
    root->addWidget(_pages, 1);

    // Busy page: a spinner with the running action's message.
    auto* busyPage = new QWidget(_pages);
    busyPage->setObjectName(QStringLiteral("printerBusyPage"));
    auto* busyLayout = new QVBoxLayout(busyPage);
    busyLayout->addStretch(1);
    auto* spinner = new ProgressSpinner(40, color(colors::brandRed), busyPage);
    spinner->setObjectName(QStringLiteral("printerBusySpinner"));
    busyLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    busyLayout->addSpacing(14);
    _busyLabel = new QLabel(busyPage);
    _busyLabel->setObjectName(QStringLiteral("printerBusyMessage"));
    _busyLabel->setFont(appFont(15, QFont::Bold));
    _busyLabel->setAlignment(Qt::AlignCenter);
    busyLayout->addWidget(_busyLabel);
    busyLayout->addStretch(1);
    // The busy page is index 0 and the content page index 1; render switches between them by those
    // indices.
    _pages->addWidget(busyPage);

    // Content page: status line, devices, diagnostics.
    auto* content = new QWidget(_pages);
    content->setObjectName(QStringLiteral("printerContentPage"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(12);
    _statusIcon = new QLabel(content);
    _statusIcon->setObjectName(QStringLiteral("printerStatusIcon"));
    _statusIcon->setFixedSize(28, 28);
    statusRow->addWidget(_statusIcon, 0, Qt::AlignTop);
    auto* statusTexts = new QVBoxLayout();
    statusTexts->setSpacing(2);
    _statusMessage = new QLabel(content);
    _statusMessage->setObjectName(QStringLiteral("printerStatusMessage"));
    _statusMessage->setFont(appFont(15, QFont::Bold));
    _statusMessage->setWordWrap(true);
    statusTexts->addWidget(_statusMessage);
    _statusDetail = new QLabel(content);
    _statusDetail->setObjectName(QStringLiteral("printerStatusDetail"));
    _statusDetail->setFont(appFont(13));
    _statusDetail->setWordWrap(true);
    _statusDetail->setStyleSheet(
        QStringLiteral("color: %1;").arg(rgba(color(colors::onSurfaceMuted))));
    statusTexts->addWidget(_statusDetail);
    statusRow->addLayout(statusTexts, 1);
    column->addLayout(statusRow);

    auto* heading = new QLabel(QStringLiteral("Impresoras detectadas"), content);
    heading->setObjectName(QStringLiteral("printerDevicesHeading"));
    heading->setFont(appFont(16, QFont::Bold));
    column->addSpacing(4);
    column->addWidget(heading);

    auto* frame = new QFrame(content);
    frame->setObjectName(QStringLiteral("printerDeviceFrame"));
    frame->setStyleSheet(
        QStringLiteral(
            "#printerDeviceFrame { border: 1px solid rgba(0, 0, 0, 28); border-radius: 10px; "
            "background: %1; }")
            .arg(rgba(color(colors::page))));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(frame);
    scroll->setObjectName(QStringLiteral("printerDeviceScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent; setWidget hands it to the scroll area.
    _deviceList = new QWidget();
    _deviceList->setObjectName(QStringLiteral("printerDeviceList"));
    _deviceList->setStyleSheet(QStringLiteral("#printerDeviceList { background: transparent; }"));
    _deviceLayout = new QVBoxLayout(_deviceList);
    _deviceLayout->setContentsMargins(10, 10, 10, 10);
    _deviceLayout->setSpacing(6);
    scroll->setWidget(_deviceList);
    frameLayout->addWidget(scroll);
    // The device frame is the content page's stretching row, so the list grows or scrolls with the
    // card's height.
    column->addWidget(frame, 1);

    // Stored per receipt printer: the drawer hangs on the printer, so another printer may have
    // none (or another setting).
    _cashDrawer = new RowCheckBox(QStringLiteral("Abrir cajon al cobrar en efectivo"), content);
    _cashDrawer->setObjectName(QStringLiteral("cashDrawerCheck"));
    _cashDrawer->setMinimumHeight(44);
    _cashDrawer->setFont(appFont(14));
    _cashDrawer->setStyleSheet(checkBoxStyle());
    column->addWidget(_cashDrawer);
    // Reacts to the cashier's taps only: renderCashDrawer blocks the box's signals while it sets
    // the state.
    connect(_cashDrawer, &QCheckBox::toggled, this, &PrinterDialog::chooseCashDrawer);

    // The kitchen row and auto-send check are built only with kitchen preferences; without them
    // renderKitchenChoice returns at once and chooseKitchenPrinter is never connected.
    if (_kitchenPreferences != nullptr) {
        auto* kitchenRow = new QHBoxLayout();
        kitchenRow->setSpacing(12);
        auto* kitchenLabel = new QLabel(QStringLiteral("Impresora de cocina"), content);
        kitchenLabel->setObjectName(QStringLiteral("kitchenPrinterHeading"));
        kitchenLabel->setFont(appFont(15, QFont::Bold));
        kitchenRow->addWidget(kitchenLabel);
        _kitchenChoice = new QComboBox(content);
        _kitchenChoice->setObjectName(QStringLiteral("kitchenPrinterChoice"));
        _kitchenChoice->setMinimumHeight(44);
        _kitchenChoice->setFont(appFont(14));
        // List entries a finger can hit: the styled delegate honours the items' height.
        _kitchenChoice->setItemDelegate(new QStyledItemDelegate(_kitchenChoice));
        _kitchenChoice->setStyleSheet(
            QStringLiteral(
                "QComboBox { background: white; color: %1; border: 1px solid rgba(0, 0, 0, 40); "
                "border-radius: 8px; padding: 0 12px; }"
                "QComboBox::drop-down { border: none; width: 32px; }"
                "QComboBox::down-arrow { image: url(:/icons/expand_more.svg); width: 22px; "
                "height: 22px; }"
                "QComboBox QAbstractItemView { background: white; color: %1; "
                "selection-background-color: rgba(215, 25, 32, 30); selection-color: %1; }"
                "QComboBox QAbstractItemView::item { min-height: 44px; padding: 0 12px; }")
                .arg(color(colors::onSurface).name()));
        kitchenRow->addWidget(_kitchenChoice, 1);
        column->addLayout(kitchenRow);
        _kitchenAutoSend =
            new RowCheckBox(QStringLiteral("Enviar la comanda al agregar cada producto"), content);
        _kitchenAutoSend->setObjectName(QStringLiteral("kitchenAutoSendCheck"));
        _kitchenAutoSend->setMinimumHeight(44);
        _kitchenAutoSend->setFont(appFont(14));
        _kitchenAutoSend->setStyleSheet(checkBoxStyle());
        column->addWidget(_kitchenAutoSend);
        // activated fires only on the user's pick, so refilling the list in renderKitchenChoice
        // never writes the preference.
        connect(_kitchenChoice, &QComboBox::activated, this, &PrinterDialog::chooseKitchenPrinter);
        connect(_kitchenAutoSend, &QCheckBox::toggled, this, [this](bool on) {
            try {
                // Stored on each toggle; a failed write shows the error in the snack bar and
                // leaves the box as tapped.
                storeKitchenAutoSend(*_kitchenPreferences, on);
            } catch (const PreferencesError& error) {
                _snackBar->showMessage(error.message(), PrinterSnackBar::Kind::error);
            }
        });
    }

    _diagnosticToggle = new QPushButton(QStringLiteral("Diagnostico"), content);
    _diagnosticToggle->setObjectName(QStringLiteral("printerDiagnosticToggle"));
    // Checkable, so its toggled state opens and closes the diagnostics box below it.
    _diagnosticToggle->setCheckable(true);
    setButtonKind(_diagnosticToggle, ButtonKind::text);
    _diagnosticToggle->setIcon(icon(QStringLiteral("expand_more"), color(colors::brandRed)));
    _diagnosticToggle->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px;"));
    column->addWidget(_diagnosticToggle);

    _diagnosticBox = new QPlainTextEdit(content);
    _diagnosticBox->setObjectName(QStringLiteral("printerDiagnosticBox"));
    _diagnosticBox->setReadOnly(true);
    // No wrapping keeps each log line on one row; long lines scroll sideways.
    _diagnosticBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    _diagnosticBox->setMaximumHeight(140);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    _diagnosticBox->setFont(mono);
    _diagnosticBox->setStyleSheet(
        QStringLiteral("#printerDiagnosticBox { background: #1F1B1A; color: white; border: none; "
                       "border-radius: 8px; padding: 8px; }"));
    _diagnosticBox->hide();
    column->addWidget(_diagnosticBox);
    connect(_diagnosticToggle, &QPushButton::toggled, this, [this](bool open) {
        _diagnosticBox->setVisible(open);
        _diagnosticToggle->setIcon(
            icon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                 color(colors::brandRed)));
    });
    _pages->addWidget(content);

    // The actions stay usable while an action runs: a slow printer never locks the user in.
    auto* actions = new QHBoxLayout();
    actions->setSpacing(10);
    actions->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("printerCloseButton"));
    setButtonKind(close, ButtonKind::text);
    auto* search = new QPushButton(icon(QStringLiteral("refresh"), color(colors::brandRed)),
                                   QStringLiteral("Buscar"), this);
    search->setObjectName(QStringLiteral("printerSearchButton"));
    setButtonKind(search, ButtonKind::outlined);
    auto* prepareButton = new QPushButton(icon(QStringLiteral("settings"), color(colors::brandRed)),
                                          QStringLiteral("Preparar"), this);
    prepareButton->setObjectName(QStringLiteral("printerPrepareButton"));
    setButtonKind(prepareButton, ButtonKind::outlined);
    auto* testButton =
        new QPushButton(icon(QStringLiteral("printer"), Qt::white), QStringLiteral("Prueba"), this);
    testButton->setObjectName(QStringLiteral("printerTestButton"));
    for (QPushButton* button : {close, search, prepareButton, testButton}) {
        // No button is auto-default, so Enter does not trigger one; 44 px high for a finger.
        button->setAutoDefault(false);
        button->setMinimumHeight(44);
        actions->addWidget(button);
    }
    root->addLayout(actions);
    // Height is 20 top margin + title + 14 + content + 14 + actions + 16 bottom. Example: with a
    // 1000 high screen and window the content is min(560, 720, 720) = 560. Width is 660 plus 48.
    setCardSizeRule([title, actions](const QSize& window) {
        const QScreen* shown = QGuiApplication::primaryScreen();
        // 800 stands in for the screen's height when there is no primary screen.
        const int screenHeight = shown != nullptr ? shown->availableGeometry().height() : 800;
        const int contentHeight =
            std::min({kMaxContentHeight, static_cast<int>(screenHeight * 0.72),
                      static_cast<int>(window.height() * 0.72)});
        return QSize(kContentWidth + 48, 20 + title->sizeHint().height() + 14 + contentHeight + 14 +
                                             actions->sizeHint().height() + 16);
    });

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(search, &QPushButton::clicked, this, &PrinterDialog::refreshOnly);
    connect(prepareButton, &QPushButton::clicked, this, &PrinterDialog::prepare);
    connect(testButton, &QPushButton::clicked, this, &PrinterDialog::test);

    // A child of the card that place() positions by hand over its lower part, outside any layout.
    _snackBar = new PrinterSnackBar(card());

    render();
    // render shows an unknown status and no devices first; prepare then switches to the busy page
    // at once and runs the first listing.
    prepare();
}

PrinterDialog::~PrinterDialog() = default;

void PrinterDialog::resizeEvent(QResizeEvent* event) {
    SheetDialog::resizeEvent(event);
    // Showing the same message again re-places the bar for the new size, and also restarts its 4 s
    // timer.
    if (_snackBar->isVisible()) _snackBar->showMessage(_snackBar->text(), _snackBar->kind());
}

QStringList PrinterDialog::diagnosticLines(const std::optional<PrinterStatus>& status) {
    QStringList lines;
    if (!status) return lines;
    const QStringList& logs = status->logs;
    for (qsizetype i = logs.size() - 1; i >= 0 && lines.size() < kDiagnosticLines; --i)
        lines.append(logs.at(i));
    return lines;
}

QString PrinterDialog::statusDetail(const std::optional<PrinterStatus>& status,
                                    const std::vector<PrinterDevice>& devices) {
    // Always begins with the backend (none without a status), then the device path when known, and
    // a note when no device is marked selected.
    QStringList parts{QStringLiteral("Backend: ") +
                      (status ? status->backend : QStringLiteral("none"))};
    if (status && status->devicePath) parts.append(*status->devicePath);
    const bool anySelected = std::any_of(devices.begin(), devices.end(),
                                         [](const PrinterDevice& d) { return d.selected; });
    if (!anySelected) parts.append(QStringLiteral("Sin impresora fija seleccionada"));
    return parts.join(QStringLiteral("  \u00b7  "));
}

void PrinterDialog::setBusy(const QString& message) {
    _busy = true;
    _busyMessage = message;
    render();
}

void PrinterDialog::clearBusy() {
    _busy = false;
    _busyMessage.reset();
    render();
}

// Logs the failure and keeps the last backend and log lines so the diagnostics stay, with the
// failure as the message and ready false; the device list is left as it was.
void PrinterDialog::showServiceError(const QString& action, const QString& message) {
    qCWarning(uiLog).noquote() << "printer dialog:" << action << "failed:" << message;
    PrinterStatus failed;
    failed.ready = false;
    failed.backend = _status ? _status->backend : QStringLiteral("none");
    failed.message = message;
    failed.logs = _status ? _status->logs : QStringList();
    _status = failed;
}

void PrinterDialog::render() {
    // While busy the content page is hidden, though everything below is still rebuilt.
    _pages->setCurrentIndex(_busy ? 0 : 1);
    _busyLabel->setText(_busyMessage.value_or(QString()));

    // A missing status counts as not ready: the warning icon and "Estado desconocido".
    const bool ready = _status && _status->ready;
    _statusIcon->setProperty("iconName",
                             ready ? QStringLiteral("check_circle") : QStringLiteral("warning"));
    _statusIcon->setPixmap(iconPixmap(
        ready ? QStringLiteral("check_circle") : QStringLiteral("warning"),
        color(ready ? colors::success : colors::brandRed), 28, _statusIcon->devicePixelRatioF()));
    _statusMessage->setText(_status ? _status->message : QStringLiteral("Estado desconocido"));
    _statusDetail->setText(statusDetail(_status, _devices));

    const QStringList lines = diagnosticLines(_status);
    _diagnosticBox->setPlainText(lines.isEmpty() ? QStringLiteral("Sin eventos de impresora.")
                                                 : lines.join(QLatin1Char('\n')));
    renderDevices();
}

void PrinterDialog::renderDevices() {
    // Printer lists are a handful of rows: the tiles are rebuilt whenever the list changes.
    while (QLayoutItem* item = _deviceLayout->takeAt(0)) {
        // Deleted later, not at once: a tap on a tile calls select, whose setBusy renders again
        // while that tile is still handling its own mouse release.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (_devices.empty()) {
        auto* empty =
            new QLabel(QStringLiteral("No hay impresoras detectadas en este equipo."), _deviceList);
        empty->setObjectName(QStringLiteral("printerNoDevices"));
        empty->setFont(appFont(14, QFont::Bold));
        empty->setAlignment(Qt::AlignCenter);
        _deviceLayout->addWidget(empty);
    } else {
        for (const PrinterDevice& device : _devices) {
            auto* tile = new PrinterDeviceTile(device, _deviceList);
            connect(tile, &PrinterDeviceTile::tapped, this,
                    [this](const PrinterDevice& tapped) { select(tapped); });
            _deviceLayout->addWidget(tile);
        }
    }
    // The stretch keeps the tiles at the top of a taller frame; the next rebuild takes it out with
    // the other items.
    _deviceLayout->addStretch(1);
    renderCashDrawer();
    renderKitchenChoice();
}

namespace {
// The receipt printer the list marks as chosen (the stored one, or the system's default while
// nothing is stored).
std::optional<QString> chosenReceiptPrinter(const std::vector<PrinterDevice>& devices) {
    // The first selected device counts; its path, else its label, is the key of the cash-drawer
    // setting, the same form the kitchen list uses.
    for (const PrinterDevice& device : devices) {
        if (device.selected) return device.devicePath.value_or(device.label);
    }
    return std::nullopt;
}
}  // namespace

void PrinterDialog::renderCashDrawer() {
    const std::optional<QString> printer = chosenReceiptPrinter(_devices);
    // Signals blocked so setting the check does not call chooseCashDrawer and write the value
    // back.
    const QSignalBlocker block(_cashDrawer);
    // With no chosen printer the box is disabled and shows the setting for an empty name.
    _cashDrawer->setEnabled(printer.has_value());
    _cashDrawer->setChecked(_printer.opensDrawerOnCash(printer.value_or(QString())));
    _cashDrawer->setToolTip(printer ? QStringLiteral("Para %1").arg(*printer) : QString());
}

void PrinterDialog::chooseCashDrawer(bool on) {
    const std::optional<QString> printer = chosenReceiptPrinter(_devices);
    if (!printer) return;
    try {
        _printer.setOpensDrawerOnCash(*printer, on);
    } catch (const PreferencesError& error) {
        _snackBar->showMessage(error.message(), PrinterSnackBar::Kind::error);
    }
    // Rendered from the stored setting after the write, so a failed write puts the box back to
    // what is stored.
    renderCashDrawer();
}

void PrinterDialog::renderKitchenChoice() {
    if (_kitchenChoice == nullptr) return;
    const std::optional<QString> chosen = storedKitchenPrinter(*_kitchenPreferences);
    const QSignalBlocker blockChoice(_kitchenChoice);
    _kitchenChoice->clear();
    // "Ninguna" carries empty data, which chooseKitchenPrinter stores as no kitchen printer.
    _kitchenChoice->addItem(QStringLiteral("Ninguna"), QString());
    bool listed = false;
    for (const PrinterDevice& device : _devices) {
        // Only connected devices are offered; each entry's data is its path, else its label.
        if (!device.available) continue;
        const QString path = device.devicePath.value_or(device.label);
        _kitchenChoice->addItem(device.label, path);
        listed = listed || path == chosen;
    }
    // A chosen printer that is not connected now stays chosen, and says so.
    if (chosen && !listed)
        _kitchenChoice->addItem(*chosen + QStringLiteral(" (no detectada)"), *chosen);
    // A stored choice is found by its data, as listed or added above; without one, index 0
    // (Ninguna) is shown.
    const int index = chosen ? _kitchenChoice->findData(*chosen) : 0;
    _kitchenChoice->setCurrentIndex(std::max(index, 0));
    const QSignalBlocker blockAuto(_kitchenAutoSend);
    _kitchenAutoSend->setChecked(storedKitchenAutoSend(*_kitchenPreferences));
    // Auto-send can be changed only while a kitchen printer is chosen; its stored value shows
    // either way.
    _kitchenAutoSend->setEnabled(chosen.has_value());
}

void PrinterDialog::chooseKitchenPrinter(int index) {
    // An empty path, from the Ninguna entry, clears the stored kitchen printer.
    const QString path = _kitchenChoice->itemData(index).toString();
    try {
        storeKitchenPrinter(*_kitchenPreferences,
                            path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    } catch (const PreferencesError& error) {
        _snackBar->showMessage(error.message(), PrinterSnackBar::Kind::error);
    }
    // Rebuilt from the store after the write, so the box shows what was really stored.
    renderKitchenChoice();
}

void PrinterDialog::refreshOnly() {
    // Started without being awaited; the coroutine runs on by itself and shows its result through
    // render.
    runRefreshOnly();
}

void PrinterDialog::prepare() {
    runPrepare();
}

void PrinterDialog::select(PrinterDevice device) {
    // Devices that are not available ignore taps.
    if (!device.available) return;
    runSelect(std::move(device));
}

void PrinterDialog::test() {
    runTest();
}

QCoro::Task<> PrinterDialog::runRefreshOnly() {
    QPointer<PrinterDialog> self(this);
    // The busy page stays until clearBusy, which follows success and handled failure alike.
    setBusy(QStringLiteral("Buscando impresoras..."));
    try {
        PrinterInventory inventory = co_await _printer.listPrinters();
        // The dialog may have been deleted during the wait; then no member is touched.
        if (!self) co_return;
        // Status and device list both come from the same listing.
        _status = std::move(inventory.status);
        _devices = std::move(inventory.devices);
    } catch (const std::exception& error) {
        if (!self) co_return;
        showServiceError(QStringLiteral("search"), errorMessage(error));
    } catch (...) {
        if (!self) co_return;
        showServiceError(QStringLiteral("search"), unknownErrorMessage());
    }
    clearBusy();
}

QCoro::Task<> PrinterDialog::runPrepare() {
    QPointer<PrinterDialog> self(this);
    setBusy(QStringLiteral("Preparando impresora..."));
    try {
        // Prepares first and lists afterwards, so the devices reflect the prepared backend.
        PrinterStatus prepared = co_await _printer.prepare();
        if (!self) co_return;
        PrinterInventory inventory = co_await _printer.listPrinters();
        if (!self) co_return;
        _status =
            inventory.status.logs.isEmpty() ? std::move(prepared) : std::move(inventory.status);
        _devices = std::move(inventory.devices);
    } catch (const std::exception& error) {
        if (!self) co_return;
        showServiceError(QStringLiteral("prepare"), errorMessage(error));
    } catch (...) {
        if (!self) co_return;
        showServiceError(QStringLiteral("prepare"), unknownErrorMessage());
    }
    clearBusy();
}

QCoro::Task<> PrinterDialog::runSelect(PrinterDevice device) {
    QPointer<PrinterDialog> self(this);
    // The busy message names the tapped device's label.
    setBusy(QStringLiteral("Seleccionando %1...").arg(device.label));
    try {
        PrinterStatus selected = co_await _printer.selectPrinter(device);
        if (!self) co_return;
        PrinterInventory inventory = co_await _printer.listPrinters();
        if (!self) co_return;
        // The reverse of runPrepare: the selection's status wins when it has log lines, otherwise
        // the listing's.
        _status = selected.logs.isEmpty() ? std::move(inventory.status) : std::move(selected);
        _devices = std::move(inventory.devices);
    } catch (const std::exception& error) {
        if (!self) co_return;
        showServiceError(QStringLiteral("select"), errorMessage(error));
    } catch (...) {
        if (!self) co_return;
        showServiceError(QStringLiteral("select"), unknownErrorMessage());
    }
    clearBusy();
}

QCoro::Task<> PrinterDialog::runTest() {
    QPointer<PrinterDialog> self(this);
    setBusy(QStringLiteral("Imprimiendo prueba..."));
    std::optional<QString> success;
    std::optional<QString> failure;
    try {
        // The outcome is only collected here; nothing on the dialog is touched before the self
        // check below.
        const PrintResult result = co_await _printer.printTest();
        success = result.message;
    } catch (const PrinterException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        // The service itself failed (no scheduler, a time-out): shown the same way, and logged.
        failure = errorMessage(error);
        qCWarning(uiLog).noquote() << "printer dialog: test print failed:" << *failure;
    } catch (...) {
        failure = unknownErrorMessage();
        qCWarning(uiLog).noquote() << "printer dialog: test print failed:" << *failure;
    }
    if (!self) co_return;
    // At most one of the two is set, so a single message shows.
    if (success) _snackBar->showMessage(*success, PrinterSnackBar::Kind::success);
    if (failure) _snackBar->showMessage(*failure, PrinterSnackBar::Kind::error);
    // The search that follows shows the job's lines in the diagnostics.
    co_await runRefreshOnly();
}

}  // namespace tarvo::ui
