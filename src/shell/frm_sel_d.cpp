/*
 * Builds the modal range window and turns its confirmed boxes into numbers and dates. The
 * constructor lays out four frames with two boxes each, sets wide default ranges and leaves only
 * the date frame enabled. Showing the window runs Form_Activate, which enables the frames the
 * caller allowed and fills both dates with today. Con&ferma converts the eight texts through
 * convertSelection and, on success, copies the ranges into the x_ fields and accepts.
 * WindowSelection::choose creates the window, sets x_atti, x_regi and x_prot first, runs it
 * modally and reads x_conf and the ranges back before deleting it.
 */
#include "shell/frm_sel_d.h"

#include "platform/interaction.h"
#include "platform/twips.h"
#include "platform/widgets/txt_frmt.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace exportprep {

using platform::twipsToPixels;

namespace {

constexpr auto& twips = platform::twipsRect;

} // namespace

frmSelD::frmSelD(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSelD"));
    setWindowTitle(QStringLiteral("Seleziona Documenti"));
    setModal(true);
    resize(twipsToPixels(4035), twipsToPixels(4830));

    // The frames stack 840 twips apart (735 tall plus a 105 gap), at tops 240, 1080, 1920 and
    // 2760, and each call fills the two-entry box array it is given.
    fmeAtti = makeFrame(QStringLiteral("ATTIVITA'"), 240, QStringLiteral("Dal N.:"), QStringLiteral("Al N.:"), txtAtti,
                        QStringLiteral("txtAtti"));
    fmeRegi = makeFrame(QStringLiteral("REGISTRO"), 1080, QStringLiteral("Dal N.:"), QStringLiteral("Al N.:"), txtRegi,
                        QStringLiteral("txtRegi"));
    fmeProt = makeFrame(QStringLiteral("PROTOCOLLO"), 1920, QStringLiteral("Dal N.:"), QStringLiteral("Al N.:"),
                        txtProt, QStringLiteral("txtProt"));
    fmeData = makeFrame(QStringLiteral("DATA ACQUISIZIONE"), 2760, QStringLiteral("Dal:"), QStringLiteral("Al:"),
                        txtData, QStringLiteral("txtData"));

    // Activity and register boxes take one character and protocol boxes up to ten; the texts set
    // below are the smallest and largest numbers of those lengths.
    for (auto* box : {txtAtti[0], txtAtti[1], txtRegi[0], txtRegi[1]}) {
        box->SetInputMask(QStringLiteral("I"));
        box->SetMaxLength(1);
        box->SetDataType(4);
    }
    for (auto* box : txtProt) {
        box->SetInputMask(QStringLiteral("I"));
        box->SetMaxLength(10);
        box->SetDataType(4);
    }
    for (auto* box : txtData) {
        box->SetInFormat(QStringLiteral("ddmmyyyy"));
        box->SetOutFormat(QStringLiteral("dd/mm/yyyy"));
        box->SetInputMask(QStringLiteral("D"));
        box->SetMaxLength(10);
        box->SetDataType(2);
    }
    txtAtti[0]->SetText(QStringLiteral("0"));
    txtAtti[1]->SetText(QStringLiteral("9"));
    txtRegi[0]->SetText(QStringLiteral("0"));
    txtRegi[1]->SetText(QStringLiteral("9"));
    txtProt[0]->SetText(QStringLiteral("0"));
    txtProt[1]->SetText(QStringLiteral("9999999999"));

    // Only the date frame starts enabled; Form_Activate enables the others from x_atti, x_regi and
    // x_prot, which the caller sets after construction.
    fmeAtti->setEnabled(false);
    fmeRegi->setEnabled(false);
    fmeProt->setEnabled(false);
    fmeData->setEnabled(true);

    picCntr = new QWidget(this);
    picCntr->setObjectName(QStringLiteral("picCntr"));
    cmdConf = new QPushButton(QStringLiteral("Con&ferma"), picCntr);
    cmdConf->setObjectName(QStringLiteral("cmdConf"));
    cmdConf->setGeometry(twips(0, 0, 855, 375));
    cmdConf->setAutoDefault(false);
    cmdAnnu = new QPushButton(QStringLiteral("Ann&ulla"), picCntr);
    cmdAnnu->setObjectName(QStringLiteral("cmdAnnu"));
    cmdAnnu->setGeometry(twips(960, 0, 855, 375));
    cmdAnnu->setAutoDefault(false);
    lblHelp = new QLabel(picCntr);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setAutoFillBackground(true);
    QPalette pal = lblHelp->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 128));
    lblHelp->setPalette(pal);
    lblHelp->setGeometry(twips(0, 480, 4035, 375));
    lblHelp->setIndent(4);
    lblHelp->setWordWrap(true);
    // The strip says what the window is for: the ranges include both ends.
    lblHelp->setText(QStringLiteral("Estremi compresi; \"Conferma\" esporta."));

    connect(cmdConf, &QPushButton::clicked, this, [this] { cmdConf_Click(); });
    connect(cmdAnnu, &QPushButton::clicked, this, [this] { cmdAnnu_Click(); });
}

