// The Qt side of the interaction seam: Italian button texts, the open-file dialog's texts, the
// wait window. No modal loop is opened.
#include "shell_fixture.h"

#include "core/app_paths.h"
#include "shell/frm_conf.h"
#include "shell/frm_wait.h"
#include "shell/pickers.h"
#include "shell/qt_interaction.h"
#include "transfer/transfer_run.h"
#include "visible_layout.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QTextLayout>

// Loads Qt's Italian translation into the running application. '&' is removed because the position
// of the mnemonic is not what is being checked.
TEST(QtInteraction, MessageBoxButtonsReadItalian)
{
    ASSERT_TRUE(shell::installItalianTranslation(*qApp)) << "qtbase_it.qm (qt6-translations-l10n) missing";
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Abort)->text().remove('&'), "Interrompi");
    EXPECT_EQ(box.button(QMessageBox::Retry)->text().remove('&'), "Riprova");
    EXPECT_EQ(box.button(QMessageBox::Ignore)->text().remove('&'), "Ignora");
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), "Annulla");
}

// ScelFileRequest() with no argument starts in the home folder.
TEST_F(ShellTest, OpenFileDialogCarriesTheItalianTexts)
{
    // Nothing typed yet: the home folder, never the program's own (/usr/bin when installed).
    EXPECT_EQ(ScelFileRequest().initialFolder, QDir::homePath());
    // The request names a file in the test folder, so the dialog opens in that folder.
    shell::OpenFileDialog dialog(nullptr, ScelFileRequest(inFolder("Kvsystem.mdb")));
    EXPECT_EQ(dialog.windowTitle(), "Percorso Database KORVALIS");
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Apri");
    EXPECT_EQ(dialog.labelText(QFileDialog::Reject), "Annulla");
    EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), "Cerca in:");
    EXPECT_EQ(dialog.labelText(QFileDialog::FileName), "Nome File:");
    EXPECT_EQ(dialog.labelText(QFileDialog::FileType), "Tipo File:");
    EXPECT_EQ(dialog.selectedNameFilter(), "DataBase Microsoft Office Access (*.mdb)");
    // Both sides are made canonical, so a folder reached through a symbolic link still compares
    // equal.
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(folder->path()).canonicalPath());
    EXPECT_EQ(dialog.defaultSuffix(), "mdb");
    // Qt's own dialog is used, so the label texts checked here are the ones on screen.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
}

