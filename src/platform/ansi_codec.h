#pragma once
// The Windows ANSI code page (1252), the single-byte code of the Italian systems the program
// serves: the text files it writes and the character codes the grid's KeyPress carries.
//
// Five bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) have no character in 1252. They read as the C1
// control of the same value and those controls write back as the same byte, as Windows itself
// converts them, so every byte survives a read and a rewrite unchanged.
#include <QByteArray>
#include <QChar>
#include <QString>

namespace platform {

// Code of a character in the Windows ANSI code page (1252); 63 ("?") when it has none.
int ansiCode(QChar ch);
// The character of an ANSI (1252) code; only the low byte of `code` counts.
QChar ansiChar(int code);

// Windows-1252 bytes of a text; characters outside the code page become '?'.
QByteArray toAnsi(const QString& text);
// The text of Windows-1252 bytes.
QString fromAnsi(const QByteArray& bytes);
// Position of the first character of `text` that Windows-1252 cannot hold, or -1 when all can.
qsizetype firstNonAnsi(const QString& text);

} // namespace platform
