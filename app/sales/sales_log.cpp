/*
 * Defines the lcSales logging category under the name tarvo.sales.
 */
#include "sales/sales_log.h"

namespace tarvo {

Q_LOGGING_CATEGORY(lcSales, "tarvo.sales")

}  // namespace tarvo
