#pragma once
// Window geometry persistence and menu bookkeeping shared by every window.
//
// A window's section in the settings store is its objectName() followed by its x_Form text (the
// dynamic property "x_Form", set with SetFormTag(window, "0") in its load step): frmConf0,
// frmPrep0, frmTras0, frmCopy0. Keys "MainLeft", "MainTop", "MainWidth", "MainHeight" hold the
// outer window's bounds in twips (15 per pixel); defaults 1000, 1000, 6500, 3500.
//
// A child window of the main window is a widget inside one of the main window's QMdiSubWindows
// (or the QMdiSubWindow itself): OpenForm then makes the sub-window fill the main window's client
// area. Put it there before calling OpenForm; ShowChildForm() does it all.
#include <QRect>
#include <QString>

class QWidget;
class QAction;
class QMdiArea;
class QMdiSubWindow;

// Restores the window's geometry (child windows fill the main window's client area), counts
// it open and disables "&Esci" and the given menu item.
void OpenForm(QWidget* window, QAction* menuItem);
// Saves the geometry of a normal window, counts it closed and enables the items again.
void ClosForm(QWidget* window, QAction* menuItem);
// The number of windows opened through OpenForm and not closed yet.
short ContForm();

// The section tag and the host the main window registers, so that child windows (and tests) find
// the MDI area and the exit item without reaching into the main window.

// Sets the window's x_Form text (the section suffix); every window sets "0" before OpenForm.
void SetFormTag(QWidget* window, const QString& xForm = QStringLiteral("0"));
// The window's settings section: objectName() + x_Form.
QString FormSection(QWidget* window);

// The main window registers its MDI area and its "&Esci" item here (frmMain does it when it is
// created); tests may register their own. Either may be null.
void SetWindowServicesHost(QMdiArea* area, QAction* exitItem);
QMdiArea* ServicesMdiArea();
QAction* ServicesExitItem();

// Puts `window` into the main window's MDI area as a child window, runs OpenForm(window,
// menuItem), shows it, and runs ClosForm(window, menuItem) when the child window closes (the
// sub-window deletes itself and the window on close). For job windows whose load and unload
// steps do not call OpenForm/ClosForm themselves. Returns the sub-window (null without a host).
QMdiSubWindow* ShowChildForm(QWidget* window, QAction* menuItem);
// Closes a child window: its sub-window when it sits in one, else the window itself.
void CloseChildForm(QWidget* window);

// Stored bounds of a section in twips, with the given defaults for absent or non-numeric values.
QRect ReadFormGeometry(const QString& section, const QRect& defaultsTwips);
// Writes the four keys of a section from bounds in twips.
void SaveFormGeometry(const QString& section, const QRect& twips);

// Sets a top-level window's outer bounds (frame included) from pixels; when the window manager's
// frame is not known yet, the size is corrected once it is.
void SetOuterGeometry(QWidget* window, const QRect& outerPixels);
// A top-level window's outer bounds in pixels (its frame geometry).
QRect OuterGeometry(const QWidget* window);

// Resets the counter (tests only).
void ResetContFormForTesting();
