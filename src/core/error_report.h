#pragma once
// The one error report: a message box with Abort, Retry and Ignore.
#include "core/failure_policy.h"
#include "platform/app_error.h"
#include "platform/interaction.h"

#include <QString>
#include <utility>

// Shows the report of `error` for the given module and routine (and query, when not blank)
// through the interaction seam and returns 0 Abort, 1 Retry or 2 Ignore.
short GestErro(const QString& module, const QString& routine, const QString& query, const platform::AppError& error);
// The same through `ui` (a run given its interaction).
short GestErro(platform::Interaction& ui, const QString& module, const QString& routine, const QString& query,
               const platform::AppError& error);

// The report's pieces on their own, so that logs and tests read what the box says.

// The report's text, lines joined by CR LF (what GestErro shows).
QString GestErroText(const QString& module, const QString& routine, const QString& query,
                     const platform::AppError& error);
// The report's caption: "put_KORVALIS: Errore non previsto."
QString GestErroCaption();

// Hides secrets in a text meant for a message or a log: the values of "Password=", "PWD=" and
// "Database Password=" become "****".
QString maskSecrets(QString text);

// Runs one step so that a failure is decided by `policy`, not an unwinding that skips the rest:
// on a platform::AppError the policy hears of it (module, routine, query) and the step is
// repeated (Retry), false is returned (Ignore: go on with the step after it) or the program ends
// at once with a failure status (Abort). Any other exception is a fault and passes through.
// Returns true when the step ran without error; each failure reported adds one to *errors.
// The one retry/ignore loop of the program: windows, runs and list fillers all use it.
template <class Step>
bool RunStep(core::FailurePolicy& policy, const QString& module, const QString& routine, const QString& query,
             Step&& step, int* errors = nullptr);
// The same under the windows' policy on the installed interaction (windows and start-up only).
template <class Step>
bool RunStep(const QString& module, const QString& routine, const QString& query, Step&& step)
{
    return RunStep(core::programPolicy(), module, routine, query, std::forward<Step>(step));
}

using platform::IgnoreFailure;

template <class Step>
bool RunStep(core::FailurePolicy& policy, const QString& module, const QString& routine, const QString& query,
             Step&& step, int* errors)
{
    for (;;) {
        try {
            step();
            return true;
        } catch (const platform::AppError& e) {
            if (errors)
                ++*errors;
            switch (policy.stepFailed(module, routine, query, e)) {
            case GestErroRetry: continue;
            case GestErroIgnore: return false;
            default: policy.abort();
            }
        }
    }
}
