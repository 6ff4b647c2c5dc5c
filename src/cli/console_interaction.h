#pragma once
// The interaction seam on a console, for unattended runs: messages are printed (errors and
// warnings on stderr, the rest on stdout), the wait window's texts become progress lines, and
// every question gets the answer that lets the run go on ("yes", "OK"). An error report
// (Abort/Retry/Ignore) is answered Abort: unattended, neither retrying nor skipping a failed
// step is safe, so the command ends with a failure status.
#include "platform/interaction.h"

#include <cstdio>

namespace cli {

class ConsoleInteraction : public platform::Interaction {
public:
    ConsoleInteraction(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}

    platform::MsgAnswer message(const QString& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                                const QString& title) override;
    QString pickFolder(QWidget* owner, const QString& title) override;
    QString pickFile(QWidget* owner, const platform::FileDialogRequest& request) override;
    void waitShow(const QString& message) override;
    void waitMessage(const QString& message) override;
    void waitProgress(int done, int total) override;
    void waitClose() override;
    [[noreturn]] void abortProgram() override;

    // How many error and warning messages were shown.
    int errors() const { return errors_; }
    int warnings() const { return warnings_; }

    // Prints a line of the command itself (not of the run) on stdout or stderr.
    void info(const QString& line);
    void error(const QString& line);

private:
    void print(std::FILE* to, const QString& text);

    std::FILE* out_;
    std::FILE* err_;
    int errors_ = 0;
    int warnings_ = 0;
    QString lastWait_;
};

} // namespace cli
