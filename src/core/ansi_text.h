#pragma once
// The text files the program writes (the configuration file, KVDoc.id): Windows-1252, as on the
// Italian systems the program serves, with CR LF ends. The code page itself is
// platform/ansi_codec.
#include "platform/ansi_codec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

using platform::firstNonAnsi;
using platform::fromAnsi;
using platform::toAnsi;

// Splits file bytes into lines the way the classic "Line Input" reads them: a line ends at CR or
// at CR LF; a lone LF stays part of the value. Bytes with no CR at all (a file saved by an editor
// that ends its lines with LF only) end each line at LF instead. A final line without an end
// counts; nothing after the last line end does not make an extra empty line.
QStringList ansiLines(const QByteArray& bytes);
