#include "console_interaction.h"

#include "command.h"

#include <cstdlib>

namespace cli {

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;

void ConsoleInteraction::print(std::FILE* to, const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray bytes = t.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

void ConsoleInteraction::info(const QString& line) { print(out_, line); }
void ConsoleInteraction::error(const QString& line) { print(err_, line); }

MsgAnswer ConsoleInteraction::message(const QString& text, MsgButtons buttons, MsgIcon icon, const QString&)
{
    if (icon == MsgIcon::Critical)
        ++errors_;
    else if (icon == MsgIcon::Exclamation)
        ++warnings_;
    print(icon == MsgIcon::Critical || icon == MsgIcon::Exclamation ? err_ : out_, text);
    switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: return MsgAnswer::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgAnswer::Yes;
    case MsgButtons::RetryCancel: return MsgAnswer::Cancel;
    case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    }
    return MsgAnswer::Ok;
}

QString ConsoleInteraction::pickFolder(QWidget*, const QString&) { return {}; }
QString ConsoleInteraction::pickFile(QWidget*, const platform::FileDialogRequest&) { return {}; }

void ConsoleInteraction::waitShow(const QString& message)
{
    lastWait_.clear();
    waitMessage(message);
}

void ConsoleInteraction::waitMessage(const QString& message)
{
    if (message.isEmpty() || message == lastWait_)
        return;
    lastWait_ = message;
    print(out_, message);
}

void ConsoleInteraction::waitProgress(int, int) {}

void ConsoleInteraction::waitClose() { lastWait_.clear(); }

void ConsoleInteraction::abortProgram()
{
    std::fflush(out_);
    std::fflush(err_);
    std::_Exit(ExitFailed);
}

} // namespace cli
