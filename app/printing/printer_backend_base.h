#pragma once

// The two map builders every backend answers with.

#include "core/json_value.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo {

// "ready", "backend" (always "windows"), "message", "devicePath" (or null), "logs".
Json status(const QString& message, bool ready, const std::optional<QString>& devicePath = {},
            const QStringList& logs = {});

// "success", "message", "backend", "devicePath" (or null), "logs".
Json printResult(bool success, const QString& message, const QString& backend,
                 const QStringList& logs, const std::optional<QString>& devicePath = {});

}  // namespace tarvo
