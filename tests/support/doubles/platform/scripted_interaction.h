#pragma once
// An Interaction that answers from a script, in order, and records everything asked of it.
// Used by the tests and by unattended runs; never opens a window.
#include "platform/interaction.h"

#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <stdexcept>

namespace platform {

struct AskedMessage {
    QString text;
    MsgButtons buttons;
    MsgIcon icon;
    QString title;
};

// Thrown by abortProgram() so a test can see the program would have ended.
struct ProgramAborted : std::runtime_error {
    ProgramAborted() : std::runtime_error("program aborted") {}
};

class ScriptedInteraction : public Interaction {
public:
    // Answers handed out in order; when the script runs dry, OK-type boxes answer Ok and any
    // other box fails the caller loudly (a test that did not expect the question).
    void answer(MsgAnswer a) { answers_.push_back(a); }
    void answerFolder(const QString& path) { folders_.push_back(path); }
    void answerFile(const QString& path) { files_.push_back(path); }

    // Optional hook called for every message (the batch command line prints them).
    std::function<void(const AskedMessage&)> onMessage;

    MsgAnswer message(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title) override;
    QString pickFolder(QWidget* owner, const QString& title) override;
    QString pickFile(QWidget* owner, const FileDialogRequest& request) override;
    void waitShow(const QString& message) override;
    void waitMessage(const QString& message) override;
    void waitProgress(int done, int total) override;
    void waitClose() override;
    [[noreturn]] void abortProgram(int status) override;

    QList<AskedMessage> messages;
    QStringList waitMessages;    // every text the wait window showed, in order
    QList<QString> folderTitles; // titles of the folder pickers asked
    QList<FileDialogRequest> fileRequests;
    int waitShows = 0;
    int waitCloses = 0;
    bool waitVisible = false;
    int lastDone = 0, lastTotal = 0;
    int aborts = 0;
    int abortStatus = -1; // the status the last abortProgram() would have ended with

private:
    std::deque<MsgAnswer> answers_;
    std::deque<QString> folders_;
    std::deque<QString> files_;
};

} // namespace platform
