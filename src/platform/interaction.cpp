#include "platform/interaction.h"

#include <cstdlib>

namespace platform {

namespace {

// Used until a real seam is installed: answers like a user pressing the default button, so a
// component used outside the program never blocks.
class DefaultInteraction final : public Interaction {
public:
    MsgAnswer message(const QString&, MsgButtons buttons, MsgIcon, const QString&) override
    {
        switch (buttons) {
        case MsgButtons::Ok:
        case MsgButtons::OkCancel: return MsgAnswer::Ok;
        case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
        case MsgButtons::YesNoCancel:
        case MsgButtons::YesNo: return MsgAnswer::Yes;
        case MsgButtons::RetryCancel: return MsgAnswer::Cancel;
        }
        return MsgAnswer::Ok;
    }
    QString pickFolder(QWidget*, const QString&) override { return {}; }
    QString pickFile(QWidget*, const FileDialogRequest&) override { return {}; }
    void waitShow(const QString&) override {}
    void waitMessage(const QString&) override {}
    void waitProgress(int, int) override {}
    void waitClose() override {}
    [[noreturn]] void abortProgram(int status) override { std::_Exit(status); }
};

DefaultInteraction g_default;
Interaction* g_current = &g_default;

} // namespace

Interaction& interaction() { return *g_current; }

void setInteraction(Interaction* seam) { g_current = seam ? seam : &g_default; }

} // namespace platform
