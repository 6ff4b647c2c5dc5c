// The settings window and the pickers, with the first start of the program.
#include "shell_fixture.h"

#include "core/app_paths.h"
#include "core/config.h"
#include "core/path_map.h"
#include "core/path_settings.h"
#include "db/program_connection.h"
#include "platform/widgets/txt_frmt.h"
#include "shell/frm_conf.h"
#include "shell/par_inizio.h"
#include "shell/pickers.h"
#include "shell/window_services.h"
#include "visible_layout.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using platform::MsgIcon;

namespace {

// Puts the i-th value into box i, in caption order; boxes past the end of the list keep what
// load() put in them.
void typeAll(FrmConf& w, const QStringList& values)
{
    for (int i = 0; i < values.size(); ++i)
        w.txtFlds[i]->SetText(values[i]);
}

// Nine values, one per box in caption order, ending with the password and its confirmation. The
// two match, so confirming passes the mismatch check. "Città" is outside ASCII but inside
// Windows-1252, so it is written as one byte.
const QStringList kValues = {
    "Ditta Srl", QString::fromUtf8("Città"), "/db/Kvsystem.mdb", "/exp/", "ftp.example", "/in/", "mario", "pw 1",
    "pw 1"};

} // namespace

TEST_F(ShellTest, SettingsWindowCaptionsAndLayout)
{
    const visible::ProgramFont font;
    FrmConf w;
    w.load();
    EXPECT_EQ(w.windowTitle(), "Parametri di Configurazione");
    EXPECT_EQ(w.objectName(), "frmConf");
    // "frmConf0" is the settings section under which this window's geometry is saved, as the
    // geometry tests below read it back.
    EXPECT_EQ(FormSection(&w), "frmConf0");
    const char* captions[9] = {"Nome Azienda:",
                               "Città:",
                               "database KORVALIS:",
                               "Path Esportazione Archivi (locale):",
                               "Nome o Indirizzo IP Server Remoto:",
                               "Path remoto:",
                               "Nome Utente:",
                               "Password:",
                               "Conferma password:"};
    w.show();
    // As a person sees it: every caption in full, nothing covered, each box on its caption's row,
    // to the right of it, the rows top to bottom in the order above, the buttons' panel below.
    EXPECT_EQ(visible::faults(&w), "");
    // For each row: the caption lies left of its box, the caption's vertical centre lies within
    // the box's height (allowing the font's descent), the box is at least one text line tall, and
    // each box starts below the previous one.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(w.lbllabels[i]->text(), QString::fromUtf8(captions[i])) << i;
        const QRect box = w.txtFlds[i]->geometry();
        const QRect label = w.lbllabels[i]->geometry();
        EXPECT_LT(label.right(), box.left()) << i;
        EXPECT_GE(label.center().y(), box.top()) << i;
        EXPECT_LE(label.center().y(), box.bottom() + w.lbllabels[i]->fontMetrics().descent()) << i;
        EXPECT_GE(box.height(), w.txtFlds[i]->fontMetrics().height()) << i;
        if (i > 0) {
            EXPECT_GT(box.top(), w.txtFlds[i - 1]->geometry().bottom()) << i;
        }
        EXPECT_TRUE(w.txtFlds[i]->InputMask().isEmpty());
    }
    // The last password box ends above the buttons' panel, so no box is hidden behind it.
    EXPECT_LT(w.txtFlds[8]->geometry().bottom(), w.picCntr->y());
    // Only the two password boxes mask what is typed; the user name box shows it.
    EXPECT_TRUE(w.txtFlds[6]->PasswordChar().isEmpty());
    EXPECT_EQ(w.txtFlds[7]->PasswordChar(), "*");
    EXPECT_EQ(w.txtFlds[8]->PasswordChar(), "*");
    EXPECT_EQ(w.txtFlds[7]->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.cmdConf->text(), "Con&ferma");
    EXPECT_EQ(w.cmdAnnu->text(), "Ann&ulla");
    // The button's geometry is relative to the panel, so it is shifted by the panel's position
    // before being compared with the panel's own rectangle.
    EXPECT_TRUE(w.picCntr->geometry().contains(w.cmdConf->geometry().translated(w.picCntr->pos())));
    EXPECT_EQ(w.lblHelp->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x80));
    // x_conf stays false until a confirmation succeeds; cancelling or a refused confirmation
    // leaves it false.
    EXPECT_FALSE(w.x_conf);
    w.unload();
}

