/*
 * Runs the modal configuration dialog. The constructor lays out nine labelled TxtFrmt boxes from
 * kRows, two browse buttons, a bottom panel with Conferma, Annulla and a help label, and a table
 * mapping Windows prefixes to local folders. load() runs once and fills the boxes and the table
 * from the defaults, the configuration file and the stored mappings. cmdConf_Click checks every
 * input before it writes the record, the password, the file and the mappings, and sets x_conf.
 * Every cancelling path clears x_conf, which RunConfDialog returns after exec() unless an
 * installed runner answers instead.
 */
#include "shell/frm_conf.h"

#include "core/ansi_text.h"
#include "core/config.h"
#include "core/error_report.h"
#include "core/ftp_security.h"
#include "core/path_map.h"
#include "core/path_settings.h"
#include "platform/credential_store.h"
#include "platform/widgets/txt_frmt.h"
#include "shell/pickers.h"
#include "shell/window_services.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QTableWidget>

namespace {

constexpr auto& px = platform::twipsToPixels;

// One row's layout in twips. The label is right-aligned in its own span at the left, and its top
// is set from the box's top.
struct RowDesign {
    const char* caption;
    int boxLeft, boxTop, boxWidth;
    int labelLeft, labelWidth;
};

// The window's nine rows, in twips.
constexpr RowDesign kRows[9] = {
    {"Nome Azienda:", 2880, 120, 2475, 0, 2775},
    {"Città:", 2880, 480, 2475, 120, 2655},
    {"database KORVALIS:", 3240, 960, 2115, 0, 2775},
    {"Path Esportazione Archivi (locale):", 3240, 1320, 2115, 120, 2655},
    {"Nome o Indirizzo IP Server Remoto:", 2880, 1920, 2535, 120, 2655},
    {"Path remoto:", 2880, 2280, 2535, 120, 2655},
    {"Nome Utente:", 2880, 2640, 2535, 120, 2655},
    {"Password:", 2880, 3000, 2535, 120, 2655},
    {"Conferma password:", 2880, 3360, 2535, 120, 2655},
};
// The heights and offsets shared by all rows and by the layout code below, in twips.
constexpr int kBoxHeight = 315;
constexpr int kLabelHeight = 255;
constexpr int kLabelDrop = 120; // each label's top lies 120 below its box's top
constexpr int kSeparators[2] = {900, 1800};
constexpr int kSeparatorLeft = 120;
constexpr int kPanelHeight = 855;
// The mapping table under the rows.
constexpr int kMapLabelTop = 3780;
constexpr int kMapTop = 4080;
// 1935 twips is 129 px, the table's minimum height in layoutRows.
constexpr int kMapHeight = 1935; // the header and five mappings
constexpr int kMapLeft = 120;
// Every box keeps this margin to the window's right edge.
constexpr int kRightMargin = 120;

// When set, RunConfDialog hands the window to this function instead of calling exec().
ConfDialogRunner g_runner;

} // namespace

