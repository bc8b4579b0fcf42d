#pragma once

// The ESC/POS emulator every backend offers beside the real printers: a virtual 80 mm printer
// that writes each job to files instead of paper (the raw bytes, the preview text and a picture
// of the paper), so a till without a printer, the demo and the tests can see what would print.

#include "core/json_value.h"

#include <QByteArray>
#include <QString>

namespace tarvo {

class Clock;

// "Emulador ESC/POS 80mm".
QString emulatorLabel();

// "ESC POS Emulator" inside "TarvoPOS Zevuruzezuv" in the system's temporary folder (native
// separators).
QString emulatorFolder();

// The file stem for a job id: letters, digits, "_" and "-" kept, every other run one "_".
QString emulatorFileStem(const QString& jobId);

// The emulator's entry in a backend's device list.
Json emulatorDevice(const QString& backend, bool selected);

// Writes last_voucher.bin, last_voucher.txt, last_voucher.png and <stem>_<milliseconds>.bin
// into the emulator's folder and answers with the folder. Throws PrinterBackendError when the
// folder or a file cannot be written.
QString writeEmulatorJob(const QByteArray& bytes, const QString& previewText, const QString& jobId,
                         const Clock& clock);

}  // namespace tarvo
