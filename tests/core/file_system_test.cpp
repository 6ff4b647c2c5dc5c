// The shared file-system service.
#include "core_fixture.h"
#include "db/program_connection.h"

#include "core/file_system.h"

#include <QDir>
#include <QFile>

namespace {

// The ASSERT only returns from this helper, so a failed open marks the test as failed but lets it
// run on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(CoreTest, FileSystemServiceIsCreatedOnFirstUseAndReleasedByClosBase)
{
    // FsObj creates the service on first use; ClosBase releases it.
    EXPECT_FALSE(FsObjExists());
    FsObj();
    EXPECT_TRUE(FsObjExists());
    ClosBase();
    EXPECT_FALSE(FsObjExists());
}

TEST_F(CoreTest, FileSystemCopyOverMoveDeleteAndList)
{
    FileSystem& fs = FsObj();
    const QString a = inFolder("a.TIF"), b = inFolder("b.tif"), c = inFolder("c.xml");
    writeFile(a, "one");
    writeFile(b, "old");
    // The destination is made read-only, and copyFile still has to replace its contents.
    QFile::setPermissions(b, QFileDevice::ReadOwner); // read-only destination
    fs.copyFile(a, b);
    EXPECT_EQ(readFile(b), "one");

    EXPECT_TRUE(fs.fileExists(a));
    // fileExists is false for a folder, while folderExists is true for it.
    EXPECT_FALSE(fs.fileExists(folder->path()));
    EXPECT_TRUE(fs.folderExists(folder->path()));

    writeFile(c, "<x/>");
    // The pattern matches regardless of case, so "*.tif" also finds "a.TIF"; the names come back
    // without their folder.
    EXPECT_EQ(fs.listFiles(folder->path(), "*.tif"), QStringList({"a.TIF", "b.tif"}));
    EXPECT_EQ(fs.listFiles(folder->path(), "*.xml"), QStringList({"c.xml"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(fs.listFiles(inFolder("none"), "*").isEmpty());

    fs.createFolder(inFolder("TRASFERITI"));
    EXPECT_TRUE(fs.folderExists(inFolder("TRASFERITI")));
    fs.moveFile(c, inFolder("TRASFERITI/c.xml"));
    EXPECT_FALSE(fs.fileExists(c));
    EXPECT_TRUE(fs.fileExists(inFolder("TRASFERITI/c.xml")));

    QFile::setPermissions(a, QFileDevice::ReadOwner);
    fs.deleteFile(a); // also a read-only file
    EXPECT_FALSE(fs.fileExists(a));
}

TEST_F(CoreTest, FileSystemErrorsCarryTheirNumbers)
{
    FileSystem& fs = FsObj();
    auto number = [](auto&& f) {
        try {
            f();
        } catch (const platform::AppError& e) {
            return e.number();
        }
        return 0;
    };
    EXPECT_EQ(number([&] { fs.deleteFile(inFolder("missing")); }), 53);
    EXPECT_EQ(number([&] { fs.copyFile(inFolder("missing"), inFolder("x")); }), 53);
    writeFile(inFolder("a"), "1");
    writeFile(inFolder("b"), "2");
    // Moving onto an existing file fails instead of replacing it; a folder whose parent is
    // missing, or one that already exists, gives its own number.
    EXPECT_EQ(number([&] { fs.moveFile(inFolder("a"), inFolder("b")); }), 58);
    EXPECT_EQ(number([&] { fs.createFolder(inFolder("no/such/parent")); }), 76);
    EXPECT_EQ(number([&] { fs.createFolder(folder->path()); }), 58);
}

TEST_F(CoreTest, FileSystemWritesAnsiCrLfLines)
{
    FsObj().writeTextLines(inFolder("KVDoc.id"), {QString::fromUtf8("Città"), "2"});
    // Every line ends in CRLF, the last one too, with one byte for each character.
    EXPECT_EQ(readFile(inFolder("KVDoc.id")), QByteArray("Citt\xE0\r\n2\r\n"));
}