FrmConf::FrmConf(QAction* menuItem, QWidget* parent) : QDialog(parent), menuItem_(menuItem)
{
    setObjectName(QStringLiteral("frmConf"));
    SetFormTag(this, QStringLiteral("0"));
    setWindowTitle(QStringLiteral("Parametri di Configurazione"));
    setModal(true);
    setSizeGripEnabled(false);
    // Never smaller than the designed size with the mapping table: below it the last rows would
    // sit under the buttons.
    setMinimumSize(px(kDesignWidth), px(kDesignHeight));
    // The window starts at its minimum, the design size.
    resize(minimumSize());

    for (int i = 0; i < 9; ++i) {
        const RowDesign& r = kRows[i];
        auto* label = new QLabel(QString::fromUtf8(r.caption), this);
        label->setObjectName(QStringLiteral("lbllabels_%1").arg(i));
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // For example, row 2 has its box at 960 twips and its label at 1080, 255 twips tall.
        label->setGeometry(px(r.labelLeft), px(r.boxTop + kLabelDrop), px(r.labelWidth), px(kLabelHeight));
        lbllabels[i] = label;

        auto* box = new My_txtFrmt::TxtFrmt(this);
        box->SetName(QStringLiteral("txtFlds_%1").arg(i));
        box->SetText(QString());
        box->SetForeColor(palette().color(QPalette::Text));
        box->SetBackColor(palette().color(QPalette::Base));
        box->setGeometry(px(r.boxLeft), px(r.boxTop), px(r.boxWidth), px(kBoxHeight));
        // Boxes 7 and 8 hold the password and its confirmation, so both are masked.
        if (i >= 7)
            box->SetPasswordChar(QStringLiteral("*"));
        txtFlds[i] = box;
    }

    for (int i = 0; i < 2; ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("cmdExplore_%1").arg(i));
        button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        button->setIconSize(QSize(14, 14));
        button->setAutoDefault(false);
        button->setToolTip(i == 0 ? QStringLiteral("Percorso Database KORVALIS")
                                  : QStringLiteral("Selezione Cartella Esportazione Archivi"));
        // The browse buttons sit at 2880 twips, left of boxes 2 and 3, which start at 3240. A
        // 315-twip button ends at 3195, 45 twips before its box.
        button->setGeometry(px(2880), px(i == 0 ? 960 : 1320), px(315), px(315));
        button->setFocusPolicy(Qt::TabFocus);
        // Capturing i lets one slot serve both buttons: 0 picks the database file and 1 the export
        // folder.
        connect(button, &QPushButton::clicked, this, [this, i] { cmdExplore_Click(i); });
        cmdExplore[i] = button;
    }

    picCntr = new QWidget(this);
    picCntr->setObjectName(QStringLiteral("picCntr"));
    picCntr->setAutoFillBackground(true);
    cmdConf = new QPushButton(QStringLiteral("Con&ferma"), picCntr);
    cmdConf->setObjectName(QStringLiteral("cmdConf"));
    cmdConf->setGeometry(0, 0, px(855), px(375));
    cmdConf->setAutoDefault(false);
    cmdAnnu = new QPushButton(QStringLiteral("Ann&ulla"), picCntr);
    cmdAnnu->setObjectName(QStringLiteral("cmdAnnu"));
    cmdAnnu->setGeometry(px(960), 0, px(855), px(375));
    cmdAnnu->setAutoDefault(false);
    lblHelp = new QLabel(picCntr);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setAutoFillBackground(true);
    QPalette help = lblHelp->palette();
    help.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0x80)); // &H0080FFFF
    help.setColor(QPalette::WindowText, Qt::black);
    lblHelp->setPalette(help);
    lblHelp->setIndent(4);
    lblHelp->setWordWrap(true);
    // Changing the server or remote path refreshes the help, but only once load() has run.
    for (const int i : {4, 5})
        connect(txtFlds[i], &QLineEdit::textChanged, this, [this] {
            if (loaded_)
                updateHelp();
        });
    lblPercorsi =
        new QLabel(QStringLiteral("Percorsi Windows (unità o \\\\server\\condivisione e cartella locale):"), this);
    lblPercorsi->setObjectName(QStringLiteral("lblPercorsi"));
    lblPercorsi->setGeometry(px(kMapLeft), px(kMapLabelTop), px(kDesignWidth - 2 * kMapLeft), px(kLabelHeight));
    grdPercorsi = new QTableWidget(0, 2, this);
    grdPercorsi->setObjectName(QStringLiteral("grdPercorsi"));
    grdPercorsi->setHorizontalHeaderLabels({QStringLiteral("Prefisso Windows"), QStringLiteral("Cartella locale")});
    grdPercorsi->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grdPercorsi->verticalHeader()->setVisible(false);
    // Rows as tall as the boxes above, so the table shows several mappings at once.
    grdPercorsi->verticalHeader()->setDefaultSectionSize(px(kBoxHeight) + 2);
    grdPercorsi->setToolTip(QStringLiteral("Per esempio K:\\ oppure \\\\SERVER\\KORVALIS e /mnt/korvalis. "
                                           "Svuotare una riga per toglierla."));
    // Any edit may fill the last blank row, so a new blank one is added after it. The insert
    // itself runs under a signal blocker and does not re-enter this slot.
    connect(grdPercorsi, &QTableWidget::itemChanged, this, [this] { keepEmptyMappingRow(); });
    connect(cmdConf, &QPushButton::clicked, this, &FrmConf::cmdConf_Click);
    connect(cmdAnnu, &QPushButton::clicked, this, &FrmConf::cmdAnnu_Click);

    // Tab order: the boxes in row order with the browse buttons beside their boxes, then the
    // two buttons.
    QWidget* order[] = {txtFlds[0], txtFlds[1], cmdExplore[0], txtFlds[2], cmdExplore[1], txtFlds[3], txtFlds[4],
                        txtFlds[5], txtFlds[6], txtFlds[7],    txtFlds[8], grdPercorsi,   cmdConf,    cmdAnnu};
    // Each widget is chained to the one before it, giving the order listed above.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Fits boxes, table and panel to the starting width.
    layoutRows();
}

