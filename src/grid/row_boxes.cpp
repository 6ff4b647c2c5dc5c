#include "grid/row_boxes.h"

#include "grid/grd_comm.h"
#include "platform/app_error.h"
#include "platform/widgets/flex_grid.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>

namespace grid {

namespace {
constexpr auto& px = platform::twipsToPixels;
} // namespace

RowBoxes::RowBoxes(QWidget* owner, std::vector<QCheckBox*>& boxes, int column, std::function<bool(qint32)> ticked,
                   std::function<void(qint32, bool)> toggled, std::function<void(int)> clicked)
    : owner_(owner), boxes_(boxes), column_(column), ticked_(std::move(ticked)), toggled_(std::move(toggled)),
      clicked_(std::move(clicked))
{}

QCheckBox* RowBoxes::add(int b)
{
    auto* box = new QCheckBox(owner_);
    box->setObjectName(QStringLiteral("chkList%1").arg(b));
    // Whole: as large as the style draws its tick box (a 195-twip box clips a larger indicator
    // to its top left corner).
    const int w = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
    const int h = box->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box);
    box->resize(std::max(px(195), w + 1), std::max(px(195), h + 1));
    // Reached with Tab after the list (place() puts the visible boxes in row order), ticked
    // with Space.
    box->setFocusPolicy(Qt::TabFocus);
    box->hide();
    if (b > 0)
        QObject::connect(box, &QCheckBox::toggled, owner_, [this, b] { clicked_(b); });
    boxes_.push_back(box);
    return box;
}

void RowBoxes::place(grdComm* list, qint32 entries)
{
    if (!list || !list->Griglia())
        return;
    int placed = 0;
    // A list too small to show its rows: the boxes beyond are hidden below.
    platform::IgnoreFailure([&] {
        const qint32 first = list->TopRow();
        const qint32 last = first + list->NumVisibleRows() - 1;
        for (qint32 r = first; r <= last && r <= entries; ++r) {
            const int b = int(r - first + 1);
            while (b >= int(boxes_.size()))
                add(int(boxes_.size()));
            show(*list, r, b);
            placed = b;
        }
    });
    for (int b = placed + 1; b < int(boxes_.size()); ++b)
        boxes_[size_t(b)]->hide();
    // Tab goes from the list to the visible boxes in row order, then on as before.
    QWidget* previous = list->Griglia();
    for (int b = 1; b <= placed; ++b) {
        QWidget::setTabOrder(previous, boxes_[size_t(b)]);
        previous = boxes_[size_t(b)];
    }
    if (!boxes_.empty())
        boxes_[0]->hide();
}

void RowBoxes::show(grdComm& list, qint32 row, int b)
{
    QCheckBox* box = boxes_[size_t(b)];
    box->move(px(list.ColPos(column_) + 60), px(list.RowPos(row) + 90));
    box->raise();
    box->show();
    const QSignalBlocker quiet(box);
    box->setChecked(ticked_(row));
}

void RowBoxes::boxToggled(grdComm& list, int b, qint32 entries)
{
    const qint32 entry = list.TopRow() + b - 1;
    if (entry < 1 || entry > entries)
        return;
    toggled_(entry, boxes_[size_t(b)]->isChecked());
}

void RowBoxes::listClicked(grdComm& list, qint32 entries)
{
    const qint32 row = list.Row();
    if (row < list.FixedRows() || row > entries)
        return;
    const int b = int(row - list.TopRow() + 1);
    if (b >= 1 && b < int(boxes_.size()) && boxes_[size_t(b)]->isVisible())
        boxes_[size_t(b)]->setChecked(true);
}

void RowBoxes::spacePressed(grdComm& list, qint32 entries)
{
    const qint32 row = list.Row();
    if (row < list.FixedRows() || row > entries)
        return;
    const int b = int(row - list.TopRow() + 1);
    if (b >= 1 && b < int(boxes_.size()) && boxes_[size_t(b)]->isVisible())
        boxes_[size_t(b)]->toggle();
}

} // namespace grid
