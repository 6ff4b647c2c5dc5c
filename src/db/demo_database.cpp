/*
 * Builds a demo database and a matching tree of document files, and supplies the table layouts the
 * product uses. makeDemo first makes the folders and the database file, in memory-backed scratch
 * storage when it can. createProductTables then makes the catalogue tables, which makeDemo fills
 * from the fixed kAreas, kArchives and kTaxpayers lists. Each archive with a table then gets a
 * document table from createDocumentTable, and every row gets a TIFF or PDF file through
 * writeFile. Tables are created before their indexes and relationships, and areas before the
 * catalogue rows that need their keys. The finished file is copied into place only after the
 * connection is closed.
 */
#include "db/demo_database.h"

#include "core/config.h"
#include "core/path_settings.h"
#include "db/connection.h"
#include "db/db_errors.h"
#include "platform/staged_file.h"

#include <jet/writer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

namespace db {

namespace {

// Appends v low byte first, the little-endian order of the "II" TIFF layout: put16(b, 0x0102) adds
// 0x02 then 0x01.
void put16(QByteArray& b, quint16 v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

// Two little-endian halves, low half first, so put32(b, 8) appends the bytes 08 00 00 00.
void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// Text and memo fields are variable-length and every other type is fixed; an AutoNumber field gets
// FieldAutoIncrement instead of FieldUpdatable. ordinalPosition is left for create() to set. For
// example field("ID_PARENT", TypeLong, 4) is fixed, updatable and defaults to "0", while
// field("ID_AREA", TypeLong, 4, true) gets no default.
FieldDef field(const char* name, qint16 type, qint32 size = 0, bool autoNumber = false, bool required = false)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.attributes = (type == TypeText || type == TypeMemo ? FieldVariable : FieldFixed) |
                   (autoNumber ? FieldAutoIncrement : FieldUpdatable);
    f.required = required;
    // As Access 2000 designs a Number or Currency field: its default value is 0.
    const bool number = type == TypeByte || type == TypeInteger || type == TypeLong || type == TypeCurrency ||
                        type == TypeSingle || type == TypeDouble || type == TypeDecimal;
    // An AutoNumber column takes its values from the engine, so it gets no default even when it is
    // numeric.
    if (number && !autoNumber)
        f.defaultValue = QStringLiteral("0");
    return f;
}

// Takes the FieldDef by value and returns the changed copy, so it can wrap a field() call inside a
// field list; the expression is stored as written, such as Now() or a quoted string.
FieldDef withDefault(FieldDef f, const char* expression)
{
    f.defaultValue = QString::fromUtf8(expression);
    return f;
}

// A primary key is made unique and required whatever the caller passes, and every listed field is
// ascending.
IndexDef index(const char* name, const QStringList& fields, bool primary = false, bool unique = false)
{
    IndexDef i;
    i.name = QString::fromLatin1(name);
    i.primary = primary;
    i.unique = unique || primary;
    i.required = primary;
    for (const QString& f : fields)
        i.fields << IndexField{f, false};
    return i;
}

// Ordinal positions follow the list order from 0, so the columns are laid out as written. The
// table is created before any index, because JetConnection::createIndex accepts only tables the
// same connection created.
void create(Connection& conn, const QString& name, const QList<FieldDef>& fields, const QList<IndexDef>& indexes)
{
    TableDef def;
    def.name = name;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        FieldDef f = fields.at(i);
        f.ordinalPosition = static_cast<qint16>(i);
        def.fields << f;
    }
    conn.createTable(def);
    for (const IndexDef& i : indexes)
        conn.createIndex(name, i);
}

// One demo catalogue row. A null pointer or a zero year becomes a null column in DB_ELENCO. When
// table is set, makeDemo also makes a document table named by serial, so each such entry needs a
// serial.
struct Archive {
    const char* name; // null: a catalogue row without a name
    int area;         // index into the areas list, from 0
    int type;
    const char* serial;                // null: no serial, no table
    const char* owner;                 // CODFIS, may be null
    int year;                          // 0: null
    bool activity, registry, protocol; // which number columns its document table has
    bool table;                        // has a document table and documents
    bool path = true;                  // has sys_path_docs
};

// parent must name an earlier entry of kAreas, because makeDemo looks up the parent's key while it
// inserts the areas in list order.
struct Area {
    const char* name; // may be null
    int parent;       // index of the parent, -1 for a top-level area
};

// Entries 2 and 7 sit under entry 1, and entry 4 sits under entry 0. Entry 5 has no name, so its
// AREA is null and its folder is named "Area". The doubled space in entry 7 becomes two
// underscores in its folder name.
const Area kAreas[] = {
    {"Amministrazione", -1},     {"Contabilità", -1}, {"Fatture passive", 1},   {"Personale", -1},
    {"amministrazione sede", 0}, {nullptr, -1},       {"Èrario e tributi", -1}, {"Contabilità  clienti", 1},
};

// area is an index into kAreas, and type is one of the SYS_TATD keys 1 to 5 that makeDemo inserts,
// as the relationship from DB_ELENCO needs. The first seven entries have a document table. The
// last three have none, and the very last also has no sys_path_docs.
const Archive kArchives[] = {
    {"Fatture fornitori 2010", 2, 1, "1013101432360ABC", "RSSMRA70A01H501S", 2010, true, true, true, true},
    {"Fatture clienti 2010", 2, 2, "1013101433120F3D", "BNCLRA75M41F205Z", 2010, true, true, true, true},
    {"Libro giornale", 1, 3, "1102111015440C21", "00743110157", 2011, true, true, false, true},
    {"Cedolini 2011", 3, 4, "1103110917051A2B", nullptr, 2011, false, false, true, true},
    {"Contratti fornitori", 0, 1, "1104110830229E77", "VRDGPP62C12L219K", 0, true, true, true, true},
    {"Circolari interne", 4, 5, "1105111122334B5C", "FRRLCU80T10D612X", 2011, true, true, true, true},
    {"F24 e versamenti", 6, 2, "1106111405120D0E", "RSSMRA70A01H501S", 2011, true, true, true, true},
    {nullptr, 0, 1, "1106110000000001", "RSSMRA70A01H501S", 2011, true, true, true, false},
    {"Archivio senza tabella", 0, 1, nullptr, "BNCLRA75M41F205Z", 2011, true, true, true, false},
    {"Protocollo 2009", 1, 1, "0906090000000002", "VRDGPP62C12L219K", 2009, true, true, true, false, false},
};

struct Taxpayer {
    const char* code;
    const char* name;
};

// One FISCO_ANAGRAFICHE row each; its key is AutoNumber. A null code or name gives a null column,
// and one code is in lower case.
const Taxpayer kTaxpayers[] = {
    {"RSSMRA70A01H501S", "Rossi Mario"},
    {"BNCLRA75M41F205Z", "Bianchi Laura"},
    {"VRDGPP62C12L219K", "Verdi Giuseppe"},
    {"00743110157", "Ferramenta Lombarda S.r.l."},
    {"FRRLCU80T10D612X", "Ferrari Luca"},
    {"MNTSLV85E50A944R", nullptr},
    {nullptr, "Esposito Anna"},
    {"CSTNDR68P15G273W", "Costa Andrea & Figli S.n.c."},
    {"rcclnz71d22f839p", "Ricci Lorenzo"},
};

// A null pointer becomes a null Value, not an empty string, so nullable text columns stay null.
Value text(const char* s) { return s ? Value(QString::fromUtf8(s)) : Value(); }

// The folder of an archive as the product keeps it: a drive path for most, a network path for
// "F24 e versamenti", capitals for "Cedolini 2011", a local path for "Circolari interne".
QString folderName(const QString& name);
// Joins the area and archive folder names with backslashes under one of the header's two Windows
// prefixes; an unnamed archive uses Senza_nome. For "Fatture fornitori 2010" in area "Fatture
// passive", the result is the drive prefix followed by \Fatture_passive\Fatture_fornitori_2010\.
// The special cases compare the archive name exactly. The local case ignores areaFolder and
// returns localFolder with native separators.
QString catalogFolder(const Archive& a, const QString& areaFolder, const QString& localFolder)
{
    const QString name = QString::fromUtf8(a.name ? a.name : "Senza_nome");
    const QString tail = areaFolder + QLatin1Char('\\') + folderName(name) + QLatin1Char('\\');
    if (name == QLatin1String("Circolari interne"))
        return QDir::toNativeSeparators(localFolder);
    if (name == QLatin1String("F24 e versamenti"))
        return kDemoSharePrefix + QLatin1Char('\\') + tail;
    if (name == QLatin1String("Cedolini 2011"))
        return (kDemoDrivePrefix + QLatin1Char('\\') + tail).toUpper();
    return kDemoDrivePrefix + QLatin1Char('\\') + tail;
}

// The folder name of an area or archive, as the product makes them.
QString folderName(const QString& name)
{
    // Only spaces change, so accents and case are kept: "Contabilità  clienti" becomes
    // "Contabilità__clienti".
    QString f = name;
    f.replace(QLatin1Char(' '), QLatin1Char('_'));
    return f;
}

// A failed write names its cause: a full disk is "Disco pieno", not an access error.
platform::AppError writeError(const QString& path, int error)
{
    // Code 61 is used for a full disk and 75 for anything else, the latter with the system's text
    // for the error. Both name the path and keep the raw error number.
    if (platform::isDiskFull(error))
        return platform::AppError(61, QStringLiteral("Disco pieno: impossibile scrivere %1").arg(path),
                                  QStringLiteral("put_KORVALIS"), error);
    return platform::AppError(
        75,
        QStringLiteral("Errore di accesso al percorso o al file: %1 (%2)").arg(path, platform::systemErrorText(error)),
        QStringLiteral("put_KORVALIS"), error);
}

// Written whole or not at all.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // The chain stops at the first step that fails, and the error reported is the one the staged
    // file recorded for that step.
    platform::StagedFile f(path);
    if (!f.open() || !f.write(bytes) || !f.finish() || !f.commit())
        throw writeError(path, f.error());
}

