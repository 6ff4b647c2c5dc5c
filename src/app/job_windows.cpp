/*
 * Registers one opener per job of the main window; each opener, when called with the main window,
 * shows that job's window as a child window tied to its menu item.
 */
#include "app/job_windows.h"

#include "shell/frm_copy.h"
#include "shell/frm_main.h"
#include "shell/frm_prep.h"
#include "shell/frm_tras.h"
#include "shell/window_services.h"

void installJobWindows()
{
    FrmMain::setJobOpener(FrmMain::Job::Prep,
                          [](FrmMain& main) { ShowChildForm(new exportprep::frmPrep(), main.mnuGestPrep); });
    // The transfer job goes through frmTras::showChild with the MDI area rather than ShowChildForm
    // with a new form.
    FrmMain::setJobOpener(FrmMain::Job::Tras,
                          [](FrmMain& main) { frmTras::showChild(main.mnuGestTras, main.mdiArea); });
    FrmMain::setJobOpener(FrmMain::Job::Copy,
                          [](FrmMain& main) { ShowChildForm(new duplicate::frmCopy(), main.mnuGestCopy); });
}
