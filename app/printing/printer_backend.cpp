#include "printing/printer_backend.h"

#include "platform/clock.h"
#include "platform/process_runner.h"
#include "printing/printer_backend_io.h"

namespace tarvo {

std::unique_ptr<PrinterBackend> createPrinterBackend(KeyValueStore& preferences,
                                                     std::shared_ptr<ProcessRunner> runner,
                                                     const Clock* clock) {
    if (!runner) runner = std::make_shared<QProcessRunner>();
    return std::make_unique<WindowsRawPrinterBackend>(preferences, std::move(runner),
                                                      clock != nullptr ? *clock : Clock::system());
}

}  // namespace tarvo
