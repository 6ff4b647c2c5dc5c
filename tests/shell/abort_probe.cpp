// A program that meets a failed step and answers its error report Abort, as a user of the
// windows would: it must end right there, through the windows' own interaction, with a failure
// status. usage: abort_probe installed|context
//   installed: a step under the policy of the installed interaction (the windows' RunStep)
//   context:   a step under the policy of the program's run context (a run started by a window)
#include "core/error_report.h"
#include "db/run_context.h"
#include "shell/qt_interaction.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Answers every error report Abort; ends the program as the windows do.
class AnswersAbort final : public platform::Interaction {
public:
    platform::MsgAnswer message(const QString& text, platform::MsgButtons buttons, platform::MsgIcon,
                                const QString&) override
    {
        std::printf("report: %s\n", text.section(QLatin1Char('\r'), 0, 0).toLocal8Bit().constData());
        std::fflush(stdout);
        return buttons == platform::MsgButtons::AbortRetryIgnore ? platform::MsgAnswer::Abort : platform::MsgAnswer::Ok;
    }
    QString pickFolder(QWidget*, const QString&) override { return {}; }
    QString pickFile(QWidget*, const platform::FileDialogRequest&) override { return {}; }
    void waitShow(const QString&) override {}
    void waitMessage(const QString&) override {}
    void waitProgress(int, int) override {}
    void waitClose() override {}
    [[noreturn]] void abortProgram(int status) override
    {
        windows_.abortProgram(status);
        std::_Exit(100); // not reached
    }

private:
    shell::QtInteraction windows_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "installed") != 0 && std::strcmp(argv[1], "context") != 0)) {
        std::fprintf(stderr, "usage: abort_probe installed|context\n");
        return 64;
    }
    AnswersAbort ui;
    platform::setInteraction(&ui);
    auto failing = [] { throw platform::AppError(7, QStringLiteral("Memoria esaurita"), QStringLiteral("probe"), 0); };
    if (std::strcmp(argv[1], "installed") == 0) {
        RunStep(QStringLiteral("probe"), QStringLiteral("main"), QString(), failing);
    } else {
        const db::RunContext context = db::programRunContext();
        RunStep(context.failures(), QStringLiteral("probe"), QStringLiteral("main"), QString(), failing);
    }
    std::puts("went on after Abort");
    platform::setInteraction(nullptr);
    return 0;
}