TEST_F(ShellTest, OpenFileDialogResultIsTheFileOrTheFolderOfSeveral)
{
    // Two empty .mdb files; one is selected, and the result is that file's path with native
    // separators.
    for (const char* name : {"KVSystem.mdb", "Altro.mdb"}) {
        QFile f(inFolder(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    shell::OpenFileDialog dialog(nullptr, ScelFileRequest());
    dialog.selectFile(inFolder("KVSystem.mdb"));
    EXPECT_EQ(dialog.resultPath(), QDir::toNativeSeparators(inFolder("KVSystem.mdb")));
}

TEST_F(ShellTest, OpenFileDialogTakesAFileThatDoesNotExistYetAfterAsking)
{
    shell::OpenFileDialog dialog(nullptr, ScelFileRequest(inFolder("Kvsystem.mdb")));
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(open, nullptr);
    // The proposed "KVSystem.mdb" does not exist in the program's folder: "Apri" is usable.
    ASSERT_FALSE(QFile::exists(inFolder("KVSystem.mdb")));
    EXPECT_TRUE(open->isEnabled());

    // The scripted answer is No to the question about creating the file, so accept() leaves the
    // dialog open with the result Rejected.
    seam.answer(platform::MsgAnswer::No);
    dialog.accept();
    ASSERT_EQ(seam.messages.size(), 1);
    // The question names only the file, then two Italian lines, with Yes and No buttons under the
    // dialog's own title.
    EXPECT_EQ(seam.messages[0].text, "KVSystem.mdb\nIl file non esiste.\nCrearlo?");
    EXPECT_EQ(seam.messages[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(seam.messages[0].title, "Percorso Database KORVALIS");
    EXPECT_EQ(dialog.result(), QDialog::Rejected); // still open

    // With Yes, the same accept() closes the dialog, and the result is the absolute path of the
    // named file.
    seam.answer(platform::MsgAnswer::Yes);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.resultPath(), QDir::toNativeSeparators(QDir(folder->path()).absoluteFilePath("KVSystem.mdb")));
    EXPECT_FALSE(QFile::exists(inFolder("KVSystem.mdb"))); // only named, not made
}

TEST(QtInteraction, FolderPickerKeepsTheWholeLongPath)
{
    // Whole segments are appended until the path has at least 300 characters, to check that a long
    // path comes back without truncation.
    QString path = "/dati";
    while (path.size() < 300)
        path += "/cartella-con-un-nome-lungo";
    const QString result = shell::folderPickerPath(path + "/");
    EXPECT_EQ(result, QDir::toNativeSeparators(path));
    // The trailing separator is dropped from a longer path, but the root "/" stays as it is.
    EXPECT_EQ(shell::folderPickerPath("/"), QDir::toNativeSeparators("/"));
}

TEST_F(ShellTest, WaitWindowOpensWithoutLoadingGif)
{
    const visible::ProgramFont font;
    // No Loading.gif has been put in the test folder yet, so no animation loads.
    FrmWait w;
    EXPECT_FALSE(w.animationLoaded());
    EXPECT_EQ(w.size(), QSize(265, 346)); // 3975 x 5190 twips
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w.Label1->text(), "Attendi per favore ...");
    // The two lines above the animation, in full (the longest message the runs show), nothing
    // covered.
    w.setMessage(transfer::text::moving);
    w.show();
    EXPECT_EQ(visible::faults(&w), "");
    EXPECT_LT(visible::shownPart(w.Label1).bottom(), visible::shownPart(w.Label2).top());
    EXPECT_LT(visible::shownPart(w.Label2).bottom(), w.Gif89a1->geometry().top());
    EXPECT_GE(w.Gif89a1->width(), 200);
    EXPECT_GE(w.Gif89a1->height(), 200);
    // Clearing the second label leaves it empty.
    w.Label2->clear();
    EXPECT_TRUE(w.Label2->text().isEmpty());
    EXPECT_EQ(w.windowTitle(), "Attendi per favore...");
    EXPECT_EQ(FrmWait::animationPath(), QDir::toNativeSeparators(folder->path()) + QDir::separator() + "Loading.gif");
}

TEST_F(ShellTest, WaitWindowPlaysTheBuiltLoadingGif)
{
    const QString built = QStringLiteral(KORVALIS_BINARY_DIR "/Loading.gif");
    if (!QFile::exists(built))
        GTEST_SKIP() << "Loading.gif not built";
    // The built file is copied into the folder where animationPath() looks for it.
    ASSERT_TRUE(QFile::copy(built, inFolder("Loading.gif")));
    FrmWait w;
    EXPECT_TRUE(w.animationLoaded());
    ASSERT_NE(w.Gif89a1->movie(), nullptr);
    // More than one frame shows the movie is animated, not a still image.
    EXPECT_GT(w.Gif89a1->movie()->frameCount(), 1);
}

TEST_F(ShellTest, QtInteractionDrivesTheWaitWindow)
{
    shell::QtInteraction qt;
    // Closing before any show must do nothing.
    qt.waitClose(); // harmless without a window
    qt.waitShow("Lettura archivi...");
    ASSERT_NE(qt.waitWindow(), nullptr);
    EXPECT_TRUE(qt.waitWindow()->isVisible());
    EXPECT_EQ(qt.waitWindow()->Label2->text(), "Lettura archivi...");
    // The progress bar stays hidden until waitProgress gives it a value and a maximum.
    EXPECT_FALSE(qt.waitWindow()->Progress->isVisible());
    qt.waitMessage("Copia documento 3");
    EXPECT_EQ(qt.waitWindow()->Label2->text(), "Copia documento 3");
    qt.waitProgress(3, 10);
    EXPECT_TRUE(qt.waitWindow()->Progress->isVisible());
    EXPECT_EQ(qt.waitWindow()->Progress->value(), 3);
    EXPECT_EQ(qt.waitWindow()->Progress->maximum(), 10);
    qt.waitClose();
    // After the close, the interaction no longer holds the window.
    EXPECT_EQ(qt.waitWindow(), nullptr);
}

namespace {

// Where a wrapping label breaks `text` at each width from narrow to wide: the pairs of characters
// either side of every break.
QStringList breaksAtEveryWidth(const QString& text)
{
    // Widths run from 40 to 499 in steps of 3, 154 layouts in all. For each line after the first,
    // the characters just before and at its start are collected.
    QStringList breaks;
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    for (int width = 40; width <= 500; width += 3) {
        QTextLayout layout(text, QApplication::font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        for (int i = 1; i < layout.lineCount(); ++i) {
            const int at = layout.lineAt(i).textStart();
            // Taking two characters from one before the break gives the pair either side of it.
            // Once the invisible marks are removed, a break at a mark may leave a single visible
            // character.
            QString around = text.mid(at - 1, 2);
            around.remove(QChar(0x200B)).remove(QChar(0x2060));
            breaks << around;
        }
    }
    return breaks;
}

} // namespace

// A message naming a network path never splits its leading "\\" however narrow the box; a long
// address without blanks breaks at its separators, not beyond the box's edge.
TEST(QtInteraction, WrappedMessagesKeepNetworkPathsWhole)
{
    const visible::ProgramFont font;
    const QString text = QStringLiteral("Impossibile trovare il percorso \\\\KVSERVER\\Archivi\\Contabilita\\2026 "
                                        "oppure \"\\\\KVSERVER\\Documenti\".");
    // At no width may a break fall between the two backslashes that open a network path.
    for (const QString& around : breaksAtEveryWidth(shell::wrappableText(text)))
        EXPECT_NE(around, QStringLiteral("\\\\")) << "a break inside \\\\";
    const QString shown = shell::wrappableText(text);
    QString read = shown;
    // Removing the zero-width space and the word joiner gives the original text back, so
    // wrappableText adds only those two marks.
    read.remove(QChar(0x200B)).remove(QChar(0x2060));
    EXPECT_EQ(read, text);

    const QString address =
        QStringLiteral("Motivo: A.tif: non inviato a 127.0.0.1:2121/incoming/put_korvalis/archivio");
    const QFontMetrics fm(QApplication::font());
    QTextLayout layout(shell::wrappableText(address), QApplication::font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    // The width of just one part of the address, narrow enough to force breaks inside it.
    const int narrow = fm.horizontalAdvance(QStringLiteral("127.0.0.1:2121/incoming/"));
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(narrow);
        // Each line must fit the narrow width, allowing one pixel for rounding; a line longer than
        // that would overflow the box.
        EXPECT_LE(line.naturalTextWidth(), narrow + 1);
    }
    layout.endLayout();
}
