/*
 * Assembles the metadata XML written beside each exported document and the names both files get,
 * and checks stored and target names. metadataProblem, through firstForbidden, refuses values XML
 * 1.0 cannot carry; metadataBytes then builds CR LF text after a UTF-8 byte order mark, with
 * xmlEscaped values. writeMetadata runs that check first, then writes through a staged file
 * committed only when complete.
 */
#include "export/export_document.h"

#include "platform/app_error.h"
#include "platform/staged_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cmath>

namespace exportprep {

namespace {

// Decimal digits with leading zeros up to `width`, the sign in front, as Format("000") does.
QString padded(long long value, int width)
{
    // The sign is kept out of the padding: padded(-7, 3) gives "-007"; a wider value stays whole,
    // so padded(12345, 3) gives "12345".
    const QString digits = QString::number(value < 0 ? -value : value).rightJustified(width, u'0');
    return value < 0 ? u'-' + digits : digits;
}

// The first character of `value` that XML 1.0 cannot carry as written, or -1.
int firstForbidden(const QString& value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF)
            return int(i);
        // A high surrogate passes only with a low one right after it, the pair stepped over as one
        // character; otherwise its own index is returned.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < value.size() && QChar::isLowSurrogate(value.at(i + 1).unicode())) {
                ++i;
                continue;
            }
            return int(i);
        }
        // A low surrogate reaching here has no high one before it.
        if (QChar::isLowSurrogate(c))
            return int(i);
    }
    return -1;
}

} // namespace

QString metadataProblem(const DocumentMetadata& doc)
{
    const struct {
        const char* what;
        QString value;
    } values[] = {{"codice fiscale", doc.ownerCode.left(3)}, {"estensione del file", doc.extension}};
    for (const auto& v : values) {
        const int at = firstForbidden(v.value);
        if (at < 0)
            continue;
        QString shown = v.value;
        // Each code unit is tested alone, so both halves of a valid surrogate pair show as '?'
        // too.
        for (QChar& c : shown) {
            if (firstForbidden(QString(c)) == 0)
                c = u'?';
        }
        // The first offending unit as four upper-case hex digits: 0x1 gives "0001".
        const QString code = QString::number(v.value.at(at).unicode(), 16).toUpper().rightJustified(4, u'0');
        return QStringLiteral("%1 \"%2\" (carattere U+%3)").arg(QString::fromLatin1(v.what), shown, code);
    }
    return {};
}

QString xmlEscaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QByteArray metadataBytes(const DocumentMetadata& doc)
{
    static const QString crlf = QStringLiteral("\r\n");
    QString text;
    text.reserve(512);
    text += QStringLiteral("<DATI_FILE_KORVALIS>") + crlf;
    text += QStringLiteral("<CDEF_Ditta_Denominazione>X</CDEF_Ditta_Denominazione>") + crlf;
    text += QStringLiteral("<CDEF_Ditta_CF>") + xmlEscaped(doc.ownerCode.left(3)) + QStringLiteral("</CDEF_Ditta_CF>") +
            crlf;
    text += QStringLiteral("<CDEF_Fiscale_Doc_Codice>") + padded(doc.docType, 3) +
            QStringLiteral("</CDEF_Fiscale_Doc_Codice>") + crlf;
    text += QStringLiteral("<CDEF_Doc_Descrizione>.</CDEF_Doc_Descrizione>") + crlf;
    text += QStringLiteral("<CDEF_Fiscale_Periodo_Anno>") + padded(doc.year, 4) +
            QStringLiteral("</CDEF_Fiscale_Periodo_Anno>") + crlf;
    text += QStringLiteral("<CDEF_Info_File>") + xmlEscaped(doc.exportName + doc.extension) +
            QStringLiteral("</CDEF_Info_File>") + crlf;
    text += QStringLiteral("<CDEF_Info_Data>") + doc.acquired.toString(QStringLiteral("dd/MM/yyyy")) +
            QStringLiteral("</CDEF_Info_Data>") + crlf;
    text += QStringLiteral("<attiviva>") + QString::number(doc.activity) + QStringLiteral("</attiviva>") + crlf;
    text += QStringLiteral("<registro>") + QString::number(doc.registerNo) + QStringLiteral("</registro>") + crlf;
    text += QStringLiteral("<prot>") + QString::number(doc.protocol) + QStringLiteral("</prot>") + crlf;
    text += QStringLiteral("<archiviato>-1</archiviato>") + crlf;
    text += QStringLiteral("<collegato>0</collegato>") + crlf;
    text += QStringLiteral("</DATI_FILE_KORVALIS>");

    QByteArray bytes("\xEF\xBB\xBF", 3);
    bytes += text.toUtf8();
    return bytes;
}

void writeMetadata(const QString& exportFolder, const DocumentMetadata& doc)
{
    const QString path = QDir(exportFolder).filePath(doc.exportName + QStringLiteral(".xml"));
    // The check runs before any file is opened, so a refused value leaves an existing file of that
    // name as it was.
    const QString problem = metadataProblem(doc);
    if (!problem.isEmpty()) {
        throw platform::AppError(
            5,
            QStringLiteral("Il file %1 non può contenere il valore %2.").arg(QDir::toNativeSeparators(path), problem),
            QStringLiteral("put_KORVALIS"), 0);
    }
    platform::StagedFile file(path);
    // The steps short-circuit; the failing step's error chooses the thrown code, a full disk apart
    // from other failures.
    if (!file.open() || !file.write(metadataBytes(doc)) || !file.finish() || !file.commit()) {
        throw platform::AppError(
            platform::isDiskFull(file.error()) ? 61 : 75,
            QStringLiteral("Impossibile scrivere il file %1: %2").arg(QDir::toNativeSeparators(path), file.errorText()),
            QStringLiteral("put_KORVALIS"), file.error());
    }
}

QString exportName(const QString& ownerCode, qint32 docType, qint16 year, double record)
{
    // The record is rounded to a whole number first: "ABCDEF", 7, 2010, 1234.4 give "ABC", "007",
    // "2010", "000001234", so ABC0072010000001234.
    return ownerCode.left(3) + padded(docType, 3) + padded(year, 4) + padded(std::llround(record), 9);
}

QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    // Taken from the last dot, then trimmed: "scan.v2.TIF " gives ".TIF".
    return fileName.mid(dot).trimmed();
}

// Up to fifteen significant digits with trailing zeros dropped: 1234.0 gives "1234".
QString recordText(double record) { return QString::number(record, 'g', 15); }

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u'\0')
            return false;
    }
    return true;
}

bool staysInsideFolder(const QString& relative)
{
    if (relative.isEmpty() || relative.startsWith(u'/') || relative.startsWith(u'\\'))
        return false;
    // A drive letter ("C:...") would leave the folder on the product's own platform.
    if (relative.size() >= 2 && relative.at(1) == u':')
        return false;
    int depth = 0;
    const QStringList parts = QString(relative).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QStringLiteral("."))
            continue;
        if (part == QStringLiteral("..")) {
            // Going above the start at any point refuses the name: "../x" fails at its first part.
            if (--depth < 0)
                return false;
            continue;
        }
        ++depth;
    }
    // At least one level down is needed: "a/b/../c" ends at depth 2 and passes, while "a/.." ends
    // at the folder itself and fails.
    return depth > 0;
}

} // namespace exportprep
