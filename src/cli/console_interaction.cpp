/*
 * Turns the program's interaction calls into console output for unattended runs. Every line goes
 * through print, which first ends any open progress line, turns CR LF into LF, converts the text
 * to the local 8-bit encoding and flushes. message counts errors and warnings, sends problems to
 * stderr and other messages to stdout, treats AbortRetryIgnore as a skipped step, and throws on
 * any question. The wait calls become one stdout line per new text, plus a percentage counter
 * rewritten in place on stderr when stderr is a terminal.
 */
#include "cli/console_interaction.h"

#include "cli/command.h"
#include "core/failure_policy.h"

#include <cstdlib>

#include <unistd.h>

namespace cli {

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;

ConsoleInteraction::ConsoleInteraction(std::FILE* out, std::FILE* err)
    : out_(out), err_(err), progressLine_(isatty(fileno(err)) != 0)
{}

void ConsoleInteraction::endProgressLine()
{
    // The counter line is written without a newline, so it is ended here before any other output,
    // which then starts on a line of its own.
    if (!progressOpen_)
        return;
    std::fputc('\n', err_);
    std::fflush(err_);
    progressOpen_ = false;
}

void ConsoleInteraction::print(std::FILE* to, const QString& text)
{
    endProgressLine();
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray bytes = t.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

void ConsoleInteraction::info(const QString& line) { print(out_, line); }

void ConsoleInteraction::reportSkipped(const QString& report)
{
    ++errors_;
    print(err_, report);
    // Only the first line is kept, trimmed: "Errore X\ndettagli" is kept as "Errore X".
    skipped_ << report.section(QLatin1Char('\n'), 0, 0).trimmed();
}
void ConsoleInteraction::error(const QString& line) { print(err_, line); }

MsgAnswer ConsoleInteraction::message(const QString& text, MsgButtons buttons, MsgIcon icon, const QString&)
{
    if (buttons == MsgButtons::AbortRetryIgnore) {
        // Such a report is counted as an error, printed on stderr even under --quiet, and answered
        // with Ignore.
        reportSkipped(text);
        return MsgAnswer::Ignore;
    }
    if (icon == MsgIcon::Critical)
        ++errors_;
    else if (icon == MsgIcon::Exclamation)
        ++warnings_;
    const bool problem = icon == MsgIcon::Critical || icon == MsgIcon::Exclamation;
    // Errors and warnings are counted before the throw, so an unanswered question still shows in
    // the totals.
    if (buttons != MsgButtons::Ok)
        throw core::UnansweredQuestion(text); // said by the command's end, and answered by nobody
    // lastMessage_ is set even when --quiet keeps the text from being printed.
    lastMessage_ = text;
    if (problem || !quiet_)
        print(problem ? err_ : out_, text);
    return MsgAnswer::Ok;
}

QString ConsoleInteraction::pickFolder(QWidget*, const QString&) { return {}; }
QString ConsoleInteraction::pickFile(QWidget*, const platform::FileDialogRequest&) { return {}; }

void ConsoleInteraction::waitShow(const QString& message)
{
    // Clearing lastWait_ makes a text equal to the last one print again.
    lastWait_.clear();
    waitMessage(message);
}

void ConsoleInteraction::waitMessage(const QString& message)
{
    if (message.isEmpty() || message == lastWait_)
        return;
    lastWait_ = message;
    lastPercent_ = -1;
    if (!quiet_)
        print(out_, message);
}

void ConsoleInteraction::waitProgress(int done, int total)
{
    if (!progressLine_ || quiet_ || total <= 0)
        return;
    // The product is taken in 64 bits, so done*100 cannot overflow an int: 37 of 120 gives 30. The
    // line is redrawn only when the percentage changes.
    const int percent = int(qint64(done) * 100 / total);
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    const QByteArray line =
        QStringLiteral("\r%1 %2/%3 (%4%)").arg(lastWait_).arg(done).arg(total).arg(percent).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), err_);
    std::fflush(err_);
    progressOpen_ = true;
}

void ConsoleInteraction::waitClose()
{
    endProgressLine();
    lastWait_.clear();
    lastPercent_ = -1;
}

void ConsoleInteraction::abortProgram(int status)
{
    endProgressLine();
    std::fflush(out_);
    std::fflush(err_);
    // _Exit runs no atexit handlers and does not flush the stdio streams, which is why both
    // streams are flushed just before it.
    std::_Exit(status);
}

} // namespace cli