TEST_F(ShellTest, SettingsWindowFirstOpensAtTheServicesDefaultsGrownToItsDesign)
{
    FrmConf w;
    w.load();
    // At 1000, 1000 twips; the services' default 6500 x 3500 would hide the last rows, so the
    // window opens at its designed 8025 x 7365.
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(67, 67));
    // Twips divide by 15: 1000 / 15 = 66.7, which rounds to 67 pixels; 8025 / 15 = 535 and 7365 /
    // 15 = 491 pixels.
    EXPECT_EQ(w.frameGeometry().size(), QSize(535, 491));
    w.unload();
}

TEST_F(ShellTest, SettingsWindowResizeRules)
{
    const visible::ProgramFont font;
    FrmConf w;
    w.show();
    // Asking for 100 x 300 gives the designed 535 x 491, because neither side may go below the
    // design.
    w.resize(100, 300); // smaller than the design: held at it, every box keeps a width
    EXPECT_EQ(w.size(), QSize(535, 491));
    EXPECT_EQ(visible::faults(&w), "");
    // Every box keeps the same margin to the right edge; the mapping table shows several rows.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(w.txtFlds[i]->geometry().right(), w.width() - 1 - 8) << i;
    // The mappings table shows at least five rows of its default row height.
    EXPECT_GE(w.grdPercorsi->viewport()->height(), 5 * w.grdPercorsi->verticalHeader()->defaultSectionSize());
    QList<int> designWidths, lefts;
    for (int i = 0; i < 9; ++i) {
        designWidths << w.txtFlds[i]->width();
        lefts << w.txtFlds[i]->x();
        // Each box stays wider than a typical database file name, so no box shrinks to nothing.
        EXPECT_GT(w.txtFlds[i]->width(), w.txtFlds[i]->fontMetrics().horizontalAdvance(QStringLiteral("Kvsystem.mdb")))
            << i;
    }
    // Wider and taller: the boxes grow by what the window grew, their left edges stay, and the
    // panel keeps to the bottom across the whole width.
    w.resize(600, 500);
    for (int i = 0; i < 9; ++i) {
        // With the window 600 pixels wide, each box is 600 - 535 = 65 pixels wider than at design
        // size.
        EXPECT_EQ(w.txtFlds[i]->width(), designWidths[i] + 600 - 535) << i;
        EXPECT_EQ(w.txtFlds[i]->x(), lefts[i]) << i;
    }
    EXPECT_EQ(visible::faults(&w), "");
    EXPECT_EQ(w.lblHelp->width(), w.picCntr->width());
    EXPECT_EQ(w.picCntr->width(), 600);
    EXPECT_EQ(w.picCntr->y() + w.picCntr->height(), 500);
}

TEST_F(ShellTest, ThreeLineFileShowsItsValuesAndTheDefaults)
{
    // Only three lines are present. The other boxes get the defaults: the export path from
    // defaultConfig(), "server", "/", the user "tavi" and empty passwords.
    writeConfigBytes("Ditta\r\nCatania\r\n/db/x.mdb\r\n");
    FrmConf w;
    w.load();
    const CfgParamsRecord d = defaultConfig();
    EXPECT_EQ(w.txtFlds[0]->Text(), "Ditta");
    EXPECT_EQ(w.txtFlds[1]->Text(), "Catania");
    EXPECT_EQ(w.txtFlds[2]->Text(), "/db/x.mdb");
    EXPECT_EQ(w.txtFlds[3]->Text(), d.PathExport);
    EXPECT_EQ(w.txtFlds[4]->Text(), "server");
    EXPECT_EQ(w.txtFlds[5]->Text(), "/");
    EXPECT_EQ(w.txtFlds[6]->Text(), "tavi");
    EXPECT_EQ(w.txtFlds[7]->Text(), "");
    EXPECT_EQ(w.txtFlds[8]->Text(), "");
    // Loading rewrote the live record even before any confirmation.
    EXPECT_EQ(CfgParams().NomeAzienda, "Ditta");
    EXPECT_EQ(CfgParams().ServerRemoto, "server");
    w.unload();
}

