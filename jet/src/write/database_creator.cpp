// A new, empty Jet 4 database built from nothing: the header, the global page map, the four
// system tables with their indexes, and the catalog and access-control rows a blank file holds.
#include <jet/writer.h>

#include "base/byte_codec.h"
#include "base/clock.h"
#include "base/format.h"
#include "catalog/table_def.h"
#include "file/header.h"
#include "file/page_file.h"
#include "storage/write_support.h"
#include "write/write_tables.h"

#include <jet/unicode.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jet {

namespace {

// A new file under a name of its own beside `path`, made with the permissions the user's umask
// allows (as any file the user creates), without touching the process-wide umask.
int createWorkFile(const std::string& path, std::string* work)
{
    // Tries up to 100 names of the form path + ".nuovo-" + six characters. Each character is `rd()
    // % 62`, because `sizeof kLetters - 1` leaves out the string's terminator. Opening with
    // `O_CREAT | O_EXCL` fails with EEXIST if the name is taken, and mode 0666 is narrowed by the
    // umask.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".nuovo-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[rd() % (sizeof kLetters - 1)];
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name collision moves on to the next attempt. Any other open error returns at once
        // with its errno intact, and `*work` is set even then.
        if (fd >= 0 || errno != EEXIST) {
            *work = name;
            return fd;
        }
    }
    // All 100 names were taken, so the caller sees EEXIST, as if from open itself.
    errno = EEXIST;
    return -1;
}

using Bytes2 = std::vector<std::uint8_t>;

// Header fields of a blank Jet 4 file (as Jet writes them), before the header mask.
void fillHeader(PageData& p)
{
    // The magic string is copied as its 15 characters alone, without the terminator, to offset 4.
    static const char kMagic[] = "Standard Jet DB";
    p[1] = 0x01;
    std::memcpy(p.data() + 4, kMagic, 15);
    p[fmt::kHeaderVersion] = 0x01;
    p[0x19] = 0x01;
    p[0x1C] = 0x01;
    p[0x1D] = 0x01;
    p[0x20] = 0x02;
    p[0x24] = 0x03;
    p[0x28] = 0x04;
    p[0x2C] = 0x05;
    bytes::putLe16(p, fmt::kHeaderCodePage, 1252);
    // The access-control identities below are valid together with this key and creation date.
    p[0x6A] = 0x1C;
    p[0x6B] = 0x26;
    bytes::putLe16(p, fmt::kHeaderSortOrder, 0x0409);
    static const std::uint8_t kCreated[8] = {0x3E, 0x85, 0xD3, 0x3B, 0x3E, 0xAB, 0xE4, 0x40};
    std::memcpy(p.data() + fmt::kHeaderCreationDate, kCreated, 8);
    bytes::putLe16(p, 0x98, 0x0654);
    std::memcpy(p.data() + 0x9C, "4.0", 3);
    p[0xE00] = 0x01;
    p[0xE01] = 0x01;
    // From 0xE03 to the end of the page, every second byte (the odd offsets) becomes 0x01.
    for (std::size_t i = 0xE03; i < fmt::kPageSize; i += 2)
        p[i] = 0x01;
}

// Page 1: the global map of free pages (every page past the two first counts as free until used).
void fillGlobalMap(PageData& p)
{
    // Page 1 is laid out as a data page whose owner field is 1, holding two rows.
    p[0] = fmt::kPageData;
    p[1] = 0x01;
    bytes::putLe32(p, fmt::kDataOwner, 1);
    // Every bitmap bit starts set (free); 512 bits cover pages 0 to 511 from start page 0.
    std::vector<std::uint8_t> map(wr::kMapRowLength, 0xFF);
    map[0] = fmt::kMapInline;
    bytes::putLe32(bytes::MutSpan(map), 1, 0);
    // The first bitmap byte becomes 0xFC: bits 0 and 1 cleared, so pages 0 and 1 (header and this
    // map) are in use, and pages 2 to 511 are free.
    map[5] = 0xFC; // pages 0 and 1
    // The free-byte count in the header is set before any row is added, since rowFits and
    // dataPageFree read it from there.
    bytes::putLe16(p, fmt::kDataFreeSpace, std::uint16_t(wr::kDataPageInitialFree));
    wr::addRow(p, map);
    // A second row follows: an empty inline map with start page 0 and no pages.
    wr::addRow(p, wr::emptyMapRow());
}

