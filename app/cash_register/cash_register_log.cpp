/*
 * Defines the logging category for cash-register events, named tarvo.cash_register.
 */
#include "cash_register/cash_register_log.h"

Q_LOGGING_CATEGORY(lcCashRegister, "tarvo.cash_register")
