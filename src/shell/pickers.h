#pragma once
// The pickers of the settings and duplication windows, through the interaction seam.
#include "platform/interaction.h"

#include <QString>

class QWidget;

// The open-file request of ScelFile: it opens in the folder of `current` when that folder exists,
// else in the user's home folder (never in the program's folder, /usr/bin when installed).
platform::FileDialogRequest ScelFileRequest(const QString& current = {});
// ScelCart(owner, title): the chosen folder's full path, empty on cancel.
QString ScelCart(QWidget* owner, const QString& title);
// ScelFile(owner): the chosen database file, empty on cancel.
QString ScelFile(QWidget* owner, const QString& current = {});
