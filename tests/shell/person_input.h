#pragma once
// A person's mouse click as the display server delivers it: the press and the release wait in the
// window system's queue together and go through the top-level window, which gives the focus on
// the press and sends each to the control under the pointer. A handler that lets queued events
// run in the middle of the press sees the release early, as on a real desktop.
#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace person {

inline void click(QWidget* target, QPoint at)
{
    QWidget* top = target->window();
    QWindow* window = top->windowHandle();
    const QPointF inWindow = target->mapTo(top, at);
    const QPointF global = target->mapToGlobal(at);
    using Queued = QWindowSystemInterface::AsynchronousDelivery;
    QWindowSystemInterface::handleMouseEvent<Queued>(window, inWindow, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Queued>(window, inWindow, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
    QCoreApplication::processEvents();
}

inline void click(QWidget* target) { click(target, target->rect().center()); }

// The centre of a list cell, in the list's own pixels.
template <class Grid>
QPoint cellCentre(const Grid& grid, qint32 row, qint32 col)
{
    return QPoint((grid.ColPos(col) + grid.ColWidth(col) / 2) / 15, (grid.RowPos(row) + grid.RowHeight(row) / 2) / 15);
}

} // namespace person