// Copies in 1 MiB chunks through a staged file. Failing to open or read the source names the
// source, and any write error names the destination. The destination is committed only after the
// last chunk and finish() have succeeded.
void copyWhole(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw platform::AppError(75, QStringLiteral("Errore di accesso al percorso o al file: %1").arg(from));
    platform::StagedFile out(to);
    if (!out.open())
        throw writeError(to, out.error());
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            throw platform::AppError(75, QStringLiteral("Errore di accesso al percorso o al file: %1").arg(from));
        if (n == 0)
            break;
        if (!out.write(buffer.constData(), n))
            throw writeError(to, out.error());
    }
    if (!out.finish() || !out.commit())
        throw writeError(to, out.error());
}

// mkpath also succeeds when the folder already exists, so calling it again is harmless. errno is
// cleared first so a stale value is not reported, and EACCES stands in when mkpath fails without
// setting it.
void makeFolder(const QString& path)
{
    errno = 0;
    if (!QDir().mkpath(path))
        throw writeError(path, errno ? errno : EACCES);
}

} // namespace

// Writes a little-endian TIFF: the 8-byte header, the uncompressed 1-bit strip at offset 8, then
// the IFD at an even offset followed by two rationals. With width 64 and height 32, each row takes
// 8 bytes and the strip 256. The IFD then starts at 264 and the rationals at 264 + 2 + 12 * 12 + 4
// = 414. The same seed always gives the same bytes.
QByteArray demoTiff(int width, int height, quint32 seed)
{
    const int rowBytes = (width + 7) / 8;
    QByteArray pixels;
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < rowBytes; ++x) {
            // A few "text lines" of dark marks on white (WhiteIsZero: set bits are black).
            const bool line = (y % 8) < 3 && x > 0 && x < rowBytes - 1;
            // The sequence advances for every byte, even white ones, so a mark depends only on the
            // seed and its position.
            state = state * 1103515245u + 12345u;
            pixels.append(line ? char((state >> 16) & 0xFF) : char(0));
        }
    }
    QByteArray b("II*\0", 4);
    // The IFD must start on a word boundary, so a strip of odd size gets one pad byte, appended
    // below.
    const quint32 ifd = 8 + quint32(pixels.size()) + quint32(pixels.size() % 2);
    put32(b, ifd);
    b.append(pixels);
    if (pixels.size() % 2)
        b.append(char(0));
    const quint16 entries = 12;
    // The rationals follow the IFD's two-byte count, its 12-byte entries and the 4-byte next-IFD
    // link.
    const quint32 rationals = ifd + 2 + entries * 12 + 4;
    put16(b, entries);
    // Entries are written in ascending tag order, as TIFF requires. Each holds the tag, the type
    // (3 SHORT, 4 LONG, 5 RATIONAL), the count, and the value or an offset.
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        put16(b, tag);
        put16(b, type);
        put32(b, count);
        put32(b, value); // a SHORT sits in the low bytes, as little-endian left-justifies it
    };
    entry(256, 4, 1, quint32(width));         // ImageWidth
    entry(257, 4, 1, quint32(height));        // ImageLength
    entry(258, 3, 1, 1);                      // BitsPerSample
    entry(259, 3, 1, 1);                      // Compression: none
    entry(262, 3, 1, 0);                      // Photometric: WhiteIsZero
    entry(273, 4, 1, 8);                      // StripOffsets
    entry(277, 3, 1, 1);                      // SamplesPerPixel
    entry(278, 4, 1, quint32(height));        // RowsPerStrip
    entry(279, 4, 1, quint32(pixels.size())); // StripByteCounts
    // A RATIONAL does not fit in four bytes, so these two entries point at the 200/1 pairs written
    // after the IFD.
    entry(282, 5, 1, rationals);              // XResolution
    entry(283, 5, 1, rationals + 8);          // YResolution
    entry(296, 3, 1, 2);                      // ResolutionUnit: inch
    put32(b, 0);                              // no next IFD
    put32(b, 200);
    put32(b, 1);
    put32(b, 200);
    put32(b, 1);
    return b;
}

