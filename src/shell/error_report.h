#pragma once
// The one error report: a message box with Abort, Retry and Ignore.
#include "platform/app_error.h"

#include <QString>

// Results of GestErro.
enum GestErroResult : short { GestErroAbort = 0, GestErroRetry = 1, GestErroIgnore = 2 };

// Shows the report of `error` for the given module and routine (and query, when not blank)
// through the interaction seam and returns 0 Abort, 1 Retry or 2 Ignore.
short GestErro(const QString& module, const QString& routine, const QString& query,
               const platform::AppError& error);