FrmConf::~FrmConf() = default;

void FrmConf::load()
{
    // Repeated calls do nothing, so the window services and the file are read only once.
    if (loaded_)
        return;
    loaded_ = true;
    // 1. Window services.
    SetFormTag(this, QStringLiteral("0"));
    OpenForm(this, menuItem_);
    // 2. The defaults into the live record.
    CfgParams() = defaultConfig();
    // 3. The file, when it exists.
    bool read = false;
    RunStep(QStringLiteral("frmConf"), QStringLiteral("Form_Load"), {}, [&read] {
        if (QFile::exists(configFilePath())) {
            LeggConf();
            read = true;
        }
    });
    // Say plainly when the credential store cannot be reached (LeggConf asked it, or ask now).
    bool unreachable = read && !CredentialStoreProblem().isEmpty();
    if (!read)
        unreachable = platform::credentialStore().read(CfgParams().NomeUtente).unreachable();
    if (unreachable) {
        const QString text = QStringLiteral("Archivio protetto delle credenziali non raggiungibile: "
                                            "le password non vengono lette né salvate.");
        credentialProblem_ = text;
    }
    // 4. The fields into the boxes, the password twice.
    const CfgParamsRecord& c = CfgParams();
    // The password fills both the password box and its confirmation, so Conferma passes its first
    // check without retyping.
    const QString values[9] = {c.NomeAzienda, c.Citta,      c.PathDatabase, c.PathExport, c.ServerRemoto,
                               c.PathRemoto,  c.NomeUtente, c.Password,     c.Password};
    for (int i = 0; i < 9; ++i)
        txtFlds[i]->SetText(values[i]);
    // 5. The kept mappings, and an empty row for a new one.
    const QSignalBlocker quiet(grdPercorsi);
    const core::PathMappings maps = core::storedPathMappings();
    grdPercorsi->setRowCount(0);
    for (const core::PathMapping& m : maps) {
        const int row = grdPercorsi->rowCount();
        grdPercorsi->insertRow(row);
        grdPercorsi->setItem(row, 0, new QTableWidgetItem(m.windowsPrefix));
        grdPercorsi->setItem(row, 1, new QTableWidgetItem(m.localFolder));
    }
    keepEmptyMappingRow();
    updateHelp();
}

