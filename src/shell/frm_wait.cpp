/*
 * Builds the borderless wait window and keeps its message and progress in step. The constructor
 * lays out the title, the message label and the animation area with a hidden progress bar over its
 * bottom edge. It then loads the animation when a valid file is found and centres the window.
 * setMessage records the caller's text so setProgress can rebuild the label as that text plus a
 * count line, and paintEvent draws the blue outline.
 */
#include "shell/frm_wait.h"

#include "core/app_paths.h"
#include "platform/twips.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

namespace {

constexpr auto& px = platform::twipsToPixels;
using platform::twipsRect;

const QColor kBlue(0, 0, 255);

} // namespace

FrmWait::FrmWait(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmWait"));
    setWindowTitle(QStringLiteral("Attendi per favore..."));
    // Shown without taking focus, so the window that started the job keeps keyboard input.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(px(3975), px(5190));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, kBlue);
    setPalette(pal);

    Label1 = new QLabel(QStringLiteral("Attendi per favore ..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont f1;
    f1.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    f1.setPointSizeF(15.75);
    Label1->setFont(f1);
    Label1->setGeometry(twipsRect(240, 240, 3495, 495));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont f2;
    f2.setFamilies({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
                    QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
    f2.setPointSizeF(9.75);
    Label2->setFont(f2);
    Label2->setGeometry(twipsRect(240, 720, 3495, 495));
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label2->setWordWrap(true);

    Gif89a1 = new QLabel(this);
    Gif89a1->setObjectName(QStringLiteral("Gif89a1"));
    Gif89a1->setGeometry(twipsRect(240, 1320, 3525, 3525));
    Gif89a1->setAlignment(Qt::AlignCenter);

    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    // The bar sits 18 pixels above the animation area's bottom edge and is 14 pixels tall, so it
    // overlays the animation's lower strip.
    Progress->setGeometry(px(240), px(1320) + px(3525) - 18, px(3525), 14);
    Progress->setTextVisible(false);
    Progress->hide();

    // Load step: the animation from the program's folder; without it the window opens anyway.
    const QString gif = animationPath();
    if (QFile::exists(gif)) {
        movie_ = new QMovie(gif, QByteArray(), this);
        // A file that exists but does not decode is dropped, so animationLoaded reports false and
        // the label stays empty.
        if (movie_->isValid()) {
            Gif89a1->setMovie(movie_);
            movie_->start();
        } else {
            delete movie_;
            movie_ = nullptr;
        }
    }
    centre();
}

FrmWait::~FrmWait() = default;

QString FrmWait::animationPath()
{
    // Beside the program (build folder, portable copy), else in the installed data folder.
    const QString own = joinPath(programFolder(), QStringLiteral("Loading.gif"));
    const QString installed = joinPath(dataFolder(), QStringLiteral("Loading.gif"));
    // The program's folder wins whenever its copy exists, and also when neither copy exists, so
    // the returned path can name a missing file; the constructor checks existence again.
    return QFile::exists(own) || !QFile::exists(installed) ? own : installed;
}

bool FrmWait::animationLoaded() const { return movie_ != nullptr; }

void FrmWait::setMessage(const QString& text)
{
    message_ = text;
    Label2->setText(text);
    Label2->repaint();
}

void FrmWait::setProgress(int done, int total)
{
    // A total of zero or less hides the bar and leaves the label as it is.
    if (total <= 0) {
        Progress->hide();
        return;
    }
    Progress->setRange(0, total);
    // Example: done 3, total 10 sets the bar to 3 of 10 and the label to the message, a line break
    // and "3 di 10"; only the bar's value is clamped to 0..total.
    Progress->setValue(std::clamp(done, 0, total));
    Progress->show();
    Progress->repaint();
    // The count under the message: a long job shows it is still going, and how far.
    Label2->setText(message_ + QLatin1Char('\n') + QStringLiteral("%1 di %2").arg(done).arg(total));
    Label2->repaint();
}

void FrmWait::centre()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Uses the primary screen's full geometry; with no screen the window keeps its position.
    const QRect avail = screen->geometry();
    move(avail.center() - QPoint(width() / 2, height() / 2));
}

void FrmWait::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // Shape1: the blue outline, 6 pixels wide... in VB a line width of 6 means 6 pixels.
    QPainter p(this);
    QPen pen(kBlue);
    pen.setWidth(6);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    // A 6-pixel pen straddles the path, 3 pixels on each side, so insetting the rectangle by 3
    // keeps the whole stroke inside these bounds.
    const QRect r = twipsRect(120, 120, 3855, 4935);
    // The pen is drawn inside the shape's bounds, as VB's inside-solid shapes do.
    p.drawRect(r.adjusted(3, 3, -3, -3));
}
