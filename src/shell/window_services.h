#pragma once
// Window geometry persistence and menu bookkeeping shared by every window.
class QWidget;
class QAction;

// Restores the window's geometry (child windows fill the main window's client area), counts
// it open and disables "&Esci" and the given menu item.
void OpenForm(QWidget* window, QAction* menuItem);
// Saves the geometry of a normal window, counts it closed and enables the items again.
void ClosForm(QWidget* window, QAction* menuItem);
// The number of windows opened through OpenForm and not closed yet.
short ContForm();
