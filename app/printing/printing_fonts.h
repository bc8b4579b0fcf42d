#pragma once

#include <QFont>

namespace tarvo {

// The faces bundled with the app (Liberation, SIL OFL): a bold sans with Arial's metrics for the
// fiscal header and a monospace for the emulator's picture of the paper.
enum class PrintingFace { sansBold, mono, monoBold };

// A font of the bundled face at the given pixel size. The faces are registered with the font
// database on first use, so a QGuiApplication must exist.
QFont printingFont(PrintingFace face, int pixelSize);

}  // namespace tarvo
