#pragma once
// The machine's single-byte code page for the text files the program writes (the configuration
// file, KVDoc.id): Windows-1252, as on the Italian systems the program serves, with CR LF ends.
#include <QByteArray>
#include <QString>
#include <QStringList>

// Windows-1252 bytes of a text; characters outside the code page become '?'.
QByteArray toAnsi(const QString& text);
// Position of the first character of `text` that Windows-1252 cannot hold, or -1 when all can.
qsizetype firstNonAnsi(const QString& text);
// The text of Windows-1252 bytes (the five unassigned bytes map to the C1 controls).
QString fromAnsi(const QByteArray& bytes);

// Splits file bytes into lines the way the classic "Line Input" reads them: a line ends at CR or
// at CR LF; a lone LF stays part of the value. Bytes with no CR at all (a file saved by an editor
// that ends its lines with LF only) end each line at LF instead. A final line without an end
// counts; nothing after the last line end does not make an extra empty line.
QStringList ansiLines(const QByteArray& bytes);