// Adds a blank row when the table is empty or its last row has any non-blank text. Blank rows in
// the middle stay, and cmdConf_Click skips them.
void FrmConf::keepEmptyMappingRow()
{
    auto text = [&](int row, int column) {
        const QTableWidgetItem* item = grdPercorsi->item(row, column);
        return item ? item->text().trimmed() : QString();
    };
    const int rows = grdPercorsi->rowCount();
    if (rows == 0 || !text(rows - 1, 0).isEmpty() || !text(rows - 1, 1).isEmpty()) {
        const QSignalBlocker quiet(grdPercorsi);
        grdPercorsi->insertRow(rows);
        grdPercorsi->setItem(rows, 0, new QTableWidgetItem());
        grdPercorsi->setItem(rows, 1, new QTableWidgetItem());
    }
}

// Joins up to three notices with spaces, in order: the credential store problem, then the
// unencrypted-connection notice, then the destination notice. With none, the label and tooltip are
// empty.
void FrmConf::updateHelp()
{
    QStringList parts;
    if (!credentialProblem_.isEmpty())
        parts << credentialProblem_;
    const QString notice = core::unencryptedNotice(txtFlds[4]->Text(), core::tlsRequiredSetting());
    if (!notice.isEmpty())
        parts << notice;
    const QString destination = core::destinationNotice(txtFlds[4]->Text(), txtFlds[5]->Text());
    if (!destination.isEmpty())
        parts << destination;
    const QString text = parts.join(u' ');
    lblHelp->setText(text);
    lblHelp->setToolTip(text);
}

void FrmConf::unload()
{
    // ClosForm runs at most once, and only after load() has called OpenForm.
    if (!loaded_ || unloaded_)
        return;
    unloaded_ = true;
    ClosForm(this, menuItem_);
}

// The checks run in order: password match, then characters the code page lacks, then the mapping
// rows, then optionally the paths. A failed check returns before anything is written, so the
// record, the store, the file and the mappings change together or not at all.
void FrmConf::cmdConf_Click()
{
    // 1. The password and its confirmation must match exactly.
    if (txtFlds[7]->Text() != txtFlds[8]->Text()) {
        platform::interaction().message(QStringLiteral("Le password inserite non coincidono!"),
                                        platform::MsgButtons::Ok, platform::MsgIcon::Exclamation, windowTitle());
        return;
    }
    // The file holds single-byte Windows-1252 text: a character it cannot hold would be written
    // as "?" and name another path at the next start. Refuse before anything is changed.
    for (int i = 0; i < 7; ++i) {
        const QString text = txtFlds[i]->Text();
        const qsizetype at = firstNonAnsi(text);
        if (at < 0)
            continue;
        // A surrogate pair is shown whole. For example, a character outside the BMP at position 3
        // gives mid(3, 2).
        const qsizetype len = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        QString label = lbllabels[i]->text();
        // "Città:" becomes "Città" for the message.
        if (label.endsWith(u':'))
            label.chop(1);
        platform::interaction().message(
            QStringLiteral("Il campo \"%1\" contiene il carattere \"%2\", che il file di configurazione "
                           "non può contenere.\r\nCorreggere il valore: non è stato salvato nulla.")
                .arg(label, text.mid(at, len)),
            platform::MsgButtons::Ok, platform::MsgIcon::Exclamation, windowTitle());
        txtFlds[i]->setFocus();
        return;
    }
    // The mapping table: every filled row must be a drive or network prefix and an absolute
    // local folder; empty rows are dropped.
    core::PathMappings maps;
    for (int row = 0; row < grdPercorsi->rowCount(); ++row) {
        const QTableWidgetItem* w = grdPercorsi->item(row, 0);
        const QTableWidgetItem* l = grdPercorsi->item(row, 1);
        const QString win = w ? w->text().trimmed() : QString();
        const QString local = l ? l->text().trimmed() : QString();
        if (win.isEmpty() && local.isEmpty())
            continue;
        const std::optional<core::PathMapping> m = core::makePathMapping(win, local);
        if (!m) {
            platform::interaction().message(
                QStringLiteral("Percorsi Windows, riga %1: indicare un'unità (K:\\...) o un percorso di rete "
                               "(\\\\server\\condivisione) e una cartella locale assoluta (/mnt/...).\r\n"
                               "Correggere la riga o svuotarla: non è stato salvato nulla.")
                    .arg(row + 1),
                platform::MsgButtons::Ok, platform::MsgIcon::Exclamation, windowTitle());
            // A valid Windows prefix means the fault is in the folder column (1); otherwise the
            // cursor goes to the prefix column (0).
            grdPercorsi->setCurrentCell(row, core::isWindowsPath(win) ? 1 : 0);
            grdPercorsi->setFocus();
            return;
        }
        // Each accepted row is merged into the list built from the rows above it.
        maps = core::mergedPathMappings(maps, {*m});
    }
    // The file and folder checks run only when checkPaths is set. If the user declines, nothing is
    // saved.
    if (checkPaths && !pathsAccepted())
        return;
    // 2. The boxes into the record.
    CfgParamsRecord& c = CfgParams();
    c.NomeAzienda = txtFlds[0]->Text();
    c.Citta = txtFlds[1]->Text();
    c.PathDatabase = txtFlds[2]->Text();
    c.PathExport = txtFlds[3]->Text();
    c.ServerRemoto = txtFlds[4]->Text();
    c.PathRemoto = txtFlds[5]->Text();
    c.NomeUtente = txtFlds[6]->Text();
    c.Password = txtFlds[7]->Text();
    // 3. The password into the credential store, then the file with line 8 empty.
    const platform::CredentialResult stored = StorePassword(c.NomeUtente, c.Password);
    if (!stored.ok()) {
        QString text = QStringLiteral(
            "Impossibile salvare la password: l'archivio protetto delle credenziali non è raggiungibile.\r\n"
            "La password non è stata scritta da nessun'altra parte e vale solo fino alla chiusura del programma.");
        if (!stored.error.isEmpty())
            text += QStringLiteral("\r\n(") + stored.error + QStringLiteral(")");
        platform::interaction().message(text, platform::MsgButtons::Ok, platform::MsgIcon::Exclamation, windowTitle());
    }
    // A failure writing the file goes through RunStep under this routine's name. The mappings and
    // the confirmation still follow.
    RunStep(QStringLiteral("frmConf"), QStringLiteral("cmdConf_Click"), {}, [&c] { ScriConf(c); });
    core::storePathMappings(maps);
    // 4. Confirmed; the caller closes the window.
    x_conf = true;
    QDialog::accept();
}

