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

TEST_F(ShellTest, OpenFileDialogCarriesTheItalianTexts)
{
    // Nothing typed yet: the home folder, never the program's own (/usr/bin when installed).
    EXPECT_EQ(ScelFileRequest().initialFolder, QDir::homePath());
    shell::OpenFileDialog dialog(nullptr, ScelFileRequest(inFolder("Kvsystem.mdb")));
    EXPECT_EQ(dialog.windowTitle(), "Percorso Database KORVALIS");
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Apri");
    EXPECT_EQ(dialog.labelText(QFileDialog::Reject), "Annulla");
    EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), "Cerca in:");
    EXPECT_EQ(dialog.labelText(QFileDialog::FileName), "Nome File:");
    EXPECT_EQ(dialog.labelText(QFileDialog::FileType), "Tipo File:");
    EXPECT_EQ(dialog.selectedNameFilter(), "DataBase Microsoft Office Access (*.mdb)");
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(folder->path()).canonicalPath());
    EXPECT_EQ(dialog.defaultSuffix(), "mdb");
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
}

TEST_F(ShellTest, OpenFileDialogResultIsTheFileOrTheFolderOfSeveral)
{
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

    seam.answer(platform::MsgAnswer::No);
    dialog.accept();
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_EQ(seam.messages[0].text, "KVSystem.mdb\nIl file non esiste.\nCrearlo?");
    EXPECT_EQ(seam.messages[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_EQ(seam.messages[0].title, "Percorso Database KORVALIS");
    EXPECT_EQ(dialog.result(), QDialog::Rejected); // still open

    seam.answer(platform::MsgAnswer::Yes);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.resultPath(), QDir::toNativeSeparators(QDir(folder->path()).absoluteFilePath("KVSystem.mdb")));
    EXPECT_FALSE(QFile::exists(inFolder("KVSystem.mdb"))); // only named, not made
}

TEST(QtInteraction, FolderPickerKeepsTheWholeLongPath)
{
    QString path = "/dati";
    while (path.size() < 300)
        path += "/cartella-con-un-nome-lungo";
    const QString result = shell::folderPickerPath(path + "/");
    EXPECT_EQ(result, QDir::toNativeSeparators(path));
    EXPECT_EQ(shell::folderPickerPath("/"), QDir::toNativeSeparators("/"));
}

TEST_F(ShellTest, WaitWindowOpensWithoutLoadingGif)
{
    const visible::ProgramFont font;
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
    ASSERT_TRUE(QFile::copy(built, inFolder("Loading.gif")));
    FrmWait w;
    EXPECT_TRUE(w.animationLoaded());
    ASSERT_NE(w.Gif89a1->movie(), nullptr);
    EXPECT_GT(w.Gif89a1->movie()->frameCount(), 1);
}

TEST_F(ShellTest, QtInteractionDrivesTheWaitWindow)
{
    shell::QtInteraction qt;
    qt.waitClose(); // harmless without a window
    qt.waitShow("Lettura archivi...");
    ASSERT_NE(qt.waitWindow(), nullptr);
    EXPECT_TRUE(qt.waitWindow()->isVisible());
    EXPECT_EQ(qt.waitWindow()->Label2->text(), "Lettura archivi...");
    EXPECT_FALSE(qt.waitWindow()->Progress->isVisible());
    qt.waitMessage("Copia documento 3");
    EXPECT_EQ(qt.waitWindow()->Label2->text(), "Copia documento 3");
    qt.waitProgress(3, 10);
    EXPECT_TRUE(qt.waitWindow()->Progress->isVisible());
    EXPECT_EQ(qt.waitWindow()->Progress->value(), 3);
    EXPECT_EQ(qt.waitWindow()->Progress->maximum(), 10);
    qt.waitClose();
    EXPECT_EQ(qt.waitWindow(), nullptr);
}
