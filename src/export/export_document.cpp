#include "export_document.h"

#include "platform/app_error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cmath>

namespace exportprep {

namespace {

// Decimal digits with leading zeros up to `width`, the sign in front, as Format("000") does.
QString padded(long long value, int width)
{
    const QString digits = QString::number(value < 0 ? -value : value).rightJustified(width, u'0');
    return value < 0 ? u'-' + digits : digits;
}

} // namespace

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
    text += QStringLiteral("<CDEF_Ditta_CF>") + xmlEscaped(doc.ownerCode.left(3))
            + QStringLiteral("</CDEF_Ditta_CF>") + crlf;
    text += QStringLiteral("<CDEF_Fiscale_Doc_Codice>") + padded(doc.docType, 3)
            + QStringLiteral("</CDEF_Fiscale_Doc_Codice>") + crlf;
    text += QStringLiteral("<CDEF_Doc_Descrizione>.</CDEF_Doc_Descrizione>") + crlf;
    text += QStringLiteral("<CDEF_Fiscale_Periodo_Anno>") + padded(doc.year, 4)
            + QStringLiteral("</CDEF_Fiscale_Periodo_Anno>") + crlf;
    text += QStringLiteral("<CDEF_Info_File>") + xmlEscaped(doc.exportName + doc.extension)
            + QStringLiteral("</CDEF_Info_File>") + crlf;
    text += QStringLiteral("<CDEF_Info_Data>") + doc.acquired.toString(QStringLiteral("dd/MM/yyyy"))
            + QStringLiteral("</CDEF_Info_Data>") + crlf;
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
    QFile file(path);
    const QByteArray bytes = metadataBytes(doc);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw platform::AppError(75, QStringLiteral("Impossibile scrivere il file %1: %2")
                                         .arg(QDir::toNativeSeparators(path), file.errorString()),
                                 QStringLiteral("put_KORVALIS"));
    }
}

QString exportName(const QString& ownerCode, qint32 docType, qint16 year, double record)
{
    return ownerCode.left(3) + padded(docType, 3) + padded(year, 4) + padded(std::llround(record), 9);
}

QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return fileName.mid(dot).trimmed();
}

QString recordText(double record)
{
    return QString::number(record, 'g', 15);
}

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
            if (--depth < 0)
                return false;
            continue;
        }
        ++depth;
    }
    return depth > 0;
}

} // namespace exportprep
