#pragma once
// The job windows of "&Gestione", registered with the main window by the program's main.

// Makes "Prepara File", "&Trasferisci File" and "Duplicazione Aree" of the main window open a
// new export, transfer or duplication window as its child window.
void installJobWindows();