TEST_F(ShellTest, ConfirmWritesTheFileAndTheCredentialStore)
{
    FrmConf w;
    w.load();
    typeAll(w, kValues);
    // The click handler is called directly; the window does not need to be shown for confirmation
    // to work.
    w.cmdConf_Click();
    EXPECT_TRUE(w.x_conf);
    EXPECT_TRUE(seam.messages.isEmpty());
    EXPECT_EQ(CfgParams().NomeUtente, "mario");
    EXPECT_EQ(CfgParams().Password, "pw 1");
    EXPECT_EQ(credentials.entries.value("mario"), "pw 1");
    // Eight CRLF lines are written. "à" becomes the single Windows-1252 byte 0xE0. The password
    // line is left empty, because the password is stored in the credential store under the user
    // name.
    EXPECT_EQ(readConfigBytes(), QByteArray("Ditta Srl\r\nCitt\xE0\r\n/db/Kvsystem.mdb\r\n/exp/\r\n"
                                            "ftp.example\r\n/in/\r\nmario\r\n\r\n"));
    w.unload();
}

// The table of Windows prefixes under the paths: it shows the kept pairs with an empty row for a
// new one, keeps one empty row as the user types, drops emptied rows, stores what was confirmed
// and refuses a row that is not a pair before anything is stored.
TEST_F(ShellTest, SettingsWindowEditsTheWindowsPathMappings)
{
    // Two stored pairs, so the table opens with three rows: the pairs in stored order, then an
    // empty row for a new pair.
    core::storePathMappings({{"K:\\KORVALIS", "/mnt/korvalis"}, {"\\\\SERVER\\share", "/mnt/share"}});
    FrmConf w;
    w.load();
    ASSERT_TRUE(w.grdPercorsi);
    // The caption's position in twips: 3780 / 15 = 252 pixels from the top.
    EXPECT_EQ(w.lblPercorsi->y() * 15, 3780);
    EXPECT_GT(w.grdPercorsi->y(), w.txtFlds[8]->y() + w.txtFlds[8]->height());
    auto cell = [&](int row, int column) {
        const QTableWidgetItem* item = w.grdPercorsi->item(row, column);
        return item ? item->text() : QString();
    };
    ASSERT_EQ(w.grdPercorsi->rowCount(), 3);
    EXPECT_EQ(cell(0, 0), "K:\\KORVALIS");
    EXPECT_EQ(cell(0, 1), "/mnt/korvalis");
    EXPECT_EQ(cell(1, 0), "\\\\SERVER\\share");
    EXPECT_TRUE(cell(2, 0).isEmpty() && cell(2, 1).isEmpty());

    // A new pair in the empty row: another empty row appears.
    w.grdPercorsi->item(2, 0)->setText("z:\\");
    // Typing into the last empty row adds a fresh empty row, so the table grows to four rows.
    EXPECT_EQ(w.grdPercorsi->rowCount(), 4);
    w.grdPercorsi->item(2, 1)->setText("/srv/z/");
    // The first pair emptied: dropped.
    w.grdPercorsi->item(0, 0)->setText("");
    // A cell holding only blanks counts as empty, so this row is dropped on confirmation rather
    // than refused.
    w.grdPercorsi->item(0, 1)->setText("  ");
    // A pair without a local folder: refused, nothing stored, the window stays.
    w.grdPercorsi->item(1, 1)->setText("");
    w.cmdConf_Click();
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_TRUE(seam.messages[0].text.startsWith("Percorsi Windows, riga 2:")) << seam.messages[0].text.toStdString();
    EXPECT_FALSE(w.x_conf);
    // The refusal comes before anything is stored: no configuration file exists and the two old
    // mappings are still the stored ones.
    EXPECT_FALSE(QFile::exists(configFilePath()));
    EXPECT_EQ(core::storedPathMappings().size(), 2);

    w.grdPercorsi->item(1, 1)->setText("/mnt/share2");
    w.cmdConf_Click();
    EXPECT_TRUE(w.x_conf);
    // Trailing separators are stripped ("z:\" becomes "z:", "/srv/z/" becomes "/srv/z"), the
    // emptied pair is gone, and the remaining pairs keep table order.
    EXPECT_EQ(core::storedPathMappings(), (core::PathMappings{{"\\\\SERVER\\share", "/mnt/share2"}, {"z:", "/srv/z"}}));
    // Each pair is stored under a numbered key as prefix=folder; the new pair is second.
    EXPECT_EQ(settings.values.value("Percorsi/Mappa2"), "z:=/srv/z");
    w.unload();
}

