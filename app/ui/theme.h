#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;

// The look every screen shares: brand colours, Roboto, filled red buttons, outlined white text
// fields and the warm page colour. applyTheme() installs it once for the whole application;
// screens only pick the names below.
namespace tarvo::ui {

namespace colors {
inline constexpr QRgb brandRed = 0xFFD71920;
inline constexpr QRgb brandRedPressed = 0xFFB0141A;
inline constexpr QRgb brandYellow = 0xFFFFC72C;
inline constexpr QRgb success = 0xFF008F3A;
inline constexpr QRgb page = 0xFFF7F3EC;
inline constexpr QRgb surface = 0xFFFFFFFF;
inline constexpr QRgb onSurface = 0xFF1F1B1A;
inline constexpr QRgb onSurfaceMuted = 0xFF5F5854;
inline constexpr QRgb errorText = 0xFFB3141B;
}  // namespace colors

inline QColor color(QRgb argb) {
    return QColor::fromRgba(argb);
}

// The application's font family.
inline const QString kFontFamily = QStringLiteral("Roboto");

// Roboto at a pixel size and weight.
QFont appFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Loads the bundled Roboto faces and installs font, palette and style sheet on the running
// QApplication. Safe to call more than once.
void applyTheme();

// Button kinds beyond the default filled red button (set as the "buttonKind" property).
enum class ButtonKind { filled, outlined, text };
void setButtonKind(QAbstractButton* button, ButtonKind kind);

}  // namespace tarvo::ui
