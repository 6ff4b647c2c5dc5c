#pragma once
// The one seam between the program's logic and the user: message boxes, the error report's
// answer, the pickers, the wait window and "end the program at once". Windows use the Qt
// implementation (shell/qt_interaction), tests and the batch command line their own.
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

enum class MsgIcon { None, Critical, Question, Exclamation, Information };

enum class MsgButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };

// Values as the classic message-box results, so callers can compare with the usual constants.
enum class MsgAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

// What the open-file picker is asked for.
struct FileDialogRequest {
    QString title;
    QString initialFolder;
    QString initialName;
    QString defaultSuffix;
    QStringList filters;    // "Description (*.a *.b)" entries, in order
    int selectedFilter = 0; // index into filters
};

class Interaction {
public:
    virtual ~Interaction() = default;

    // A modal message box; returns the button the user chose.
    virtual MsgAnswer message(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title) = 0;

    // Folder picker: the chosen folder's full path, or empty when cancelled.
    virtual QString pickFolder(QWidget* owner, const QString& title) = 0;
    // Open-file picker: the chosen file's full path, or empty when cancelled.
    virtual QString pickFile(QWidget* owner, const FileDialogRequest& request) = 0;

    // The wait window: shown on top while a long step runs, with the caller's message and an
    // optional "done of total" progress. waitClose() without a waitShow() is harmless.
    virtual void waitShow(const QString& message) = 0;
    virtual void waitMessage(const QString& message) = 0;
    virtual void waitProgress(int done, int total) = 0;
    virtual void waitClose() = 0;

    // Ends the program at once with `status` as its exit status: no windows closed, nothing
    // saved, nothing undone.
    [[noreturn]] virtual void abortProgram(int status) = 0;
};

// The program-wide seam; tests install their own with setInteraction().
Interaction& interaction();
void setInteraction(Interaction* seam);

// Installs a seam for the lifetime of a scope and puts the previous one back.
class InteractionScope {
public:
    explicit InteractionScope(Interaction& seam) : previous_(&interaction()) { setInteraction(&seam); }
    ~InteractionScope() { setInteraction(previous_); }
    InteractionScope(const InteractionScope&) = delete;
    InteractionScope& operator=(const InteractionScope&) = delete;

private:
    Interaction* previous_;
};

} // namespace platform
