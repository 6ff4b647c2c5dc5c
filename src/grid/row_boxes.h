#pragma once
// Check boxes laid over the rows of a grdComm list that stand for entries (list row r shows
// entry r, the first row under the header being 1). Box b (1, 2, ...) sits on the b-th visible
// row, in one column; box 0 is a hidden template. The windows with a ticked-archive list keep
// the boxes in their own vector and call these on load, resize, scroll and click.
#include <QtGlobal>
#include <functional>
#include <vector>

class QCheckBox;
class QWidget;
class grdComm;

namespace grid {

class RowBoxes {
public:
    // ticked(entry) tells whether an entry is ticked; toggled(entry, on) records the user's tick;
    // clicked(b) runs when the user toggles box b (the window's handler, which calls boxToggled).
    RowBoxes(QWidget* owner, std::vector<QCheckBox*>& boxes, int column, std::function<bool(qint32)> ticked,
             std::function<void(qint32, bool)> toggled, std::function<void(int)> clicked);

    // Makes box b (the template when b is 0) and adds it to the vector.
    QCheckBox* add(int b);
    // One box over each visible row holding an entry (of `entries`), the others hidden; layout
    // failures of a list too small to show a row are passed over.
    void place(grdComm* list, qint32 entries);
    // Box b over list row `row`: moved there, in front, shown, ticked as its entry is (showing a
    // tick is not the user's click).
    void show(grdComm& list, qint32 row, int b);
    // The user toggled box b: its entry takes the tick.
    void boxToggled(grdComm& list, int b, qint32 entries);
    // A click on the list ticks the box of the clicked row (never unticks it).
    void listClicked(grdComm& list, qint32 entries);
    // Space on the list toggles the tick of its current row (as a click on that row's box).
    void spacePressed(grdComm& list, qint32 entries);

private:
    QWidget* owner_;
    std::vector<QCheckBox*>& boxes_;
    int column_;
    std::function<bool(qint32)> ticked_;
    std::function<void(qint32, bool)> toggled_;
    std::function<void(int)> clicked_;
};

} // namespace grid
