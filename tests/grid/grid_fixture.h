#pragma once
// A window with a list grid driven by a grdComm, as the list windows set it up, and a recorder
// of the list's events.
#include "grid/grd_comm.h"
#include "platform/scripted_interaction.h"
#include "platform/widgets/flex_grid.h"

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace gridtest {

// The format the duplication window gives its list: marker, blank, number, name, check box.
inline const QString kListFormat = QStringLiteral("     |     |  N.  |<Descrizione| ");

// Events of a grdComm in the order they came; KeyDown and KeyPress carry their code.
struct EventLog {
    QStringList events;

    void attach(grdComm& list)
    {
        auto add = [this](const char* name) { return [this, name] { events << QString::fromLatin1(name); }; };
        QObject::connect(&list, &grdComm::Click, add("Click"));
        QObject::connect(&list, &grdComm::DblClick, add("DblClick"));
        QObject::connect(&list, &grdComm::RowDeleted, add("RowDeleted"));
        QObject::connect(&list, &grdComm::RowInserted, add("RowInserted"));
        QObject::connect(&list, &grdComm::RowAppended, add("RowAppended"));
        QObject::connect(&list, &grdComm::KeyDown,
                         [this](short& code, short&) { events << QStringLiteral("KeyDown:%1").arg(code); });
        QObject::connect(&list, &grdComm::KeyPress,
                         [this](short& code) { events << QStringLiteral("KeyPress:%1").arg(code); });
        QObject::connect(&list, &grdComm::LeaveCell, add("LeaveCell"));
        QObject::connect(&list, &grdComm::EnterCell, add("EnterCell"));
        QObject::connect(&list, &grdComm::AfterDeleteRow, add("AfterDeleteRow"));
        QObject::connect(&list, &grdComm::AfterInsertRow, add("AfterInsertRow"));
        QObject::connect(&list, &grdComm::AfterAppendRow, add("AfterAppendRow"));
        QObject::connect(&list, &grdComm::BeforeDeleteRow, add("BeforeDeleteRow"));
        QObject::connect(&list, &grdComm::BeforeInsertRow, add("BeforeInsertRow"));
        QObject::connect(&list, &grdComm::BeforeAppendRow, add("BeforeAppendRow"));
        QObject::connect(&list, &grdComm::GotFocus, add("GotFocus"));
        QObject::connect(&list, &grdComm::Scroll, add("Scroll"));
        QObject::connect(&list, &grdComm::RowColChange, add("RowColChange"));
    }

    // The events without the cell, focus and scroll notifications that come with every move.
    QStringList withoutCellMoves() const
    {
        QStringList out;
        for (const QString& e : events)
            if (e != "LeaveCell" && e != "EnterCell" && e != "RowColChange" && e != "GotFocus" && e != "Scroll")
                out << e;
        return out;
    }
};

class ListWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        scope = std::make_unique<platform::InteractionScope>(seam);
        seam.onMessage = [this](const platform::AskedMessage& m) { log.events << "Message:" + m.text; };
        window.resize(720, 420);
        grid = new platform::FlexGrid(&window);
        grid->Move(600, 300, 9000, 4500);
        list.InitGrid(grid, 0, QStringLiteral("Duplicazione AREE"), kListFormat, 2, 600, 300, 315);
        log.attach(list);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void TearDown() override { scope.reset(); }

    // Header plus `rows` data rows; column 3 reads "Archivio r"; bookmarks sized.
    void fill(int rows)
    {
        list.InitBkmk();
        list.setRows(list.FixedRows() + 1);
        for (int r = 1; r <= rows; ++r) {
            if (r > 1)
                list.AddNewRw();
            list.setTextMatrix(r, 2, QString::number(r));
            list.setTextMatrix(r, 3, QStringLiteral("Archivio %1").arg(r));
        }
    }

    // Focus on the grid with the current cell at (row, col), the log emptied.
    void focusAt(int row, int col)
    {
        grid->setFocus();
        QApplication::processEvents();
        list.setRow(row);
        list.setCol(col);
        QApplication::processEvents();
        log.events.clear();
        seam.messages.clear();
    }

    platform::ScriptedInteraction seam;
    std::unique_ptr<platform::InteractionScope> scope;
    QWidget window;
    platform::FlexGrid* grid = nullptr;
    grdComm list;
    EventLog log;
};

} // namespace gridtest
