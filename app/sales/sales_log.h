#pragma once

#include <QLoggingCategory>

namespace tarvo {

// The one category of this folder: what both screens do with the sales history and the receiver of
// a factura. Never a token.
Q_DECLARE_LOGGING_CATEGORY(lcSales)

}  // namespace tarvo