// The database path must name an existing file, unless the user answers Yes to save anyway. An
// empty export folder is accepted. A missing one is created, parents included, only when the user
// agrees. Each refusal or failure puts the focus on the box at fault and returns false.
bool FrmConf::pathsAccepted()
{
    platform::Interaction& ui = platform::interaction();
    const QString database = txtFlds[2]->Text().trimmed();
    if (!QFileInfo(database).isFile()) {
        const platform::MsgAnswer a =
            ui.message(QStringLiteral("Il database KORVALIS \"%1\" non esiste o non è un file.\r\n"
                                      "Sceglierlo con il pulsante accanto alla casella \"database KORVALIS\".\r\n\r\n"
                                      "Salvare comunque la configurazione?")
                           .arg(database),
                       platform::MsgButtons::YesNo, platform::MsgIcon::Exclamation, windowTitle());
        if (a != platform::MsgAnswer::Yes) {
            txtFlds[2]->setFocus();
            return false;
        }
    }
    const QString folder = txtFlds[3]->Text().trimmed();
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const platform::MsgAnswer a = ui.message(
            QStringLiteral("La cartella per l'esportazione \"%1\" non esiste.\r\n\r\nCrearla ora?").arg(folder),
            platform::MsgButtons::YesNo, platform::MsgIcon::Question, windowTitle());
        if (a != platform::MsgAnswer::Yes) {
            txtFlds[3]->setFocus();
            return false;
        }
        if (!QDir().mkpath(folder)) {
            ui.message(QStringLiteral("Impossibile creare la cartella \"%1\": controllare il percorso e i permessi, "
                                      "oppure sceglierne un'altra con il pulsante accanto alla casella.")
                           .arg(folder),
                       platform::MsgButtons::Ok, platform::MsgIcon::Exclamation, windowTitle());
            txtFlds[3]->setFocus();
            return false;
        }
    }
    return true;
}