// Creates one captioned frame with its two labels and two boxes and stores the boxes in boxes[0]
// and boxes[1]. The boxes are named boxName plus the index, e.g. "txtProt1" for the upper protocol
// bound; cmdConf_Click finds the box that convertSelection blames by that name.
QGroupBox* frmSelD::makeFrame(const QString& caption, int top, const QString& leftLabel, const QString& rightLabel,
                              My_txtFrmt::TxtFrmt** boxes, const QString& boxName)
{
    auto* frame = new QGroupBox(caption, this);
    frame->setGeometry(twips(120, top, 3615, 735));
    auto* l = new QLabel(leftLabel, frame);
    l->setGeometry(twips(120, 360, 600, 255));
    auto* r = new QLabel(rightLabel, frame);
    r->setGeometry(twips(1920, 360, 480, 255));
    for (int i = 0; i < 2; ++i) {
        boxes[i] = new My_txtFrmt::TxtFrmt(frame);
        boxes[i]->SetName(boxName + QString::number(i));
        boxes[i]->Move(i == 0 ? 720 : 2400, 240, 1095, 315);
    }
    return frame;
}

void frmSelD::Form_Activate()
{
    // Activity and register frames are enabled together, and only when both flags are set.
    if (x_regi && x_atti) {
        fmeAtti->setEnabled(true);
        fmeRegi->setEnabled(true);
    }
    if (x_prot)
        fmeProt->setEnabled(true);
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    txtData[0]->SetText(today);
    txtData[1]->SetText(today);
}

void frmSelD::cmdConf_Click()
{
    SelectionTexts texts;
    for (int i = 0; i < 2; ++i) {
        texts.atti[i] = txtAtti[i]->Text();
        texts.regi[i] = txtRegi[i]->Text();
        texts.prot[i] = txtProt[i]->Text();
        texts.data[i] = txtData[i]->Text();
    }
    QString error, boxName;
    // On failure convertSelection gives the message to show and the name of the box at fault; the
    // window then stays open with that box focused and its text selected.
    const std::optional<SelectionRanges> r = convertSelection(texts, &error, &boxName);
    if (!r) {
        platform::interaction().message(error, platform::MsgButtons::Ok, platform::MsgIcon::Exclamation, windowTitle());
        if (auto* box = findChild<My_txtFrmt::TxtFrmt*>(boxName)) {
            box->SetFocus();
            box->selectAll();
        }
        return;
    }
    // Confirmed: the converted ranges are copied into the public fields that choose reads after
    // exec returns.
    x_conf = true;
    x_aini = r->aini;
    x_afin = r->afin;
    x_rini = r->rini;
    x_rfin = r->rfin;
    x_pini = r->pini;
    x_pfin = r->pfin;
    x_dini = r->dini;
    x_dfin = r->dfin;
    accept();
}

void frmSelD::cmdAnnu_Click()
{
    x_conf = false;
    reject();
}

void frmSelD::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, e.g. restoring a minimised window; only
    // the program's own show runs Form_Activate.
    if (!event->spontaneous())
        Form_Activate();
}

void frmSelD::closeEvent(QCloseEvent* event)
{
    // Closed by any other means than the two buttons: not confirmed.
    if (result() != QDialog::Accepted)
        x_conf = false;
    QDialog::closeEvent(event);
}

void frmSelD::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The button panel is 855 twips tall and docked at the bottom across the full width; the help
    // strip keeps its 480-twip offset inside it and follows its width.
    const int panelHeight = twipsToPixels(855);
    picCntr->setGeometry(0, height() - panelHeight, width(), panelHeight);
    lblHelp->setGeometry(0, twipsToPixels(480), picCntr->width(), twipsToPixels(375));
}

std::optional<SelectionRanges> WindowSelection::choose(bool activity, bool registerNo, bool protocol)
{
    // The window is parented to the owner's top-level window, or to none without an owner; exec
    // blocks until the window is confirmed, cancelled or closed.
    auto* window = new frmSelD(owner_ ? owner_->window() : nullptr);
    window->x_atti = activity;
    window->x_regi = registerNo;
    window->x_prot = protocol;
    window->exec();
    // Stays empty unless x_conf is set, which only cmdConf_Click does after a successful
    // conversion; cancelling or closing returns no ranges.
    std::optional<SelectionRanges> ranges;
    if (window->x_conf) {
        SelectionRanges r;
        r.aini = window->x_aini;
        r.afin = window->x_afin;
        r.rini = window->x_rini;
        r.rfin = window->x_rfin;
        r.pini = window->x_pini;
        r.pfin = window->x_pfin;
        r.dini = window->x_dini;
        r.dfin = window->x_dfin;
        ranges = r;
    }
    delete window;
    return ranges;
}

} // namespace exportprep