TEST_F(ShellTest, PasswordMismatchIsRefusedAndNothingIsStored)
{
    FrmConf w;
    w.load();
    typeAll(w, kValues);
    // The passwords are compared as typed, without trimming, so a trailing blank alone makes them
    // differ.
    w.txtFlds[7]->SetText("segreto "); // trailing blank in one box only
    w.txtFlds[8]->SetText("segreto");
    w.cmdConf_Click();
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_EQ(seam.messages[0].text, "Le password inserite non coincidono!");
    EXPECT_EQ(seam.messages[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(seam.messages[0].buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(seam.messages[0].title, "Parametri di Configurazione");
    // The refusal message never repeats what was typed in the password boxes.
    EXPECT_FALSE(seam.messages[0].text.contains("segreto"));
    EXPECT_FALSE(w.x_conf);
    EXPECT_FALSE(QFile::exists(configFilePath()));
    EXPECT_TRUE(credentials.entries.isEmpty());
    // A refused confirmation leaves the live record as it was.
    EXPECT_NE(CfgParams().NomeUtente, "mario");
    w.unload();
}

TEST_F(ShellTest, PasswordComparisonIsCaseSensitive)
{
    FrmConf w;
    w.load();
    w.txtFlds[7]->SetText("Abc");
    w.txtFlds[8]->SetText("abc");
    w.cmdConf_Click();
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_FALSE(w.x_conf);
    w.unload();
}

TEST_F(ShellTest, OldPasswordOnLineEightMovesToTheCredentialStore)
{
    // An eight-line file with the password on line eight. Loading shows that password in both
    // boxes, so confirming passes the match check. Confirming then moves it to the credential
    // store under the user name on line seven.
    writeConfigBytes("A\r\nB\r\nC\r\nD\r\nE\r\nF\r\ntavi\r\nvecchia\r\n");
    FrmConf w;
    w.load();
    EXPECT_EQ(w.txtFlds[7]->Text(), "vecchia");
    EXPECT_EQ(w.txtFlds[8]->Text(), "vecchia");
    w.cmdConf_Click();
    EXPECT_TRUE(w.x_conf);
    EXPECT_EQ(credentials.entries.value("tavi"), "vecchia");
    const QByteArray bytes = readConfigBytes();
    EXPECT_FALSE(bytes.contains("vecchia"));
    // After the move, the file ends with the user line and an empty password line.
    EXPECT_TRUE(bytes.endsWith("tavi\r\n\r\n"));
    w.unload();
}

TEST_F(ShellTest, CancelLeavesTheFileAloneAndXConfFalse)
{
    FrmConf w;
    w.load();
    typeAll(w, kValues);
    w.cmdAnnu_Click();
    EXPECT_FALSE(w.x_conf);
    EXPECT_FALSE(QFile::exists(configFilePath()));
    EXPECT_TRUE(credentials.entries.isEmpty());
    w.unload();
}

TEST_F(ShellTest, UnreachableCredentialStoreIsSaidPlainlyAndNothingSecretIsWritten)
{
    // With the store unreachable, the help strip says so at load. Confirming still succeeds, with
    // one message naming the credentials. The eight-line file is written without the password.
    credentials.reachable = false;
    FrmConf w;
    w.load();
    EXPECT_FALSE(w.lblHelp->text().isEmpty());
    typeAll(w, kValues);
    w.txtFlds[7]->SetText("top-secret");
    w.txtFlds[8]->SetText("top-secret");
    w.cmdConf_Click();
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_TRUE(seam.messages[0].text.contains("credenziali"));
    EXPECT_FALSE(seam.messages[0].text.contains("top-secret"));
    EXPECT_TRUE(w.x_conf);
    const QByteArray bytes = readConfigBytes();
    EXPECT_EQ(bytes.count("\r\n"), 8);
    EXPECT_FALSE(bytes.contains("top-secret"));
    w.unload();
}

TEST_F(ShellTest, CharactersTheFileCannotHoldAreRefusedAndNothingIsWritten)
{
    // Outside Windows-1252: a Greek letter, a CJK ideograph, a character beyond the BMP.
    const struct {
        int box;
        QString value;
        QString named;
    } cases[] = {
        {2, QString::fromUtf8("/dati/\u03A9mega/Kvsystem.mdb"), QString::fromUtf8("\u03A9")},
        {3, QString::fromUtf8("/export/\u6587\u4EF6/"), QString::fromUtf8("\u6587")},
        {0, QString::fromUtf8("Ditta \U0001F600"), QString::fromUtf8("\U0001F600")},
    };
    // The defaults are written first, so the byte comparison below proves that a refused
    // confirmation leaves the file untouched.
    const CfgParamsRecord before = defaultConfig();
    ScriConf(before);
    const QByteArray file = readConfigBytes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        seam.messages.clear();
        FrmConf w;
        w.load();
        typeAll(w, kValues);
        w.txtFlds[c.box]->SetText(c.value);
        w.cmdConf_Click();
        ASSERT_EQ(seam.messages.size(), 1);
        EXPECT_TRUE(seam.messages[0].text.contains(c.named)) << seam.messages[0].text.toStdString();
        // The message also names the box by its caption, without the trailing colon.
        EXPECT_TRUE(seam.messages[0].text.contains(w.lbllabels[c.box]->text().chopped(1)));
        EXPECT_EQ(seam.messages[0].icon, MsgIcon::Exclamation);
        EXPECT_FALSE(w.x_conf);
        EXPECT_EQ(readConfigBytes(), file);
        EXPECT_TRUE(credentials.entries.isEmpty());
        EXPECT_EQ(CfgParams().PathDatabase, before.PathDatabase);
        w.unload();
    }
    // Every character of Windows-1252 is taken, typographic ones included, and read back.
    FrmConf w;
    w.load();
    typeAll(w, kValues);
    // Characters that Windows-1252 maps above 0x7F but outside Latin-1: curly quotes, the euro
    // sign, a dash, an ellipsis, Œ and Š.
    const QString typographic = QString::fromUtf8("Dell\u2019Orto \u20AC \u201Cx\u201D \u2013 \u2026 \u0152\u0160");
    w.txtFlds[0]->SetText(typographic);
    w.cmdConf_Click();
    EXPECT_TRUE(w.x_conf);
    w.unload();
    // The live record is emptied, so the value checked next can only come from reading the file
    // back.
    CfgParams() = CfgParamsRecord{};
    LeggConf();
    EXPECT_EQ(CfgParams().NomeAzienda, typographic);
}

TEST_F(ShellTest, ConfigFileWithLfOnlyLinesIsReadAndWrittenBackWithCrLf)
{
    // Lines ending in a bare LF are read the same as CRLF lines, and the file is rewritten with
    // CRLF on confirmation.
    writeConfigBytes("Ditta\nSiracusa\n/db/Kvsystem.mdb\n/exp/\nftp.example\n/in/\nmario\n\n");
    LeggConf();
    EXPECT_EQ(CfgParams().NomeAzienda, "Ditta");
    EXPECT_EQ(CfgParams().PathDatabase, "/db/Kvsystem.mdb");
    EXPECT_EQ(CfgParams().NomeUtente, "mario");
    EXPECT_TRUE(CfgParams().Password.isEmpty());
    FrmConf w;
    w.load();
    EXPECT_EQ(w.txtFlds[3]->Text(), "/exp/");
    EXPECT_EQ(w.txtFlds[6]->Text(), "mario");
    w.cmdConf_Click();
    EXPECT_EQ(readConfigBytes(),
              "Ditta\r\nSiracusa\r\n/db/Kvsystem.mdb\r\n/exp/\r\nftp.example\r\n/in/\r\nmario\r\n\r\n");
    w.unload();
}

TEST_F(ShellTest, SettingsWindowKeepsItsGeometryAndTheMenuItem)
{
    QAction item("&Configurazione");
    QAction exitItem("&Esci");
    // The exit menu item is registered with the window services, so opening the settings window
    // can disable it.
    SetWindowServicesHost(nullptr, &exitItem);
    {
        FrmConf w(&item);
        w.load();
        // While the window is loaded, its own menu item and the exit item are disabled; unload()
        // enables them again.
        EXPECT_FALSE(item.isEnabled());
        EXPECT_FALSE(exitItem.isEnabled());
        w.move(150, 90);
        w.unload();
    }
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(exitItem.isEnabled());
    // 150 pixels x 15 = 2250 twips and 90 x 15 = 1350 twips. The saved size is the designed 535 x
    // 491 pixels.
    EXPECT_EQ(settings.get("frmConf0", "MainLeft", {}), "2250");
    EXPECT_EQ(settings.get("frmConf0", "MainTop", {}), "1350");
    EXPECT_EQ(settings.get("frmConf0", "MainWidth", {}), "8025"); // 535 pixels, the design
    EXPECT_EQ(settings.get("frmConf0", "MainHeight", {}), "7365");
}

TEST_F(ShellTest, FolderPickerCancelledEmptiesTheExportBox)
{
    FrmConf w;
    w.load();
    EXPECT_FALSE(w.txtFlds[3]->Text().isEmpty());
    // Index 1 is the export folder picker. No answer is queued, so the picker is cancelled, and a
    // cancelled folder picker empties the box.
    w.cmdExplore_Click(1);
    ASSERT_EQ(seam.folderTitles.size(), 1);
    EXPECT_EQ(seam.folderTitles[0], "Selezione Cartella Esportazione Archivi");
    EXPECT_TRUE(w.txtFlds[3]->Text().isEmpty());
    seam.answerFolder("/srv/export");
    w.cmdExplore_Click(1);
    EXPECT_EQ(w.txtFlds[3]->Text(), "/srv/export");
    w.unload();
}

TEST_F(ShellTest, FilePickerOpensWithTheDatabaseFilterAndFillsTheBox)
{
    FrmConf w;
    w.load();
    seam.answerFile("/data/KVSystem.mdb");
    // Index 0 is the database file picker, answered with the queued file.
    w.cmdExplore_Click(0);
    ASSERT_EQ(seam.fileRequests.size(), 1);
    const platform::FileDialogRequest& r = seam.fileRequests[0];
    EXPECT_EQ(r.title, "Percorso Database KORVALIS");
    // In the folder of the database typed in the box (it exists), else in the home folder.
    EXPECT_EQ(r.initialFolder, QFileInfo(CfgParams().PathDatabase).absolutePath());
    EXPECT_EQ(ScelFileRequest("/nowhere/at/all/Kvsystem.mdb").initialFolder, QDir::homePath());
    EXPECT_EQ(r.initialName, "KVSystem.mdb");
    EXPECT_EQ(r.defaultSuffix, "mdb");
    ASSERT_EQ(r.filters.size(), 3);
    EXPECT_TRUE(r.filters[0].startsWith("Microsoft Office Access ("));
    EXPECT_TRUE(r.filters[0].contains("*.mdb") && r.filters[0].contains("*.ade"));
    EXPECT_EQ(r.filters[1], "DataBase Microsoft Office Access (*.mdb)");
    EXPECT_TRUE(r.filters[2].startsWith("Tutti i File"));
    // The selected filter is a zero-based index into filters: the .mdb-only entry.
    EXPECT_EQ(r.selectedFilter, 1);
    EXPECT_EQ(w.txtFlds[2]->Text(), "/data/KVSystem.mdb");
    // Cancelled: the box keeps what it had.
    w.cmdExplore_Click(0);
    EXPECT_EQ(w.txtFlds[2]->Text(), "/data/KVSystem.mdb");
    w.unload();
}

TEST_F(ShellTest, FirstStartCancelEndsSilentlyWithNoFileAndNoGeometry)
{
    // The runner replaces the modal run of the settings window. It returns x_conf, which is false
    // after cancelling, so OpenConn ends the program.
    setConfDialogRunner([](FrmConf& w) {
        w.cmdAnnu_Click();
        return w.x_conf;
    });
    EXPECT_THROW(OpenConn(), platform::ProgramAborted);
    EXPECT_EQ(seam.aborts, 1);
    // The program ends with status 0, because cancelling is the user's choice and not a failure.
    EXPECT_EQ(seam.abortStatus, 0) << "the user's choice, not a failure";
    EXPECT_TRUE(seam.messages.isEmpty());
    EXPECT_FALSE(QFile::exists(configFilePath()));
    EXPECT_TRUE(settings.values.isEmpty());
    // Nothing was written to the settings, not even the window's geometry.
    EXPECT_EQ(settings.writes, 0);
    EXPECT_TRUE(credentials.entries.isEmpty());
    EXPECT_EQ(db::DbConn(), nullptr);
}

TEST_F(ShellTest, FirstStartConfirmWritesTheFileAndOpensTheConnection)
{
    // The runner types a database path that does not exist and confirms, so the first-start path
    // checks run.
    setConfDialogRunner([](FrmConf& w) {
        w.txtFlds[2]->SetText("/nowhere/Kvsystem.mdb");
        w.cmdConf_Click();
        return w.x_conf;
    });
    // The first start asks about the missing database (kept on "Yes") and offers to create the
    // export folder.
    seam.answer(platform::MsgAnswer::Yes);
    seam.answer(platform::MsgAnswer::Yes);
    OpenConn();
    EXPECT_EQ(seam.aborts, 0);
    EXPECT_EQ(readConfigBytes().count("\r\n"), 8);
    EXPECT_EQ(CfgParams().PathDatabase, "/nowhere/Kvsystem.mdb");
    // Three messages: the missing database, the offer to create the folder, and the failure to
    // open the connection.
    ASSERT_EQ(seam.messages.size(), 3);
    EXPECT_TRUE(seam.messages[0].text.contains("\"/nowhere/Kvsystem.mdb\" non esiste"));
    EXPECT_EQ(seam.messages[0].buttons, platform::MsgButtons::YesNo);
    EXPECT_TRUE(seam.messages[1].text.contains("Crearla ora?"));
    EXPECT_TRUE(QFileInfo(CfgParams().PathExport).isDir());
    // The stand-in fails as the provider would for a missing file, and says what to do.
    EXPECT_TRUE(
        seam.messages[2].text.startsWith("-2147467259 - Impossibile trovare il file '/nowhere/Kvsystem.mdb'.\r\n\r\n"));
    EXPECT_TRUE(seam.messages[2].text.contains(
        "Il file del database KORVALIS non è stato trovato:\r\n    /nowhere/Kvsystem.mdb\r\n"));
    EXPECT_TRUE(seam.messages[2].text.contains("Imposta > Configurazione"));
    EXPECT_EQ(seam.messages[2].title, "put_KORVALIS");
    EXPECT_EQ(seam.messages[2].icon, MsgIcon::None);
    EXPECT_EQ(seam.messages[2].buttons, platform::MsgButtons::Ok);
    ASSERT_NE(db::DbConn(), nullptr);
    // The connection object exists even though opening it failed.
    EXPECT_FALSE(db::DbConn()->isOpen());
    // The settings window saved its geometry when it closed.
    EXPECT_TRUE(settings.contains("frmConf0", "MainLeft"));
}

TEST_F(ShellTest, FirstStartRefusesMissingPathsUntilTheUserDecides)
{
    // "No" to the missing database keeps the window open on that box; then the export folder
    // that cannot be created (below a file) is refused with its reason; nothing is saved.
    QFile blocker(inFolder("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FrmConf w;
    // With checkPaths set, confirming checks the database and export paths, as on first start.
    w.checkPaths = true;
    w.load();
    typeAll(w, kValues);
    w.txtFlds[3]->SetText(inFolder("file/Export"));
    // "No" to the missing database stops the confirmation after its single question.
    seam.answer(platform::MsgAnswer::No);
    w.cmdConf_Click();
    EXPECT_FALSE(w.x_conf);
    ASSERT_EQ(seam.messages.size(), 1);
    EXPECT_EQ(seam.messages[0].buttons, platform::MsgButtons::YesNo);
    // Second try: "Yes" keeps the missing database, "Yes" accepts creating the folder. Creating it
    // then fails, giving four messages in all: the first question, the same question again, the
    // folder offer, and the failure.
    seam.answer(platform::MsgAnswer::Yes);
    seam.answer(platform::MsgAnswer::Yes);
    w.cmdConf_Click();
    EXPECT_FALSE(w.x_conf);
    ASSERT_EQ(seam.messages.size(), 4);
    EXPECT_TRUE(seam.messages[3].text.startsWith("Impossibile creare la cartella"))
        << seam.messages[3].text.toStdString();
    EXPECT_FALSE(QFile::exists(configFilePath()));
    // A real database and export folder: no question at all.
    const QString db = inFolder("Kvsystem.mdb");
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    w.txtFlds[2]->SetText(db);
    // An existing database file and an existing folder raise no question, so the count stays at
    // four.
    w.txtFlds[3]->SetText(inFolder(""));
    w.cmdConf_Click();
    EXPECT_TRUE(w.x_conf);
    EXPECT_EQ(seam.messages.size(), 4);
    w.unload();
}

TEST_F(ShellTest, HelpStripSaysWhereTheFilesGo)
{
    FrmConf w;
    w.load();
    w.txtFlds[4]->SetText("ftp.example");
    w.txtFlds[5]->SetText("/incoming");
    // The path shown is the server, then the remote path, then "put_korvalis/".
    EXPECT_TRUE(w.lblHelp->text().contains("ftp://ftp.example/incoming/put_korvalis/"))
        << w.lblHelp->text().toStdString();
    w.unload();
}

TEST_F(ShellTest, HelpStripSaysWhenTheUploadWillNotBeEncrypted)
{
    const QString plain = QString::fromUtf8("La connessione al server remoto non sarà cifrata");
    FrmConf w;
    w.load();
    EXPECT_TRUE(w.lblHelp->text().contains(plain)); // the default server "server"
    w.txtFlds[4]->setText("ftps://ftp.example.com");
    EXPECT_FALSE(w.lblHelp->text().contains(plain)) << w.lblHelp->text().toStdString();
    w.txtFlds[4]->setText("ftp://ftp.example.com");
    EXPECT_TRUE(w.lblHelp->text().contains(plain));
    w.unload();

    // TLS required for every server: never said to be plain; the file keeps the line as typed.
    settings.values.insert("FTP/RichiediTLS", "1");
    FrmConf required;
    required.load();
    EXPECT_FALSE(required.lblHelp->text().contains(plain));
    required.unload();
}

TEST_F(ShellTest, HelpStripKeepsTheCredentialStoreProblemBesideTheEncryptionNote)
{
    credentials.reachable = false;
    FrmConf w;
    w.load();
    w.txtFlds[4]->setText("ftps://ftp.example.com");
    // The encryption note and the unreachable-store warning appear together; neither replaces the
    // other.
    EXPECT_TRUE(w.lblHelp->text().contains("non raggiungibile")) << w.lblHelp->text().toStdString();
    w.unload();
}
