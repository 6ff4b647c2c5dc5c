/*
 * Puts every window test in a blank state, before and after it runs: no window host, database
 * opener, connection or scripted settings dialog, and the form counter reset.
 */
#include "shell_fixture.h"

#include "db/connection.h"
#include "db/program_connection.h"
#include "shell/frm_conf.h"
#include "shell/window_services.h"

#include <QCoreApplication>

void ShellTest::SetUp()
{
    CoreTest::SetUp();
    ResetContFormForTesting();
    SetWindowServicesHost(nullptr, nullptr);
    db::setDatabaseOpener(nullptr);
    db::closeDbConn();
    setConfDialogRunner(nullptr);
}

void ShellTest::TearDown()
{
    ClosBase();
    setConfDialogRunner(nullptr);
    db::setDatabaseOpener(nullptr);
    SetWindowServicesHost(nullptr, nullptr);
    ResetContFormForTesting();
    // Runs the deletes queued by deleteLater during the test, before the core teardown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CoreTest::TearDown();
}