const Bytes kOwnerSid = {0x65, 0x89}; // the engine: owner of the system objects
const Bytes kAdminsSid = {0x64, 0x8B};
const Bytes kUsersSid = {0x65, 0x8B};
const Bytes kCreatorSid = {0x65, 0x8E}; // stands for whoever creates an object

// Every column built here has compressedUnicode turned off.
ColumnSpec col(const char* name, ColumnType type, int size = 0)
{
    ColumnSpec c;
    c.name = name;
    c.type = type;
    c.size = size;
    c.compressedUnicode = false;
    return c;
}

// Each index column listed is ascending.
IndexSpec index(const char* name, const std::vector<const char*>& columns, bool primary, bool unique, bool ignoreNulls,
                bool required)
{
    IndexSpec ix;
    ix.name = name;
    for (const char* c : columns)
        ix.columns.push_back(IndexColumnSpec{c, false});
    ix.primary = primary;
    ix.unique = unique;
    ix.ignoreNulls = ignoreNulls;
    ix.required = required;
    return ix;
}

// MSysObjects: this spec must be the first table written, so that its definition lands on the
// catalog page checked in createDatabase.
TableSpec objectsSpec()
{
    TableSpec t;
    t.name = "MSysObjects";
    t.columns = {col("Id", ColumnType::Long),
                 col("ParentId", ColumnType::Long),
                 col("Name", ColumnType::Text, 255),
                 col("Type", ColumnType::Integer),
                 col("DateCreate", ColumnType::DateTime),
                 col("DateUpdate", ColumnType::DateTime),
                 col("Owner", ColumnType::Binary, 510),
                 col("Flags", ColumnType::Long),
                 col("Database", ColumnType::Memo),
                 col("Connect", ColumnType::Memo),
                 col("ForeignName", ColumnType::Text, 255),
                 col("RmtInfoShort", ColumnType::Binary, 510),
                 col("RmtInfoLong", ColumnType::Ole),
                 col("Lv", ColumnType::Ole),
                 col("LvProp", ColumnType::Ole),
                 col("LvModule", ColumnType::Ole),
                 col("LvExtra", ColumnType::Ole)};
    t.indexes = {index("Id", {"Id"}, true, true, false, false),
                 index("ParentIdName", {"ParentId", "Name"}, false, true, false, false)};
    return t;
}

TableSpec acesSpec()
{
    TableSpec t;
    t.name = "MSysACEs";
    t.columns = {col("ObjectId", ColumnType::Long), col("SID", ColumnType::Binary, 510), col("ACM", ColumnType::Long),
                 col("FInheritable", ColumnType::Boolean)};
    t.indexes = {index("ObjectId", {"ObjectId"}, false, false, false, true)};
    return t;
}

TableSpec queriesSpec()
{
    TableSpec t;
    t.name = "MSysQueries";
    t.columns = {col("ObjectId", ColumnType::Long),     col("Attribute", ColumnType::Byte),
                 col("Order", ColumnType::Binary, 510), col("Name1", ColumnType::Text, 255),
                 col("Name2", ColumnType::Text, 255),   col("Expression", ColumnType::Memo),
                 col("Flag", ColumnType::Integer),      col("LvExtra", ColumnType::Long)};
    t.indexes = {index("ObjectIdAttribute", {"ObjectId", "Attribute", "Order"}, true, true, false, false)};
    return t;
}

