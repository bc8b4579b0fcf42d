#pragma once

// What every backend shares: the maps it answers with, its diagnostic log lines and the test
// page.

#include "core/json_value.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo {

class Clock;

// "ready", "backend" (always "windows"), "message", "devicePath" (or null), "logs".
Json status(const QString& message, bool ready, const std::optional<QString>& devicePath = {},
            const QStringList& logs = {});

// "success", "message", "backend", "devicePath" (or null), "logs".
Json printResult(bool success, const QString& message, const QString& backend,
                 const QStringList& logs, const std::optional<QString>& devicePath = {});

// An installed printer's entry in a device list: id "<backend>:<name>", the name as label and
// device path, the non-empty detail parts joined with " · ".
Json installedPrinterDevice(const QString& backend, const QString& name, QStringList detailParts,
                            bool ready, bool selected);

// Appends one line to a diagnostic log, prefixed with the local time ("[08:05:09] "), and drops
// the oldest lines beyond maxLines.
void appendLogLine(QStringList& logs, const Clock& clock, const QString& line, int maxLines);

// The text of the test page: the title, the date and time it was made and the way it travels
// ("Windows RAW", "CUPS RAW").
QString testPageText(const QString& title, const QString& transport, const QDateTime& now);

}  // namespace tarvo