// Reduces the caption to printable ASCII, with any other character replaced by '?' and with
// parentheses and backslashes escaped, so it can sit in a PDF literal string. It then writes five
// objects, the cross-reference table of their byte offsets and a trailer.
QByteArray demoPdf(const QString& caption)
{
    QByteArray safe;
    for (const QChar c : caption) {
        const ushort u = c.unicode();
        if (u < 0x20 || u > 0x7E)
            safe.append('?');
        else if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('\\'))
            safe.append('\\').append(char(u));
        else
            safe.append(char(u));
    }
    // The stream's /Length below counts these bytes, the trailing newline included.
    const QByteArray content = "BT /F1 18 Tf 72 770 Td (" + safe + ") Tj ET\n";
    // The N 0 R references depend on this order: list entry i becomes object i + 1.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one object, written over two lines
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Each offset is taken before its object is appended, so it points at that object's "N 0
        // obj" line, as the xref table needs.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes the free entry for object 0. Each xref line is 20 bytes, with its offset
    // padded to 10 digits.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// AREE and SYS_TATD are made before DB_ELENCO and its two relationships, and all through the same
// connection, since createRelationship accepts only tables that connection created. Non-AutoNumber
// numeric keys such as ID_TIPOARC get the default 0 from field().
void createProductTables(Connection& conn)
{
    create(conn, QStringLiteral("AREE"),
           {field("ID_AREA", TypeLong, 4, true), field("AREA", TypeText, 100), field("ID_PARENT", TypeLong, 4)},
           {index("PrimaryKey", {"ID_AREA"}, true), index("AREA", {"AREA"}), index("ID_PARENT", {"ID_PARENT"})});
    create(conn, QStringLiteral("SYS_TATD"),
           {field("ID_TIPOARC", TypeInteger, 2, false, true), field("ID_TIPODOC", TypeLong, 4),
            field("DESCRIZIONE", TypeText, 50)},
           {index("PrimaryKey", {"ID_TIPOARC"}, true)});
    create(conn, QStringLiteral("FISCO_ANAGRAFICHE"),
           {field("ContribuenteCodice", TypeLong, 4, true), field("ContribuenteCodFisc", TypeText, 16),
            field("ContribuenteDenominazione", TypeText, 100), field("ContribuenteComune", TypeText, 50)},
           {index("PrimaryKey", {"ContribuenteCodice"}, true), index("ContribuenteCodFisc", {"ContribuenteCodFisc"})});
    create(conn, QStringLiteral("DB_ELENCO"),
           {field("ID_ELENCO", TypeLong, 4, true), field("sys_seriale", TypeText, 16),
            field("ID_AREA", TypeLong, 4, false, true), field("ID_CLASSE", TypeLong, 4),
            field("ID_UTENTE", TypeLong, 4), field("CREAZIONE", TypeDate, 8), field("ARCHIVIO", TypeText, 100),
            field("SYS_DOSSIER", TypeInteger, 2), field("SYS_VERSIONE", TypeInteger, 2),
            field("sys_path_docs", TypeText, 255), field("SYS_AIPA_RESTRICT", TypeInteger, 2),
            field("SYS_AIPA_USER_ID", TypeLong, 4), field("SYS_AIPA_SIGN_ALL_FILES", TypeInteger, 2),
            field("SYS_DB_SECRET", TypeInteger, 2), field("SYS_WEB", TypeInteger, 2), field("ANNUALE", TypeBoolean, 1),
            field("anno", TypeInteger, 2), field("tipo_doc", TypeLong, 4), field("TIPO_ARCH", TypeInteger, 2),
            field("CODFIS", TypeText, 16), field("PROTOCOLLO", TypeLong, 4), field("ANNO_SUCC", TypeInteger, 2),
            // Kept by the product alone: a new catalogue row takes their defaults.
            withDefault(field("SYS_STATO", TypeInteger, 2), "1"),
            withDefault(field("SYS_AGGIORNATO", TypeDate, 8), "Now()"),
            withDefault(field("SYS_ORIGINE", TypeText, 20), "\"KORVALIS\"")},
           {index("PrimaryKey", {"ID_ELENCO"}, true), index("ARCHIVIO", {"ARCHIVIO"}), index("ID_AREA", {"ID_AREA"}),
            index("sys_seriale", {"sys_seriale"})});
    // As the product's designer tied them: every archive in an existing area and of a known type.
    conn.createRelationship({QString(),
                             QStringLiteral("AREE"),
                             {QStringLiteral("ID_AREA")},
                             QStringLiteral("DB_ELENCO"),
                             {QStringLiteral("ID_AREA")}});
    // TIPO_ARCH must match an ID_TIPOARC, which makeDemo keeps by using only types 1 to 5.
    conn.createRelationship({QString(),
                             QStringLiteral("SYS_TATD"),
                             {QStringLiteral("ID_TIPOARC")},
                             QStringLiteral("DB_ELENCO"),
                             {QStringLiteral("TIPO_ARCH")}});
    // The registers a journal's documents are entered in.
    create(conn, QStringLiteral("SYS_REGISTRI"),
           {field("ID_REGISTRO", TypeInteger, 2, false, true), field("DESCRIZIONE", TypeText, 50)},
           {index("PrimaryKey", {"ID_REGISTRO"}, true)});
}