TableSpec relationshipsSpec()
{
    TableSpec t;
    t.name = "MSysRelationships";
    t.columns = {col("szRelationship", ColumnType::Text, 255),
                 col("grbit", ColumnType::Long),
                 col("ccolumn", ColumnType::Long),
                 col("icolumn", ColumnType::Long),
                 col("szObject", ColumnType::Text, 255),
                 col("szColumn", ColumnType::Text, 255),
                 col("szReferencedObject", ColumnType::Text, 255),
                 col("szReferencedColumn", ColumnType::Text, 255)};
    t.indexes = {index("szObject", {"szObject"}, false, false, true, false),
                 index("szReferencedObject", {"szReferencedObject"}, false, false, true, false),
                 index("szRelationship", {"szRelationship"}, false, false, true, false)};
    return t;
}

// The definition is read back from the page writeSystemTable just filled. The name given replaces
// whatever readTableDef left in def.name before the row is inserted.
void insertInto(PageFile& file, std::uint32_t tdefPage, const char* name, const std::vector<FieldValue>& values)
{
    TableDef def = readTableDef(file, tdefPage);
    def.name = name;
    wr::insertValues(file, def, wr::valuesByName(def, values), nullptr, true);
}

} // namespace

// The header is built in memory, followed by the page map. Both pages are written to a work file,
// and the system tables and their rows are added through an ordinary write operation. Only then is
// the file linked to `path`.
Status createDatabase(const std::string& path, const NewDatabaseOptions& options)
{
    const std::u16string password = fromUtf8(options.password);
    // The length is counted in UTF-16 units, two header bytes each: a password of 21 units is
    // refused.
    if (password.size() > fmt::kHeaderPasswordLength / 2)
        return Status::invalidArgument("The database password can have at most 20 characters.");
    for (char16_t c : password)
        if (c == 0)
            return Status::invalidArgument("The database password cannot contain the null character.");

    PageData page0(fmt::kPageSize, 0), page1(fmt::kPageSize, 0);
    // Order matters: the plain header fields and the password go in first, then maskHeader runs
    // over the finished page.
    fillHeader(page0);
    storePassword(page0, password);
    maskHeader(page0.data());
    // guarded turns an exception thrown while the map page is built into a Status.
    Status st = guarded([&] { fillGlobalMap(page1); });
    if (!st)
        return st;

    // Built whole under a temporary name beside the target, then given its name in one step: a
    // creation cut short leaves no database at all, never half of one.
    struct stat existing {};
    // This check is an early answer only. The link below is what keeps an existing file from being
    // replaced if one appears meanwhile.
    if (::stat(path.c_str(), &existing) == 0)
        return Status::invalidArgument("File '" + path + "' already exists.");
    std::string work;
    const int fd = createWorkFile(path, &work);
    if (fd < 0)
        return Status::ioError(path + ": " + std::strerror(errno));
    // A short write counts as failure. Both pages and the fsync must succeed before the file is
    // reopened as a PageFile, and the descriptor is closed either way.
    bool written = ::write(fd, page0.data(), page0.size()) == ssize_t(page0.size()) &&
                   ::write(fd, page1.data(), page1.size()) == ssize_t(page1.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // This also removes any files named after the work file with "-commit" or "-journal" appended.
    auto removeWork = [&] {
        ::unlink(work.c_str());
        ::unlink((work + "-commit").c_str());
        ::unlink((work + "-journal").c_str());
    };
    if (!written) {
        removeWork();
        return Status::ioError("writing " + path);
    }

    {
        // The block releases this PageFile handle before the work file is linked into place.
        std::shared_ptr<PageFile> file;
        st = PageFile::open(work, true, &file);
        if (st)
            st = wr::runWrite(*file, [&] {
                // System tables take their pages in this order. MSysObjects must get the catalog
                // page, so nothing may be allocated before it.
                const std::uint32_t objects = wr::writeSystemTable(*file, objectsSpec());
                if (objects != fmt::kCatalogPage)
                    throwInvalid("table MSysObjects must be on page 2");
                const std::uint32_t aces = wr::writeSystemTable(*file, acesSpec());
                const std::uint32_t queries = wr::writeSystemTable(*file, queriesSpec());
                const std::uint32_t relationships = wr::writeSystemTable(*file, relationshipsSpec());

                const DateTime now{currentDate()};
                // Converting 0x80000000 to int32 gives -2147483648, the Long value with only the
                // top bit set. Every row below gets it as Flags.
                const std::int64_t systemFlags = std::int32_t(0x80000000u);
                auto object = [&](std::int64_t id, std::int64_t parent, const char16_t* name, std::int64_t type,
                                  const Bytes& owner) {
                    insertInto(*file, objects, "MSysObjects",
                               {{"Id", id},
                                {"ParentId", parent},
                                {"Name", std::u16string(name)},
                                {"Type", type},
                                {"DateCreate", now},
                                {"DateUpdate", now},
                                {"Owner", owner},
                                {"Flags", systemFlags}});
                };
                // The three containers have parent 0x0F000000. MSysDb sits under Databases, and
                // each system table sits under Tables.
                const std::int64_t tablesId = fmt::kTablesContainer;
                const std::int64_t databasesId = 0x0F000002;
                const std::int64_t relationshipsId = 0x0F000003;
                object(tablesId, 0x0F000000, u"Tables", 3, kOwnerSid);
                object(databasesId, 0x0F000000, u"Databases", 3, kOwnerSid);
                object(relationshipsId, 0x0F000000, u"Relationships", 3, kOwnerSid);
                object(0x10000000, databasesId, u"MSysDb", 2, kAdminsSid);
                // A table's Id in MSysObjects is the page number of its definition, e.g. 2 for
                // MSysObjects itself.
                object(objects, tablesId, u"MSysObjects", 1, kOwnerSid);
                object(aces, tablesId, u"MSysACEs", 1, kOwnerSid);
                object(queries, tablesId, u"MSysQueries", 1, kOwnerSid);
                object(relationships, tablesId, u"MSysRelationships", 1, kOwnerSid);

                struct Ace {
                    std::int64_t object;
                    const Bytes* sid;
                    std::int64_t acm;
                    bool inheritable;
                };
                // One MSysACEs row per entry, pairing an object with an identity and its access
                // mask. Only the Creator and Users entries on the Tables and Relationships
                // containers are inheritable.
                const Ace entries[] = {
                    {objects, &kAdminsSid, 393216, false},         {aces, &kAdminsSid, 393216, false},
                    {queries, &kAdminsSid, 393216, false},         {relationships, &kAdminsSid, 917504, false},
                    {tablesId, &kCreatorSid, 983294, true},        {tablesId, &kAdminsSid, 393217, false},
                    {relationshipsId, &kCreatorSid, 983294, true}, {relationshipsId, &kAdminsSid, 393217, false},
                    {databasesId, &kAdminsSid, 393216, false},     {0x10000000, &kAdminsSid, 393230, false},
                    {0x10000000, &kUsersSid, 14, false},           {queries, &kUsersSid, 20, false},
                    {relationships, &kUsersSid, 20, false},        {objects, &kUsersSid, 20, false},
                    {tablesId, &kUsersSid, 1048319, true},         {relationshipsId, &kUsersSid, 1048575, true},
                };
                for (const Ace& a : entries)
                    insertInto(
                        *file, aces, "MSysACEs",
                        {{"ObjectId", a.object}, {"SID", *a.sid}, {"ACM", a.acm}, {"FInheritable", a.inheritable}});
            });
    }
    // link refuses to replace an existing name, unlike rename, which would overwrite it. EEXIST
    // therefore means the target appeared after the first check.
    if (st && ::link(work.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST)
            st = Status::invalidArgument("File '" + path + "' already exists.");
        else if (::stat(path.c_str(), &existing) == 0)
            st = Status::invalidArgument("File '" + path + "' already exists.");
        else if (::rename(work.c_str(), path.c_str()) != 0) // a file system without hard links
            st = Status::ioError(path + ": " + std::strerror(errno));
    }
    // After a successful link the database lives on under `path`, so dropping the work name
    // removes nothing of it. After a rename, the unlink of the work name simply finds nothing.
    removeWork();
    // The directory is synced so that the new entry for `path` is on disk along with the file.
    if (st)
        syncDirectory(path);
    return st;
}

} // namespace jet
