#pragma once
// What happens when a step fails: decided by whoever starts the work, not by the work itself. The
// windows ask the user (the error report's Abort, Retry and Ignore); the batch companion skips and
// records a failed step. Any other question a run has goes to the run's interaction (its context's
// `ui`), the one channel for questions: the windows' message boxes answer it, the batch console
// answers none (core::UnansweredQuestion).
#include "platform/app_error.h"
#include "platform/interaction.h"

#include <QString>
#include <stdexcept>

// Results of GestErro.
enum GestErroResult : short { GestErroAbort = 0, GestErroRetry = 1, GestErroIgnore = 2 };

namespace core {

// The exit status of a program ended by Abort: not a success.
inline constexpr int kAbortStatus = 1;

class FailurePolicy {
public:
    virtual ~FailurePolicy() = default;

    // A step failed with `error` (module and routine name where, query the statement involved):
    // Retry repeats the step, Ignore goes on after it, Abort ends the program (abort()).
    virtual GestErroResult stepFailed(const QString& module, const QString& routine, const QString& query,
                                      const platform::AppError& error) = 0;
    // Ends the program at once with kAbortStatus: nothing closed, saved or undone.
    [[noreturn]] virtual void abort() = 0;
};

// A question reached a policy that must not answer it: a fault of the program, not a failed step
// (it passes through RunStep and ends the run).
class UnansweredQuestion : public std::logic_error {
public:
    explicit UnansweredQuestion(const QString& text);
    const QString& text() const { return text_; }

private:
    QString text_;
};

// The windows' policy: the error report on `ui` and its answer followed.
class AskTheUser final : public FailurePolicy {
public:
    explicit AskTheUser(platform::Interaction& ui) : ui_(ui) {}

    GestErroResult stepFailed(const QString& module, const QString& routine, const QString& query,
                              const platform::AppError& error) override;
    [[noreturn]] void abort() override;

private:
    platform::Interaction& ui_;
};

// AskTheUser on the installed interaction (looked up at each call): for program start-up and the
// windows, which make the runs' contexts.
FailurePolicy& programPolicy();

} // namespace core
