/*
 * Checks the metadata document written beside each exported file, and the helpers that form export
 * names and vet paths. A DocumentMetadata is turned into bytes by metadataBytes and written by
 * writeMetadata as <exportName>.xml in a folder. The tests compare those bytes with a fixed
 * expected text and read them back with QXmlStreamReader. They also try every control character in
 * the owner code and in the extension, to show that metadataProblem reports each one and that
 * writeMetadata then throws and leaves no file. Tables of inputs pin down how names, extensions
 * and record numbers are formed.
 */
#include "export/export_document.h"
#include "platform/app_error.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace exportprep;

namespace {

// Reference metadata. exportName with record 1234 gives "ABC" (first three characters of the owner
// code) + "007" + "2010" + "000001234", which is "ABC0072010000001234". extensionOf keeps ".tif"
// from "scan.tif".
DocumentMetadata workedExample()
{
    DocumentMetadata d;
    d.ownerCode = QStringLiteral("ABCDEF12G34H567I");
    d.docType = 7;
    d.year = 2010;
    d.exportName = exportName(d.ownerCode, d.docType, d.year, 1234.0);
    d.extension = extensionOf(QStringLiteral("scan.tif"));
    d.acquired = QDate(2010, 3, 5);
    d.activity = 1;
    d.registerNo = 2;
    d.protocol = 345;
    return d;
}

// Exact bytes for workedExample: the UTF-8 byte-order mark, then the root and twelve child
// elements, each line ended by CRLF, with no line ending after the closing root tag. CF holds only
// the first three characters of the owner code, the type is padded to 007 and the date is
// dd/MM/yyyy. Denominazione, Descrizione, archiviato and collegato carry the fixed values shown.
QByteArray expectedWorkedExample()
{
    return QByteArray("\xEF\xBB\xBF"
                      "<DATI_FILE_KORVALIS>\r\n"
                      "<CDEF_Ditta_Denominazione>X</CDEF_Ditta_Denominazione>\r\n"
                      "<CDEF_Ditta_CF>ABC</CDEF_Ditta_CF>\r\n"
                      "<CDEF_Fiscale_Doc_Codice>007</CDEF_Fiscale_Doc_Codice>\r\n"
                      "<CDEF_Doc_Descrizione>.</CDEF_Doc_Descrizione>\r\n"
                      "<CDEF_Fiscale_Periodo_Anno>2010</CDEF_Fiscale_Periodo_Anno>\r\n"
                      "<CDEF_Info_File>ABC0072010000001234.tif</CDEF_Info_File>\r\n"
                      "<CDEF_Info_Data>05/03/2010</CDEF_Info_Data>\r\n"
                      "<attiviva>1</attiviva>\r\n"
                      "<registro>2</registro>\r\n"
                      "<prot>345</prot>\r\n"
                      "<archiviato>-1</archiviato>\r\n"
                      "<collegato>0</collegato>\r\n"
                      "</DATI_FILE_KORVALIS>");
}

} // namespace

