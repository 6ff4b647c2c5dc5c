/*
 * Stands in for the user's dialogs: each call is first recorded in a public list or counter, then
 * answered from the queues that answer(), answerFolder() and answerFile() fill, oldest first. When
 * a queue is empty the pickers return an empty string and message() falls back as its header
 * describes. The wait-window calls only record; abortProgram() records, then throws
 * ProgramAborted.
 */
#include "platform/scripted_interaction.h"

namespace platform {

MsgAnswer ScriptedInteraction::message(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title)
{
    const AskedMessage asked{text, buttons, icon, title};
    messages.push_back(asked);
    // The hook runs before an answer is chosen, so it also sees questions that then throw.
    if (onMessage)
        onMessage(asked);
    if (!answers_.empty()) {
        const MsgAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    }
    if (buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel)
        return MsgAnswer::Ok;
    throw std::logic_error("unscripted question: " + text.toStdString());
}

QString ScriptedInteraction::pickFolder(QWidget*, const QString& title)
{
    folderTitles.push_back(title);
    if (folders_.empty())
        return {};
    const QString f = folders_.front();
    folders_.pop_front();
    return f;
}

QString ScriptedInteraction::pickFile(QWidget*, const FileDialogRequest& request)
{
    fileRequests.push_back(request);
    if (files_.empty())
        return {};
    const QString f = files_.front();
    files_.pop_front();
    return f;
}

void ScriptedInteraction::waitShow(const QString& message)
{
    ++waitShows;
    waitVisible = true;
    waitMessages.push_back(message);
}

void ScriptedInteraction::waitMessage(const QString& message) { waitMessages.push_back(message); }

void ScriptedInteraction::waitProgress(int done, int total)
{
    lastDone = done;
    lastTotal = total;
}

void ScriptedInteraction::waitClose()
{
    ++waitCloses;
    waitVisible = false;
}

void ScriptedInteraction::abortProgram(int status)
{
    ++aborts;
    abortStatus = status;
    throw ProgramAborted();
}

} // namespace platform
