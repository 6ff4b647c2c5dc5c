#pragma once
// The interaction seam on a console, for unattended runs: messages are printed (errors and
// warnings on stderr, the rest on stdout), the wait window's texts become progress lines (with
// a counter on a terminal). A failed step reaches it from the batch's failure policy
// (cli/batch_policy): it is printed and kept for the command's summary (the command then ends
// with a failure status); an error report shown directly is treated the same way (Ignore). No
// question (Yes/No, OK/Cancel, Retry/Cancel) is answered: it ends the run with a failure
// (core::UnansweredQuestion) instead of an answer nobody gave.
#include "platform/interaction.h"

#include <QStringList>

#include <cstdio>

namespace cli {

class ConsoleInteraction : public platform::Interaction {
public:
    ConsoleInteraction(std::FILE* out = stdout, std::FILE* err = stderr);

    platform::MsgAnswer message(const QString& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                                const QString& title) override;
    QString pickFolder(QWidget* owner, const QString& title) override;
    QString pickFile(QWidget* owner, const platform::FileDialogRequest& request) override;
    void waitShow(const QString& message) override;
    void waitMessage(const QString& message) override;
    void waitProgress(int done, int total) override;
    void waitClose() override;
    [[noreturn]] void abortProgram(int status) override;

    // How many error and warning messages were shown.
    int errors() const { return errors_; }
    int warnings() const { return warnings_; }
    // A failed step skipped: its report printed on stderr, its first line kept.
    void reportSkipped(const QString& report);
    // The first line of every error report answered, in order.
    const QStringList& skippedSteps() const { return skipped_; }

    // Quiet: only errors, warnings and the command's own lines are printed.
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }
    // The text of the last message shown (or kept back by --quiet).
    const QString& lastMessage() const { return lastMessage_; }
    // Shows the wait window's counter as one line rewritten in place (on by default when
    // stderr is a terminal).
    void setProgressLine(bool on) { progressLine_ = on; }

    // Prints a line of the command itself (not of the run) on stdout or stderr.
    void info(const QString& line);
    void error(const QString& line);

private:
    void print(std::FILE* to, const QString& text);
    void endProgressLine();

    std::FILE* out_;
    std::FILE* err_;
    int errors_ = 0;
    int warnings_ = 0;
    QString lastWait_;
    QStringList skipped_;
    bool quiet_ = false;
    QString lastMessage_;
    bool progressLine_ = false;
    bool progressOpen_ = false;
    int lastPercent_ = -1;
};

} // namespace cli
