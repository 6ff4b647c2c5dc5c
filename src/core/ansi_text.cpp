/*
 * Implements ansiLines, turning Windows-1252 file bytes into lines through fromAnsi.
 */
#include "core/ansi_text.h"

QStringList ansiLines(const QByteArray& bytes)
{
    QStringList lines;
    QByteArray current;
    // A single CR anywhere makes CR the terminator for the whole buffer: "a\nb\r" gives the one
    // line "a\nb".
    const char end = bytes.contains('\r') ? '\r' : '\n';
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char b = bytes.at(i);
        if (b == end) {
            lines.append(fromAnsi(current));
            current.clear();
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
                ++i;
            continue;
        }
        current.append(b);
    }
    if (!current.isEmpty())
        lines.append(fromAnsi(current));
    return lines;
}
