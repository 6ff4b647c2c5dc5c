#pragma once
// The windows' implementation of the interaction seam: QMessageBox (with Qt's Italian
// translation loaded, the standard buttons read Interrompi / Riprova / Ignora / Annulla), the
// pickers on QFileDialog with their Italian texts, the wait window frmWait, and an
// immediate exit for Abort.
#include "platform/interaction.h"

#include <QFileDialog>
#include <QPointer>

class QApplication;
#include "shell/frm_wait.h"

namespace shell {

// Loads /usr/share/qt6/translations/qtbase_it.qm (or the one in Qt's translations folder) into
// the application. Returns false when no Italian translation was found.
bool installItalianTranslation(QApplication& app);

// What the folder picker returns for the folder chosen in its dialog: the whole path.
QString folderPickerPath(const QString& selected);

// The open-file dialog of ScelFile: Qt's own dialog (not the desktop's), so its buttons and labels
// take the Italian texts; naming a file that does not exist asks whether to create it (through the
// interaction seam).
class OpenFileDialog : public QFileDialog {
    Q_OBJECT
public:
    OpenFileDialog(QWidget* owner, const platform::FileDialogRequest& request);
    // The result of ScelFile: the chosen file's full path, or with several files their folder.
    QString resultPath() const;

    void accept() override;

private:
    QString created_;
};

class QtInteraction final : public platform::Interaction {
public:
    ~QtInteraction() override;

    platform::MsgAnswer message(const QString& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                                const QString& title) override;
    QString pickFolder(QWidget* owner, const QString& title) override;
    QString pickFile(QWidget* owner, const platform::FileDialogRequest& request) override;
    void waitShow(const QString& message) override;
    void waitMessage(const QString& message) override;
    void waitProgress(int done, int total) override;
    void waitClose() override;
    [[noreturn]] void abortProgram(int status) override;

    // The wait window on screen, or null.
    FrmWait* waitWindow() const { return wait_; }

private:
    QPointer<FrmWait> wait_;
};

// Sets the application's font to the small sans-serif the windows' twips layouts were drawn
// for (8 points, like the classic "MS Sans Serif 8"): Microsoft Sans Serif or Liberation Sans
// where installed, else DejaVu Sans Condensed.
void applyClassicFont(QApplication& app);
// Message-box buttons in the classic order (Interrompi, Riprova, Ignora; OK before Annulla) and
// without icons.
void applyClassicStyle(QApplication& app);

// `text` as a wrapping label should show it: the two backslashes that open a network path are
// never split (a word joiner holds them together), and a long path or address may break after
// each of its separators (a zero-width space follows each slash or backslash inside a word
// longer than a line's worth). What a person reads is unchanged.
QString wrappableText(const QString& text);

// The parent a message box should have: the active modal window, else the active window.
QWidget* messageParent();

} // namespace shell