// The in-memory bytes and the written file must agree byte for byte. The 13 CRLFs are one after
// the root opening tag plus one after each of the twelve children.
TEST(MetadataDocument, WorkedExampleByteForByte)
{
    const DocumentMetadata d = workedExample();
    EXPECT_EQ(d.exportName, QStringLiteral("ABC0072010000001234"));
    EXPECT_EQ(metadataBytes(d), expectedWorkedExample());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeMetadata(dir.path(), d);
    // The file is named after the export name plus ".xml", not after the document's own extension.
    QFile f(QDir(dir.path()).filePath(QStringLiteral("ABC0072010000001234.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, expectedWorkedExample());
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.endsWith("</DATI_FILE_KORVALIS>"));
    EXPECT_EQ(bytes.count("\r\n"), 13);
}

// A second write under the same export name replaces the whole file. The old protocol 345 leaves
// no trace, so the file is neither appended to nor patched in place.
TEST(MetadataDocument, RewritingReplacesTheEarlierFile)
{
    QTemporaryDir dir;
    DocumentMetadata d = workedExample();
    writeMetadata(dir.path(), d);
    d.protocol = 9;
    d.ownerCode.clear();
    // Set by hand so that clearing the owner code leaves the file name unchanged.
    d.exportName = QStringLiteral("ABC0072010000001234");
    writeMetadata(dir.path(), d);
    QFile f(QDir(dir.path()).filePath(QStringLiteral("ABC0072010000001234.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes, metadataBytes(d));
    EXPECT_TRUE(bytes.contains("<prot>9</prot>\r\n"));
    EXPECT_FALSE(bytes.contains("345"));
}

// With an empty owner code the name starts straight with the type: "" + 007 + 2010 + 000001234.
// The CF element is still written, empty, and negative numbers keep their minus sign.
TEST(MetadataDocument, EmptyOwnerCodeAndNegativeNumbers)
{
    DocumentMetadata d = workedExample();
    d.ownerCode.clear();
    d.exportName = exportName(d.ownerCode, d.docType, d.year, 1234.0);
    d.activity = -3;
    EXPECT_EQ(d.exportName, QStringLiteral("0072010000001234"));
    const QByteArray bytes = metadataBytes(d);
    EXPECT_TRUE(bytes.contains("\r\n<CDEF_Ditta_CF></CDEF_Ditta_CF>\r\n"));
    EXPECT_TRUE(bytes.contains("<CDEF_Info_File>0072010000001234.tif</CDEF_Info_File>"));
    EXPECT_TRUE(bytes.contains("<attiviva>-3</attiviva>"));
}

// The owner "A&<Z" is cut to "A&<" before escaping, so CF shows only the escaped first three
// characters. The extension is escaped as well.
TEST(MetadataDocument, MarkupCharactersInValuesAreEscaped)
{
    DocumentMetadata d = workedExample();
    d.ownerCode = QStringLiteral("A&<Z");
    d.extension = QStringLiteral(".t>f");
    const QByteArray bytes = metadataBytes(d);
    EXPECT_TRUE(bytes.contains("<CDEF_Ditta_CF>A&amp;&lt;</CDEF_Ditta_CF>"));
    EXPECT_TRUE(bytes.contains("<CDEF_Info_File>ABC0072010000001234.t&gt;f</CDEF_Info_File>"));
    // Non-ASCII text goes out as UTF-8.
    d.ownerCode = QStringLiteral("ÈÀÒ");
    EXPECT_TRUE(metadataBytes(d).contains("<CDEF_Ditta_CF>\xC3\x88\xC3\x80\xC3\x92</CDEF_Ditta_CF>"));
}

// What an XML reader makes of the file: the text of each element, or the reader's error.
QMap<QString, QString> parsed(const QByteArray& bytes, QString* error)
{
    QMap<QString, QString> values;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        // The root element is skipped. Every other start element maps to its text; readElementText
        // consumes through its end tag. A repeated name keeps its last value, because QMap::insert
        // replaces.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() != QLatin1String("DATI_FILE_KORVALIS")) {
            const QString name = xml.name().toString();
            values.insert(name, xml.readElementText());
        }
    }
    // The error is only assigned on a parse failure, so an empty string left by the caller means
    // the bytes were well formed.
    if (xml.hasError())
        *error = xml.errorString();
    return values;
}

// Every value is either written so that an XML reader gives it back as it was, or refused with
// nothing written: a control character never makes a malformed file.
TEST(MetadataDocument, EveryWrittenFileIsWellFormedAndControlCharactersAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DocumentMetadata good = workedExample();
    // Markup characters and non-ASCII characters (euro sign, curly apostrophe) must come back
    // unchanged after a real parse.
    good.ownerCode = QStringLiteral("&<€");
    good.extension = QStringLiteral(".t’f");
    writeMetadata(dir.path(), good);
    QFile f(QDir(dir.path()).filePath(good.exportName + ".xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString error;
    const QMap<QString, QString> values = parsed(f.readAll(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(values.value("CDEF_Ditta_CF"), QStringLiteral("&<€"));
    EXPECT_EQ(values.value("CDEF_Info_File"), good.exportName + QStringLiteral(".t’f"));
    f.close();

    // Each of the 32 characters below 0x20 is tried once in the owner code and once in the
    // extension. That gives 64 cases, and every one must be reported and make writeMetadata throw.
    int refused = 0;
    for (char16_t c = 0; c < 0x20; ++c) {
        for (bool inOwner : {true, false}) {
            DocumentMetadata bad = workedExample();
            // Each case gets its own export name, so the existence check at the end of an
            // iteration looks at that case's file only.
            bad.exportName = QStringLiteral("BAD%1").arg(int(c));
            (inOwner ? bad.ownerCode : bad.extension) = QStringLiteral("A") + QChar(c) + QStringLiteral("B");
            EXPECT_FALSE(metadataProblem(bad).isEmpty()) << int(c);
            // Unchecked, the bytes would not parse, or a carriage return would read back as a
            // line feed. Tab and line feed would survive, but they sit in the exported file's
            // name, so they are refused with the others.
            QString parseError;
            const QMap<QString, QString> back = parsed(metadataBytes(bad), &parseError);
            const QString element = inOwner ? "CDEF_Ditta_CF" : "CDEF_Info_File";
            const QString wanted = inOwner ? bad.ownerCode : bad.exportName + bad.extension;
            if (c != u'\t' && c != u'\n') {
                EXPECT_TRUE(!parseError.isEmpty() || back.value(element) != wanted) << int(c);
            }
            try {
                writeMetadata(dir.path(), bad);
            } catch (const platform::AppError& e) {
                ++refused;
                EXPECT_TRUE(e.description().contains("carattere U+00")) << e.description().toStdString();
            }
            // Even a refused write must not leave a file under that name.
            EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(bad.exportName + ".xml")));
        }
    }
    EXPECT_EQ(refused, 64);
    // A lone high surrogate is refused. A complete surrogate pair, a character beyond U+FFFF, is
    // accepted.
    DocumentMetadata surrogate = workedExample();
    surrogate.extension = QStringLiteral(".t") + QChar(0xD800);
    EXPECT_FALSE(metadataProblem(surrogate).isEmpty());
    surrogate.extension = QStringLiteral(".t") + QString::fromUcs4(U"\U0001F600");
    EXPECT_TRUE(metadataProblem(surrogate).isEmpty());
    // Hidden entries are listed too, so any temporary file left by a refused write would show up.
    // Only the good document's file may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{good.exportName + ".xml"});
}

TEST(ExportNames, FormationTable)
{
    struct Case {
        QString owner;
        qint32 type;
        qint16 year;
        double record;
        QString expected;
    } cases[] = {
        {QStringLiteral("ABC"), 7, 2010, 1234, QStringLiteral("ABC0072010000001234")},
        {QStringLiteral("AB"), 7, 2010, 0, QStringLiteral("AB0072010000000000")},
        {QString(), 1234, 0, 999999999, QStringLiteral("12340000999999999")},
        {QStringLiteral("XYZW"), 12, 99, 1234567890, QStringLiteral("XYZ01200991234567890")},
    };
    // The owner is cut to three characters (XYZW becomes XYZ), and shorter owners are kept as they
    // are. The type is padded to three digits, the year to four and the record to nine, and none
    // is cut when longer: 1234 stays 1234, year 0 becomes 0000 and 1234567890 keeps ten digits.
    for (const Case& c : cases)
        EXPECT_EQ(exportName(c.owner, c.type, c.year, c.record), c.expected) << c.expected.toStdString();

    // The extension runs from the last dot, after trailing spaces are dropped ("a.b.PDF " gives
    // ".PDF"), and is empty without a dot. recordText prints whole values without decimals and
    // keeps a fraction such as 12.5.
    EXPECT_EQ(extensionOf(QStringLiteral("scan.tif")), QStringLiteral(".tif"));
    EXPECT_EQ(extensionOf(QStringLiteral("a.b.PDF ")), QStringLiteral(".PDF"));
    EXPECT_EQ(extensionOf(QStringLiteral("noext")), QString());
    EXPECT_EQ(recordText(1234.0), QStringLiteral("1234"));
    EXPECT_EQ(recordText(12.5), QStringLiteral("12.5"));
}

TEST(ExportNames, UnsafeNamesAreRecognised)
{
    // A plain name is one path component. Leading dots are allowed, but a slash, a backslash, the
    // name ".." itself or an empty name are refused.
    EXPECT_TRUE(isPlainFileName(QStringLiteral("ABC0072010000001234.tif")));
    EXPECT_TRUE(isPlainFileName(QStringLiteral("..C0072010000001234.tif")));
    EXPECT_FALSE(isPlainFileName(QStringLiteral("A/C0072010000001234.tif")));
    EXPECT_FALSE(isPlainFileName(QStringLiteral("A\\C0072010000001234.tif")));
    EXPECT_FALSE(isPlainFileName(QStringLiteral("ABC0072010000001234./../x")));
    EXPECT_FALSE(isPlainFileName(QStringLiteral("..")));
    EXPECT_FALSE(isPlainFileName(QString()));

    // Relative paths pass if, once ".." is resolved, they still name something below the folder.
    // Climbing out, absolute and drive paths, backslash-separated climbs, and "sub/.." (the folder
    // itself) are refused.
    EXPECT_TRUE(staysInsideFolder(QStringLiteral("scan.tif")));
    EXPECT_TRUE(staysInsideFolder(QStringLiteral("sub/../scan.tif")));
    EXPECT_FALSE(staysInsideFolder(QStringLiteral("../00000003/scan.tif")));
    EXPECT_FALSE(staysInsideFolder(QStringLiteral("..\\..\\etc\\passwd")));
    EXPECT_FALSE(staysInsideFolder(QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(staysInsideFolder(QStringLiteral("C:\\x.tif")));
    EXPECT_FALSE(staysInsideFolder(QStringLiteral("sub/..")));
}
