#pragma once
// The one error report: a message box with Abort, Retry and Ignore.
#include "platform/app_error.h"
#include "platform/interaction.h"

#include <QString>
#include <utility>

// Results of GestErro.
enum GestErroResult : short { GestErroAbort = 0, GestErroRetry = 1, GestErroIgnore = 2 };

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

// Runs one step so that a failure is the user's to decide, not an unwinding that skips the rest:
// on a platform::AppError it reports with GestErro(module, routine, query) through `ui` and then
// repeats the step (Retry), returns false (Ignore: go on with the step after it) or ends the
// program at once through `ui` (Abort).
// Returns true when the step ran without error; each failure reported adds one to *errors.
// The one retry/ignore loop of the program: windows, runs and list fillers all use it.
template <class Step>
bool RunStep(platform::Interaction& ui, const QString& module, const QString& routine, const QString& query,
             Step&& step, int* errors = nullptr);
// The same through the installed interaction.
template <class Step>
bool RunStep(const QString& module, const QString& routine, const QString& query, Step&& step)
{
    return RunStep(platform::interaction(), module, routine, query, std::forward<Step>(step));
}

using platform::IgnoreFailure;

// Ends the program at once through the interaction seam (Abort).
[[noreturn]] void EndProgramNow();

template <class Step>
bool RunStep(platform::Interaction& ui, const QString& module, const QString& routine, const QString& query,
             Step&& step, int* errors)
{
    for (;;) {
        try {
            step();
            return true;
        } catch (const platform::AppError& e) {
            if (errors)
                ++*errors;
            switch (GestErro(ui, module, routine, query, e)) {
            case GestErroRetry: continue;
            case GestErroIgnore: return false;
            default: ui.abortProgram();
            }
        }
    }
}