// The optional columns come between SYS_DATA and SYS_NOTE in the order activity, registry,
// protocol, so ordinal positions depend on which are asked for. num_prot is the only optional
// column that gets an index. SYS_RECORD is a required key that is not AutoNumber, so each row must
// supply it.
void createDocumentTable(Connection& conn, const QString& name, bool activity, bool registry, bool protocol)
{
    QList<FieldDef> fields = {field("SYS_RECORD", TypeLong, 4, false, true), field("SYS_FILENAME", TypeText, 255),
                              field("SYS_DATA", TypeDate, 8)};
    if (activity)
        fields << field("num_attiva", TypeInteger, 2);
    if (registry)
        fields << field("num_registro", TypeInteger, 2);
    if (protocol)
        fields << field("num_prot", TypeLong, 4);
    fields << field("SYS_NOTE", TypeText, 255);
    QList<IndexDef> indexes = {index("PrimaryKey", {"SYS_RECORD"}, true), index("SYS_DATA", {"SYS_DATA"})};
    if (protocol)
        indexes << index("num_prot", {"num_prot"});
    create(conn, name, fields, indexes);
}

// Throws ErrDatabaseExists before making anything if the database file already exists. Otherwise
// it makes the three folders, builds and fills the database and writes the documents. It copies
// the database into place when it was built elsewhere, and can merge the path mappings into the
// settings store.
DemoResult makeDemo(const DemoOptions& options)
{
    const auto say = [&](const QString& line) {
        if (options.progress)
            options.progress(line);
    };
    DemoResult result;
    // The folder is made absolute and cleaned first, so every path in the result is absolute.
    const QDir root(QDir::cleanPath(QDir(options.folder).absolutePath()));
    const QString dbFolder = root.filePath(QStringLiteral("KORVALIS"));
    result.databasePath = QDir(dbFolder).filePath(QStringLiteral("Kvsystem.mdb"));
    result.documentsFolder = root.filePath(QStringLiteral("Documenti"));
    result.exportFolder = root.filePath(QStringLiteral("Export"));
    if (QFileInfo::exists(result.databasePath))
        throw engineError(ErrDatabaseExists, QStringLiteral("Database già esistente: %1").arg(result.databasePath));
    makeFolder(dbFolder);
    makeFolder(result.documentsFolder);
    makeFolder(result.exportFolder);

    // The engine syncs the file after every row; built in memory-backed storage when there is
    // some, the file is then copied once to its place.
    std::unique_ptr<QTemporaryDir> scratch;
    QString workPath = result.databasePath;
    // For 300 documents this is 16,777,216 + 120,000 = 16,897,216 bytes, so /dev/shm needs more
    // than 33,794,432 bytes free. A negative document count counts as 0.
    const qint64 roughSize = 16 * 1024 * 1024 + qint64(std::max(0, options.documents)) * 400;
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable() &&
        QStorageInfo(QStringLiteral("/dev/shm")).bytesAvailable() > 2 * roughSize) {
        scratch = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/putk-demo-XXXXXX"));
        // If the temporary folder cannot be made, the database is built at its final path instead.
        // QTemporaryDir removes its folder, scratch file included, when makeDemo returns.
        if (scratch->isValid())
            workPath = scratch->filePath(QStringLiteral("Kvsystem.mdb"));
    }

    // An empty password falls back to kDefaultDbPassword, and the same password both creates and
    // opens the file.
    const QString password = options.password.isEmpty() ? QString::fromLatin1(kDefaultDbPassword) : options.password;
    jet::NewDatabaseOptions newDb;
    newDb.password = password.toStdString();
    const jet::Status made = jet::createDatabase(workPath.toStdString(), newDb);
    if (!made)
        throw engineError(made);
    say(QStringLiteral("Database: %1").arg(result.databasePath));

    std::unique_ptr<Connection> conn = openDatabase(workPath, password, OpenMode::SharedReadWrite);

    createProductTables(*conn);
    // ID_REGISTRO is not AutoNumber, so keys 1 to 3 are given here. The journal's num_registro
    // values, i % 3 + 1, stay within them.
    int registerId = 0;
    for (const char* name : {"Registro IVA acquisti", "Registro IVA vendite", "Libro giornale"}) {
        NewRow row = conn->newRow(QStringLiteral("SYS_REGISTRI"));
        row.set(QStringLiteral("ID_REGISTRO"), ++registerId);
        row.set(QStringLiteral("DESCRIZIONE"), text(name));
        row.save();
    }

    // Areas, parents first, keeping the keys the database gives them.
    QList<qint32> areaIds;
    for (const Area& a : kAreas) {
        NewRow row = conn->newRow(QStringLiteral("AREE"));
        row.set(QStringLiteral("AREA"), text(a.name));
        // A top-level area stores 0, not null, as its parent. A child reads its parent's key from
        // areaIds, which kAreas' ordering guarantees is already there.
        row.set(QStringLiteral("ID_PARENT"), a.parent < 0 ? 0 : areaIds.at(a.parent));
        row.save();
        // After save the row holds the AutoNumber the engine assigned, so the key is read back
        // rather than assumed.
        areaIds << row.field(QStringLiteral("ID_AREA")).toInt32();
    }
    // ID_TIPOARC and ID_TIPODOC pairs, with typeNames in the same order; the loop bound 5 must
    // match both arrays.
    const std::pair<int, int> types[] = {{1, 7}, {2, 8}, {3, 12}, {4, 25}, {5, 1}};
    const char* typeNames[] = {"Fattura", "Fattura emessa", "Registro", "Cedolino", "Circolare"};
    for (int i = 0; i < 5; ++i) {
        NewRow row = conn->newRow(QStringLiteral("SYS_TATD"));
        row.set(QStringLiteral("ID_TIPOARC"), types[i].first);
        row.set(QStringLiteral("ID_TIPODOC"), types[i].second);
        row.set(QStringLiteral("DESCRIZIONE"), text(typeNames[i]));
        row.save();
    }
    const char* towns[] = {"Roma", "Milano", "Torino", "Bergamo", "Firenze", "Ancona", "Bari", "Genova", "Napoli"};
    int t = 0;
    for (const Taxpayer& p : kTaxpayers) {
        NewRow row = conn->newRow(QStringLiteral("FISCO_ANAGRAFICHE"));
        row.set(QStringLiteral("ContribuenteCodFisc"), text(p.code));
        row.set(QStringLiteral("ContribuenteDenominazione"), text(p.name));
        // The towns cycle through nine names, so each of the nine taxpayers gets a different one.
        row.set(QStringLiteral("ContribuenteComune"), text(towns[t++ % 9]));
        row.save();
    }

    // Catalogue rows, the document tables and folders of the archives that have them.
    struct Docs {
        QString table;
        QString folder;
        const Archive* archive;
    };
    QList<Docs> withDocs;
    const QDate created(2010, 10, 13);
    for (const Archive& a : kArchives) {
        const Area& area = kAreas[a.area];
        // The file folder and the catalogue path are built from the same area and archive names.
        // Once a prefix is mapped to the documents folder, the stored path therefore ends in the
        // same folders. An unnamed area uses "Area".
        const QString areaFolder = folderName(QString::fromUtf8(area.name ? area.name : "Area"));
        const QString folder = QDir(result.documentsFolder)
                                   .filePath(areaFolder + QLatin1Char('/') +
                                             folderName(QString::fromUtf8(a.name ? a.name : "Senza_nome"))) +
                               QDir::separator();
        NewRow row = conn->newRow(QStringLiteral("DB_ELENCO"));
        row.set(QStringLiteral("sys_seriale"), text(a.serial));
        row.set(QStringLiteral("ID_AREA"), areaIds.at(a.area));
        row.set(QStringLiteral("ID_CLASSE"), 0);
        row.set(QStringLiteral("ID_UTENTE"), 1);
        row.set(QStringLiteral("CREAZIONE"), Value(created));
        row.set(QStringLiteral("ARCHIVIO"), text(a.name));
        row.set(QStringLiteral("SYS_DOSSIER"), 0);
        row.set(QStringLiteral("SYS_VERSIONE"), 900);
        // When path is false, sys_path_docs stays null.
        row.set(QStringLiteral("sys_path_docs"), a.path ? Value(catalogFolder(a, areaFolder, folder)) : Value());
        for (const char* zero : {"SYS_AIPA_RESTRICT", "SYS_AIPA_USER_ID", "SYS_AIPA_SIGN_ALL_FILES", "SYS_DB_SECRET",
                                 "SYS_WEB", "tipo_doc", "PROTOCOLLO", "ANNO_SUCC"})
            row.set(QString::fromLatin1(zero), 0);
        row.set(QStringLiteral("ANNUALE"), true);
        // A zero year stores null, as for Contratti fornitori.
        row.set(QStringLiteral("anno"), a.year ? Value(a.year) : Value());
        row.set(QStringLiteral("TIPO_ARCH"), a.type);
        row.set(QStringLiteral("CODFIS"), text(a.owner));
        // SYS_STATO, SYS_AGGIORNATO and SYS_ORIGINE are never set, so they take their default
        // values when the row is saved.
        row.save();
        if (!a.table)
            continue;

        // The document table is named by the archive's serial and made after its catalogue row has
        // been saved.
        createDocumentTable(*conn, QString::fromLatin1(a.serial), a.activity, a.registry, a.protocol);
        // The journal's documents name their register: a foreign key the product keeps.
        if (QString::fromUtf8(a.name) == QLatin1String("Libro giornale"))
            conn->createRelationship({QString(),
                                      QStringLiteral("SYS_REGISTRI"),
                                      {QStringLiteral("ID_REGISTRO")},
                                      QString::fromLatin1(a.serial),
                                      {QStringLiteral("num_registro")}});
        // The folder is made before any document is written, so an archive that gets no documents
        // still has one.
        makeFolder(folder);
        withDocs << Docs{QString::fromLatin1(a.serial), folder, &a};
    }

    // Documents: spread over the archives, several group folders each.
    const QDate today = QDate::currentDate();
    // Rounded-up share: 300 documents over the 7 archives with tables gives (300 + 6) / 7 = 43.
    // The cap on made_ then leaves the last archive 42, so the total is exactly 300. With no such
    // archive, nothing is written.
    const int perArchive =
        withDocs.isEmpty() ? 0 : (std::max(0, options.documents) + int(withDocs.size()) - 1) / int(withDocs.size());
    int made_ = 0;
    for (const Docs& d : withDocs) {
        say(QStringLiteral("Archivio %1").arg(QString::fromUtf8(d.archive->name)));
        for (int i = 0; i < perArchive && made_ < options.documents; ++i, ++made_) {
            // Records step by 23 from 1, so i = 0, 1, 22 give 1, 24, 507. Odd i gets a PDF and
            // even i a TIFF, for example DOC000000024.pdf.
            const qint64 record = 1 + qint64(i) * 23;
            const bool pdf = i % 2 == 1;
            const QString file = QStringLiteral("DOC%1.%2")
                                     .arg(record, 9, 10, QLatin1Char('0'))
                                     .arg(pdf ? QStringLiteral("pdf") : QStringLiteral("tif"));
            Value date;
            // The tests run in order and the first match wins: i = 3 is null although 3 % 3 == 0,
            // and i = 0 gets today. Otherwise the day is 2010-01-04 plus 7 * i days, wrapping
            // every 700 days; i = 6 gives 2010-02-15 at 15:42.
            if (i % 29 == 3)
                date = Value();
            else if (i % 11 == 0)
                date = Value(today);
            else if (i % 13 == 0)
                date = Value(QDateTime(today, QTime(10, 0)));
            else if (i % 3 == 0)
                date = Value(QDateTime(QDate(2010, 1, 4).addDays((i * 7) % 700), QTime(9 + i % 8, (i * 7) % 60)));
            else
                date = Value(QDate(2010, 1, 4).addDays((i * 7) % 700));

            NewRow row = conn->newRow(d.table);
            row.set(QStringLiteral("SYS_RECORD"), record);
            // From i = 3, every 17th row stores the name with two spaces on each side, while the
            // file itself is written under the plain name.
            row.set(QStringLiteral("SYS_FILENAME"),
                    i % 17 == 3 ? QStringLiteral("  ") + file + QStringLiteral("  ") : file);
            row.set(QStringLiteral("SYS_DATA"), date);
            if (d.archive->activity)
                row.set(QStringLiteral("num_attiva"), i % 31 == 2 ? Value() : Value(i % 5 + 1));
            if (d.archive->registry)
                row.set(QStringLiteral("num_registro"), i % 3 + 1);
            if (d.archive->protocol)
                row.set(QStringLiteral("num_prot"), i % 37 == 5 ? Value() : i % 41 == 7 ? Value(0) : Value(1000 + i));
            row.set(QStringLiteral("SYS_NOTE"), QStringLiteral("Documento n. %1").arg(record));
            row.save();

            // Each group folder holds 500 record numbers and is named by record / 500 in eight
            // digits: record 484 goes in 00000000 and 507 in 00000001.
            const QString group =
                QDir(d.folder).filePath(QStringLiteral("%1").arg(record / 500, 8, 10, QLatin1Char('0')));
            // With records stepping by 23, exactly one record reached in each block of 500 has a
            // remainder below 23, and that record makes the block's folder.
            if (record % 500 < 23 || i == 0)
                makeFolder(group);
            writeFile(
                QDir(group).filePath(file),
                pdf ? demoPdf(QStringLiteral("%1 - documento %2").arg(QString::fromUtf8(d.archive->name)).arg(record))
                    : demoTiff(64, 32, quint32(record)));
            // made_ is incremented only after this body, so the test at 999 fires after each
            // thousandth document.
            if (made_ % 1000 == 999)
                say(QStringLiteral("%1 documenti").arg(made_ + 1));
        }
    }
    // The connection is closed and destroyed before the copy, so the copied file holds every
    // write.
    conn->close();
    conn.reset();
    if (workPath != result.databasePath)
        copyWhole(workPath, result.databasePath);
    result.documents = made_;
    // Both Windows prefixes map to the local documents folder. With storePathMap they are merged
    // into the stored mappings rather than replacing them.
    result.pathMap = {core::PathMapping{kDemoDrivePrefix, result.documentsFolder},
                      core::PathMapping{kDemoSharePrefix, result.documentsFolder}};
    if (options.storePathMap)
        core::storePathMappings(core::mergedPathMappings(core::storedPathMappings(), result.pathMap));
    say(QStringLiteral("%1 documenti").arg(made_));
    return result;
}

} // namespace db
