/*
 * applyTheme gives a QApplication its look: the bundled Roboto faces registered once from
 * resources, a 14 px default font, a palette built from the colors values, and a style sheet
 * filled in with the brand colours. Widgets choose variants through dynamic properties: buttonKind
 * from setButtonKind, and tarvoField, focused and invalid from TextField, which the sheet's
 * attribute selectors match. After such a property changes, the widget must be unpolished and
 * polished again for the sheet to take effect.
 */
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>

namespace tarvo::ui {

namespace {

QString rgb(QRgb argb) {
    // HexRgb drops the alpha and gives "#rrggbb".
    return QColor::fromRgba(argb).name(QColor::HexRgb);
}

void loadFonts() {
    // The static lambda runs on the first call only; a face that fails is reported but not retried
    // on later calls.
    static const bool loaded = [] {
        for (const char* face : {"Regular", "Medium", "Bold", "Black"}) {
            const QString path = QStringLiteral(":/assets/fonts/Roboto-%1.ttf").arg(face);
            if (QFontDatabase::addApplicationFont(path) < 0)
                qWarning().noquote() << "theme: could not load" << path;
        }
        return true;
    }();
    Q_UNUSED(loaded);
}

QPalette palette() {
    QPalette p;
    const QColor text = color(colors::onSurface);
    p.setColor(QPalette::Window, color(colors::page));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, color(colors::surface));
    p.setColor(QPalette::AlternateBase, color(colors::page));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, color(colors::onSurfaceMuted));
    // Palette buttons use brand red so that widgets painted from the palette match the style
    // sheet's buttons.
    p.setColor(QPalette::Button, color(colors::brandRed));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, color(colors::brandRed));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x33, 0x2E, 0x2C));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, color(colors::brandRed));
    return p;
}

QString styleSheet() {
    const QString red = rgb(colors::brandRed);
    const QString pressed = rgb(colors::brandRedPressed);
    const QString ink = rgb(colors::onSurface);
    // In the sheet, %1 is the brand red, %2 its pressed shade and %3 the text colour, filled in by
    // the arg call at the end.
    return QStringLiteral(R"(
QPushButton {
    background: %1; color: white; font-weight: 800; border: none; border-radius: 8px;
    padding: 0 20px; min-height: 44px;
}
QPushButton:pressed { background: %2; }
QPushButton:disabled { background: rgba(215, 25, 32, 150); color: white; }
QPushButton[buttonKind="outlined"] {
    background: white; color: %1; border: 1px solid rgba(0, 0, 0, 40);
}
QPushButton[buttonKind="outlined"]:pressed { background: rgba(215, 25, 32, 20); }
QPushButton[buttonKind="outlined"]:disabled { color: rgba(0, 0, 0, 97); }
QPushButton[buttonKind="text"] { background: transparent; color: %1; }
QPushButton[buttonKind="text"]:pressed { background: rgba(215, 25, 32, 20); }
QPushButton[buttonKind="text"]:disabled { color: rgba(0, 0, 0, 97); }
QPushButton::menu-indicator { image: none; width: 0; }
QFrame[tarvoField="true"] {
    background: white; border: 1px solid rgba(0, 0, 0, 28); border-radius: 8px; padding: 1px;
}
QFrame[tarvoField="true"][focused="true"] { border: 2px solid %1; padding: 0; }
QFrame[tarvoField="true"][invalid="true"] { border: 1px solid %1; padding: 1px; }
QFrame[tarvoField="true"][invalid="true"][focused="true"] { border: 2px solid %1; padding: 0; }
QFrame[tarvoField="true"] QLineEdit {
    border: none; background: transparent; color: %3; padding: 0; font-size: 16px;
}
QToolTip { color: white; background: #332E2C; border: none; padding: 4px 8px; }
QMenu { background: white; border: 1px solid rgba(0, 0, 0, 28); padding: 6px 0; }
QMenu::item { padding: 14px 24px; color: %3; }
QMenu::item:selected { background: rgba(215, 25, 32, 20); }
QMenu::item:disabled { color: rgba(0, 0, 0, 120); }
QMenu::separator { height: 1px; background: rgba(0, 0, 0, 28); margin: 6px 0; }
/* Slim grey scroll bars leave red to the actions; the width stays the 14 px the tables grid's
   column rule counts on. */
QScrollBar:vertical { background: transparent; width: 14px; margin: 0; border: none; }
QScrollBar:horizontal { background: transparent; height: 14px; margin: 0; border: none; }
QScrollBar::handle { background: rgba(0, 0, 0, 56); border-radius: 4px; }
QScrollBar::handle:pressed { background: rgba(0, 0, 0, 110); }
QScrollBar::handle:vertical { min-height: 48px; margin: 2px 3px; }
QScrollBar::handle:horizontal { min-width: 48px; margin: 3px 2px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)")
        .arg(red, pressed, ink);
}

}  // namespace

QFont appFont(int pixelSize, QFont::Weight weight) {
    QFont f(kFontFamily);
    // A pixel size is set rather than a point size, so text sizes do not depend on the screen's
    // DPI.
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

void applyTheme() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Without a QApplication nothing is applied, not even the fonts.
    if (app == nullptr) return;
    // Fonts are registered before the application font is set, so the family can resolve to the
    // bundled faces.
    loadFonts();
    QApplication::setFont(appFont(14));
    QApplication::setPalette(palette());
    app->setStyleSheet(styleSheet());
}

void setButtonKind(QAbstractButton* button, ButtonKind kind) {
    // Every kind other than outlined and text becomes "filled", which no selector names, so such a
    // button gets the plain QPushButton rule.
    const char* name = kind == ButtonKind::outlined ? "outlined"
                       : kind == ButtonKind::text   ? "text"
                                                    : "filled";
    button->setProperty("buttonKind", QString::fromLatin1(name));
    // Repolishing makes the new property value reach the style sheet's selectors.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

}  // namespace tarvo::ui
