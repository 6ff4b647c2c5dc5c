#include "cli/batch_policy.h"

#include "cli/console_interaction.h"
#include "core/error_report.h"

#include <cerrno>
#include <cstdlib>

namespace cli {

GestErroResult BatchPolicy::stepFailed(const QString& module, const QString& routine, const QString& query,
                                       const platform::AppError& error)
{
    console_.reportSkipped(GestErroText(module, routine, query, error));
    errno = 0; // the current error is cleared once reported
    return GestErroIgnore;
}

void BatchPolicy::abort()
{
    console_.abortProgram(core::kAbortStatus);
    std::_Exit(core::kAbortStatus); // not reached: abortProgram does not return
}

} // namespace cli
