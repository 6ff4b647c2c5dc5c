#pragma once
// The metadata document written beside every exported document, and the names the export
// gives a document in the export folder.
#include <QByteArray>
#include <QDate>
#include <QString>

namespace exportprep {

// What the metadata document says about one exported document.
struct DocumentMetadata {
    QString ownerCode;  // the archive's CodFis; only its first three characters are written
    qint32 docType = 0; // IdTipoDoc
    qint16 year = 0;    // Anno
    QString exportName; // the 19-character export name
    QString extension;  // with its dot, ".tif"
    QDate acquired;     // SYS_DATA's day, or today when it is null
    qint16 activity = 0;
    qint16 registerNo = 0;
    qint32 protocol = 0;
};

// The whole file: byte order mark, fourteen lines, CR LF after the first thirteen.
QByteArray metadataBytes(const DocumentMetadata& doc);

// Writes exportFolder/exportName.xml, replacing a file of that name only once the new one is
// complete. Throws platform::AppError when the file cannot be written (a full disk says so) or
// when a value holds a character XML cannot carry; an existing file then stays as it was.
void writeMetadata(const QString& exportFolder, const DocumentMetadata& doc);

// The text values of the document that XML 1.0 cannot hold: a control character (U+0000 to
// U+001F, tab and line ends included, since a reader would not give them back as written), a
// lone surrogate, U+FFFE or U+FFFF. Such a document is refused rather than cleaned, because the
// same characters are in the exported file's name that the document names. Returns a description
// of the first offending value ("estensione \".t?f\" (U+0001)"), empty when all can be written.
QString metadataProblem(const DocumentMetadata& doc);

// &, < and > as entities so a value never breaks the document; anything else unchanged.
QString xmlEscaped(const QString& value);

// First three characters of the owner code, the document type as "000", the year as "0000" and
// the record number as "000000000": ABC0072010000001234.
QString exportName(const QString& ownerCode, qint32 docType, qint16 year, double record);

// The stored file name from its last dot to its end, blanks trimmed (".tif"); empty when the
// name has no dot.
QString extensionOf(const QString& fileName);

// The record number as plain decimal text, no trailing zeros (1234).
QString recordText(double record);

// True when `name` is a plain file name: a target built from it lies directly in its folder.
bool isPlainFileName(const QString& name);

// True when `relative` (a stored file name) stays inside its folder once resolved.
bool staysInsideFolder(const QString& relative);

} // namespace exportprep
