#pragma once

// The ESC/POS emulator every backend offers beside the real printers: a virtual 80 mm printer
// that writes each job to files instead of paper (the raw bytes, the preview text and a picture
// of the paper), so a till without a printer, the demo and the tests can see what would print.
//
// Facturas carry RUTs and names, so the files go to a folder of this user's only: created 0700,
// files 0600, and a folder that is a symbolic link or belongs to another user is refused. Files
// are never opened through a link planted in their place.

#include "core/json_value.h"

#include <QByteArray>
#include <QString>

namespace tarvo {

class Clock;

// "Emulador ESC/POS 80mm".
QString emulatorLabel();

// "ESC POS Emulator" inside the user's own folder of the system's temporary folder (native
// separators): "TarvoPOS Zevuruzezuv-<uid>" where the temporary folder is shared by all users
// (Unix), "TarvoPOS Zevuruzezuv" on Windows, whose temporary folder is the user's already.
QString emulatorFolder();

// The file stem for a job id: letters, digits, "_" and "-" kept, every other run one "_".
QString emulatorFileStem(const QString& jobId);

// The emulator's entry in a backend's device list.
Json emulatorDevice(const QString& backend, bool selected);

// The emulator's text of a job: its preview text with "[cajon abierto]" where the job opens the
// cash drawer (first when the pulse comes before anything printed, last otherwise).
QString emulatorText(const QByteArray& bytes, const QString& previewText);

// Writes last_voucher.bin, last_voucher.txt (emulatorText) and <stem>_<milliseconds>.bin into the
// emulator's folder and answers with the folder. The picture of the paper, last_voucher.png, is
// drawn afterwards on a worker thread of its own, one job after another, so a sale never waits
// for it. Throws PrinterBackendError when the folder is refused or a file cannot be written.
QString writeEmulatorJob(const QByteArray& bytes, const QString& previewText, const QString& jobId,
                         const Clock& clock);

// Waits until every paper picture queued so far is written: for tests and tools that read
// last_voucher.png right after a job.
void waitForEmulatorPictures();

}  // namespace tarvo
