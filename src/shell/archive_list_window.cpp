/*
 * Builds and fits the shared archive-list window. makeArchiveList and clearArchiveList prepare the
 * grdComm list, and makeRunStrip builds the bottom buttons. connectAreaReload ties an area combo
 * to a reload. layOutArchiveWindow is called with the parts on each size change: it places both
 * strips, then the list between them, then the buttons against the right edge.
 */
#include "shell/archive_list_window.h"

#include "core/error_report.h"
#include "grid/grd_comm.h"
#include "platform/twips.h"
#include "shell/window_services.h"

#include <QComboBox>
#include <QPushButton>
#include <QWidget>

namespace {

// px converts twips to pixels and tw converts pixels to twips; at 15 twips per pixel, 630 twips is
// 42 px.
constexpr auto& px = platform::twipsToPixels;
constexpr auto& tw = platform::pixelsToTwips;

// Height of the bottom strip, in twips.
constexpr int kCntrHeight = 630;
// The column the boxes stand over.
constexpr qint32 kBoxCol = 4;

} // namespace

std::unique_ptr<grdComm> makeArchiveList(platform::FlexGrid* grid, const QString& caption, const QString& format,
                                         int left, int top)
{
    auto list = std::make_unique<grdComm>();
    // The list is fixed to one row per archive, so the three row-editing permissions are turned
    // off right after InitGrid.
    list->InitGrid(grid, 0, caption, format, 2, left, top, 315);
    list->setCanInsertRow(false);
    list->setCanDeleteRow(false);
    list->setCanAppendRow(false);
    return list;
}

void clearArchiveList(grdComm& list)
{
    list.InitBkmk();
    // Keeps the fixed rows plus exactly one data row, then blanks every non-fixed cell of that
    // row.
    list.setRows(list.FixedRows() + 1);
    for (qint32 c = list.FixedCols(); c < list.Cols(); ++c)
        list.setTextMatrix(list.FixedRows(), c, QString());
}

QWidget* makeRunStrip(QWidget* window, const QString& runText, const QString& runName, QPushButton*& run,
                      QPushButton*& exit)
{
    auto* strip = new QWidget(window);
    strip->setObjectName(QStringLiteral("picCNTR"));
    run = new QPushButton(runText, strip);
    run->setObjectName(runName);
    // These are the design positions only; layOutArchiveWindow later moves both buttons against
    // the window's right edge.
    run->setGeometry(px(2640), px(120), px(1095), px(375));
    exit = new QPushButton(QStringLiteral("&Esci"), strip);
    exit->setObjectName(QStringLiteral("cmdExit"));
    exit->setGeometry(px(3840), px(120), px(1095), px(375));
    // The window is the connection's context, so the connection ends when the window is destroyed.
    QObject::connect(exit, &QPushButton::clicked, window, [window] { CloseChildForm(window); });
    return strip;
}

void connectAreaReload(QWidget* window, QComboBox* combo, bool& reloadedByChange, std::function<void()> reload)
{
    // A new choice raises currentIndexChanged before activated: the first reloads and sets the
    // flag, and the second sees the flag and only resets it. Re-choosing the shown item raises
    // only activated, which reloads with the flag clear.
    QObject::connect(combo, &QComboBox::currentIndexChanged, window, [&reloadedByChange, reload] {
        reloadedByChange = true;
        reload();
    });
    QObject::connect(combo, &QComboBox::activated, window, [&reloadedByChange, reload] {
        if (!reloadedByChange)
            reload();
        reloadedByChange = false;
    });
}

bool layOutArchiveWindow(QWidget* window, const ArchiveWindowParts& parts,
                         const std::function<void(grdComm& list)>& nameColumns)
{
    parts.parm->setGeometry(0, 0, window->width(), px(parts.parmHeight));
    // The bottom strip is pinned to the window's bottom edge, 630 twips tall and full width.
    parts.cntr->setGeometry(0, window->height() - px(kCntrHeight), window->width(), px(kCntrHeight));
    grdComm* list = parts.list;
    if (!list || !list->Griglia())
        return false;
    const int innerWidth = tw(window->width());
    IgnoreFailure([&] {
        // The list keeps equal margins on both sides and stops 75 twips above the bottom strip.
        // For example, a 600 px window is 9000 twips, so a list at Left 120 gets width 8760.
        list->Move(list->Left(), list->Top(), float(innerWidth) - 2 * list->Left(),
                   float(tw(parts.cntr->y())) - list->Top() - 75);
    });
    // The box column is 90 twips wider than the template box, so a box fits over the cell.
    IgnoreFailure([&] { list->setColWidth(kBoxCol, float(tw(parts.boxTemplate->width()) + 90)); });
    IgnoreFailure([&] { nameColumns(*list); });
    IgnoreFailure([&] {
        // "&Esci" ends 75 twips from the right edge, and the run button ends 75 twips before it.
        // With 9000 twips and 1095-twip buttons, exit goes at 7830 and run at 6660.
        const int exitLeft = innerWidth - tw(parts.exit->width()) - 75;
        parts.exit->move(px(exitLeft), parts.exit->y());
        parts.run->move(px(exitLeft - tw(parts.run->width()) - 75), parts.run->y());
    });
    return true;
}
