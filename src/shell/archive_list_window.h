#pragma once
// What the export and duplication windows share: the archives of an area in a grdComm list
// (one row an archive, a box over each visible row in the last column), between a strip of
// parameters on top and a strip with the run button and "&Esci" at the bottom.
#include <QString>

#include <functional>
#include <memory>

class QComboBox;
class QPushButton;
class QWidget;
class grdComm;

namespace platform {
class FlexGrid;
}

// The list over `grid` at (left, top) in twips, with the column format `format`. Row r stands for
// archive r: the row keys of the editable list (insert, delete, append) are turned off.
std::unique_ptr<grdComm> makeArchiveList(platform::FlexGrid* grid, const QString& caption, const QString& format,
                                         int left, int top);
// Empties the list down to its one blank data row, before it is filled again.
void clearArchiveList(grdComm& list);

// The bottom strip of `window`: the run button (text `runText`, object name `runName`) and
// "&Esci", which closes the child window. Returns the strip.
QWidget* makeRunStrip(QWidget* window, const QString& runText, const QString& runName, QPushButton*& run,
                      QPushButton*& exit);

// Choosing an area in `combo`, with the mouse or the keys, calls `reload`; choosing the item
// already shown reloads as well. `reloadedByChange` tells the two signals of one choice apart.
void connectAreaReload(QWidget* window, QComboBox* combo, bool& reloadedByChange, std::function<void()> reload);

// The parts of an archive-list window that follow its size.
struct ArchiveWindowParts {
    QWidget* parm;        // the top strip
    int parmHeight;       // its height, in twips
    QWidget* cntr;        // the bottom strip
    grdComm* list;        // may be null before the load step
    QWidget* boxTemplate; // the hidden box whose width the box column takes
    QPushButton* run;
    QPushButton* exit;
};
// Fits the strips, the list and the buttons to the window's width and height; `nameColumns`
// shares the width left over among the text columns. False when there is no list to fit yet.
bool layOutArchiveWindow(QWidget* window, const ArchiveWindowParts& parts,
                         const std::function<void(grdComm& list)>& nameColumns);
