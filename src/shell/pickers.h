#pragma once
// The pickers of the settings and duplication windows, through the interaction seam.
#include "platform/interaction.h"

#include <QString>

class QWidget;

// The open-file request of ScelFile.
platform::FileDialogRequest ScelFileRequest();
// ScelCart(owner, title): the chosen folder's full path, empty on cancel.
QString ScelCart(QWidget* owner, const QString& title);
// ScelFile(owner): the chosen database file, empty on cancel.
QString ScelFile(QWidget* owner);
