#pragma once

#include <QLoggingCategory>

// Openings, closings and closing reports: outcomes and failures, never a token or a request.
Q_DECLARE_LOGGING_CATEGORY(lcCashRegister)
