#pragma once
// The batch companion's failure policy: a step that fails is skipped and recorded (the run goes
// on; the command's summary names it and its status says something failed: retrying unattended
// would only fail again), and no question is ever answered: one reaching a batch run is a fault
// of the program, and the run ends with a failure instead of an answer nobody gave.
#include "core/failure_policy.h"

namespace cli {

class ConsoleInteraction;

class BatchPolicy final : public core::FailurePolicy {
public:
    explicit BatchPolicy(ConsoleInteraction& console) : console_(console) {}

    // The report on the console and in its skipped steps; Ignore.
    GestErroResult stepFailed(const QString& module, const QString& routine, const QString& query,
                              const platform::AppError& error) override;
    [[noreturn]] void abort() override;

private:
    ConsoleInteraction& console_;
};

} // namespace cli
