#include "shell/frm_tras.h"

#include "core/config.h"
#include "platform/twips.h"
#include "shell/qt_interaction.h"
#include "shell/window_services.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <algorithm>

namespace {

// Designed sizes are in twips.
constexpr auto& px = platform::twipsToPixels;

const QString kIdleHelp = QStringLiteral("\"Conferma\" invia al server FTP i file preparati.");
const QString kRunningHelp = QStringLiteral("Trasferimento in corso: attendere la fine (un invio avviato non può "
                                            "essere interrotto).");

} // namespace

frmTras::frmTras(QAction* mnuGestTras, QWidget* parent)
    : QWidget(parent), mnuGestTras_(mnuGestTras), runner_(transfer::runClientWithEsegAtte)
{
    setObjectName(QStringLiteral("frmTras"));
    setWindowTitle(transfer::windowCaption());
    // The buttons and the help strip must fit: never smaller than the panel's controls.
    setMinimumSize(px(960 + 855 + 120 + 855), px(855 + 240));
    resize(px(10755), px(6720));

    picCntr = new QWidget(this);
    picCntr->setObjectName(QStringLiteral("picCntr"));
    picCntr->installEventFilter(this);

    cmdConf = new QPushButton(QStringLiteral("Con&ferma"), picCntr);
    cmdConf->setObjectName(QStringLiteral("cmdConf"));
    cmdConf->setGeometry(0, 0, px(855), px(375));

    cmdAnnu = new QPushButton(QStringLiteral("Ann&ulla"), picCntr);
    cmdAnnu->setObjectName(QStringLiteral("cmdAnnu"));
    cmdAnnu->setGeometry(px(960), 0, px(855), px(375));
    cmdAnnu->setEnabled(false);

    cmdExit = new QPushButton(QStringLiteral("&Esci"), picCntr);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->resize(px(855), px(375));

    lblHelp = new QLabel(picCntr);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setAutoFillBackground(true);
    QPalette yellow = lblHelp->palette();
    yellow.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0x80)); // &H0080FFFF
    lblHelp->setPalette(yellow);
    lblHelp->setGeometry(0, px(480), 0, px(375));
    lblHelp->setIndent(4);
    // A failure's reason and advice can be long: the strip wraps and grows upwards to show it all.
    lblHelp->setWordWrap(true);
    setHelp(kIdleHelp);

    connect(cmdConf, &QPushButton::clicked, this, &frmTras::cmdConf_Click);
    connect(cmdAnnu, &QPushButton::clicked, this, &frmTras::cmdAnnu_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmTras::cmdExit_Click);
}

frmTras::~frmTras()
{
    // A window destroyed without being closed still gives back its menu item and count.
    Form_Unload();
}

frmTras* frmTras::showChild(QAction* mnuGestTras, QMdiArea* area)
{
    auto* window = new frmTras(mnuGestTras);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!area)
        area = ServicesMdiArea();
    if (area) {
        QMdiSubWindow* sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->show();
    } else {
        window->show();
    }
    return window;
}

void frmTras::Form_Load()
{
    if (loaded_)
        return;
    loaded_ = true;
    SetFormTag(this, QStringLiteral("0"));
    OpenForm(this, mnuGestTras_);
}

void frmTras::Form_Unload()
{
    if (!loaded_ || unloaded_)
        return;
    unloaded_ = true;
    ClosForm(this, mnuGestTras_);
}

void frmTras::showEvent(QShowEvent* event)
{
    Form_Load();
    QWidget::showEvent(event);
}

void frmTras::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

void frmTras::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutPanel();
}

// The panel is docked at the bottom and spans the width; it is as tall as the help strip's text
// needs (never less than its designed height, never more than the window).
void frmTras::layOutPanel()
{
    const int strip = std::max(px(375), lblHelp->heightForWidth(width()) + 4);
    const int panel = std::min(height(), std::max(px(855), px(480) + strip));
    picCntr->setGeometry(0, height() - panel, width(), panel);
    lblHelp->setGeometry(0, px(480), width(), panel - px(480));
}

bool frmTras::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == picCntr && event->type() == QEvent::Resize)
        picCntr_Resize();
    return QWidget::eventFilter(watched, event);
}

void frmTras::picCntr_Resize()
{
    lblHelp->resize(picCntr->width(), lblHelp->height());
    cmdExit->move(picCntr->width() - cmdExit->width(), 0);
}

void frmTras::setHelp(const QString& text)
{
    lblHelp->setText(shell::wrappableText(text));
    lblHelp->setToolTip(text);
    layOutPanel();
}

void frmTras::setRunning(bool running)
{
    // The upload cannot be stopped once started, so "Ann&ulla" stays disabled and the help strip
    // says so while it runs.
    cmdConf->setEnabled(!running);
    cmdExit->setEnabled(!running);
    cmdAnnu->setEnabled(false);
    if (running) {
        setHelp(kRunningHelp);
        lblHelp->repaint();
    }
}

void frmTras::cmdConf_Click()
{
    // The configuration as it is now: a confirmed reconfiguration applies to this run.
    transfer::TransferRun run(core::programRunContext());
    run.setClientRunner(runner_);
    run.setOnRunning([this] { setRunning(true); });
    lastOutcome_ = run.run();
    // Whatever happened, the window is usable again and its help strip says how the run ended.
    setRunning(false);
    QString help;
    switch (lastOutcome_) {
    case transfer::Outcome::FolderMissing: help = kIdleHelp; break;
    case transfer::Outcome::NothingToTransfer:
        help = QStringLiteral("Ultimo trasferimento: nessun file da trasferire.");
        break;
    case transfer::Outcome::Done:
    case transfer::Outcome::DoneNotAllMoved:
        help = QStringLiteral("Ultimo trasferimento terminato: %1 file inviati, %2 spostati in 'TRASFERITI'.")
                   .arg(run.sent().size())
                   .arg(run.moved().size());
        break;
    case transfer::Outcome::ClientFailed:
    case transfer::Outcome::ClientTimedOut:
        help = QStringLiteral("Ultimo trasferimento non riuscito%1. Correggere e premere \"Conferma\" per riprovare.")
                   .arg(run.failureReason().isEmpty() ? QString() : QStringLiteral(": ") + run.failureReason());
        break;
    }
    setHelp(help);
}

void frmTras::cmdAnnu_Click() { setRunning(false); }

void frmTras::cmdExit_Click() { CloseChildForm(this); }