// Annulla, Escape (reject) and the title-bar close (closeEvent) all clear x_conf, so RunConfDialog
// reports false on each of them.
void FrmConf::cmdAnnu_Click()
{
    x_conf = false;
    QDialog::reject();
}

void FrmConf::reject()
{
    x_conf = false;
    QDialog::reject();
}

void FrmConf::closeEvent(QCloseEvent* event)
{
    x_conf = false;
    QDialog::closeEvent(event);
}

void FrmConf::cmdExplore_Click(int index)
{
    if (index == 0) {
        // Index 0 starts the file picker from the box's current database path.
        const QString file = ScelFile(this, txtFlds[2]->Text());
        if (!file.isEmpty()) // a cancelled file dialog leaves the box as it was
            txtFlds[2]->SetText(file);
    } else {
        // Any other index fills the export folder box with what ScelCart returns.
        txtFlds[3]->SetText(ScelCart(this, QStringLiteral("Selezione Cartella Esportazione Archivi")));
    }
}

void FrmConf::layoutRows()
{
    const int inner = width();
    for (int i = 0; i < 9; ++i) {
        const RowDesign& r = kRows[i];
        // Each box stretches from its design left to 120 twips before the right edge. For example,
        // a 400 px window with a box at 2880 twips (192 px) and an 8 px margin gives 200 px, never
        // below 0.
        const int w = std::max(0, inner - px(r.boxLeft) - px(kRightMargin));
        txtFlds[i]->resize(w, txtFlds[i]->height());
    }
    // The table is at least its design height, and otherwise grows to 120 twips above the bottom
    // panel.
    grdPercorsi->setGeometry(px(kMapLeft), px(kMapTop), std::max(0, inner - 2 * px(kMapLeft)),
                             std::max(px(kMapHeight), height() - px(kPanelHeight) - px(kMapTop) - px(120)));
    lblPercorsi->resize(std::max(0, inner - 2 * px(kMapLeft)), lblPercorsi->height());
    picCntr->setGeometry(0, height() - px(kPanelHeight), inner, px(kPanelHeight));
    // The help right below the buttons, in all the room the panel has left: two lines of it show
    // in full in the program's font.
    const int helpTop = cmdConf->geometry().bottom() + 3;
    lblHelp->setGeometry(0, helpTop, picCntr->width(), std::max(px(375), picCntr->height() - helpTop));
}

void FrmConf::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Runs after the base handler has applied the new size, which width() and height() then
    // report.
    layoutRows();
}

void FrmConf::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    const int x0 = px(kSeparatorLeft);
    // Two etched lines at 900 and 1800 twips, inset 120 twips at each side. Taking the max keeps
    // the end from crossing the start on a very narrow window.
    const int x1 = std::max(x0, width() - x0);
    for (const int y : kSeparators) {
        const int py = px(y);
        p.setPen(QPen(Qt::white, 2));
        // A 2 px white line is drawn one pixel down, then a 1 px Mid-coloured line above it,
        // giving the sunken look.
        p.drawLine(x0, py + 1, x1, py + 1);
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        p.drawLine(x0, py, x1, py);
    }
}

bool RunConfDialog(FrmConf& window)
{
    // An installed runner decides the result instead of a modal exec(), so tests can drive the
    // window without showing it.
    if (g_runner)
        return g_runner(window);
    window.exec();
    return window.x_conf;
}

ConfDialogRunner setConfDialogRunner(ConfDialogRunner runner)
{
    // Returns the runner it replaces, so a caller can put it back afterwards; passing an empty one
    // restores exec().
    ConfDialogRunner previous = std::move(g_runner);
    g_runner = std::move(runner);
    return previous;
}
