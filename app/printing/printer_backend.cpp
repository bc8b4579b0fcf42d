/*
 * Picks the printer backend when the program is built. With libcups it builds the CUPS backend and
 * ignores the runner; otherwise it builds the Windows raw backend. A null clock means the system
 * clock.
 */
#include "printing/printer_backend.h"

#include "platform/clock.h"
#include "platform/process_runner.h"
#include "printing/printer_backend_io.h"

#ifdef TARVO_HAVE_CUPS
#include "printing/cups_printer_backend.h"
#endif

namespace tarvo {

std::unique_ptr<PrinterBackend> createPrinterBackend(KeyValueStore& preferences,
                                                     std::shared_ptr<ProcessRunner> runner,
                                                     const Clock* clock) {
    const Clock& time = clock != nullptr ? *clock : Clock::system();
#ifdef TARVO_HAVE_CUPS
    // The process runner drives PowerShell, which only the Windows backend uses.
    Q_UNUSED(runner);
    return std::make_unique<CupsPrinterBackend>(preferences, time);
#else
    // A null runner is replaced with the QProcess runner, so the Windows backend always has one.
    if (!runner) runner = std::make_shared<QProcessRunner>();
    return std::make_unique<WindowsRawPrinterBackend>(preferences, std::move(runner), time);
#endif
}

}  // namespace tarvo
