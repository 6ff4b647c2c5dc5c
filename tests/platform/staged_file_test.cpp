// Staged copies into a folder opened once: the bytes arrive whole under the target's name (also
// between two file systems, where the kernel cannot copy), what is not a plain file is refused
// without waiting on it, and a failed copy leaves nothing behind.
#include "platform/staged_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

QByteArray bytes(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((i * 131 + i / 4093) & 0xff);
    return b;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Copies `source` to `name` in `folder` the way the export does; the error as the copy gives it.
struct Copied {
    bool ok = false;
    bool sourceFailed = false;
    int error = 0;
};
Copied stagedCopy(const QString& source, const platform::StagingFolder& folder, const QString& name)
{
    Copied c;
    platform::SourceFile in;
    if (!in.open(source)) {
        c.sourceFailed = true;
        c.error = in.error();
        return c;
    }
    platform::StagedFile out(folder, name);
    c.ok = out.open() && out.copyFrom(in, c.sourceFailed) && out.finish() && out.commit();
    c.error = out.error();
    return c;
}

TEST(StagedFile, CopiesWholeIntoTheFolderAlsoFromAnotherFileSystem)
{
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    const QString target = disk.filePath("export");
    ASSERT_TRUE(QDir().mkpath(target));
    platform::StagingFolder folder(target);
    ASSERT_TRUE(folder.isOpen());

    // The same file system, and memory-backed storage where there is some (no kernel copy across).
    QStringList sourceFolders = {disk.filePath("docs")};
    std::unique_ptr<QTemporaryDir> shm;
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/putk-staged-XXXXXX"));
        if (shm->isValid())
            sourceFolders << shm->path();
    }
    int n = 0;
    for (const QString& from : sourceFolders) {
        QDir().mkpath(from);
        for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(4000), qsizetype(3 * 1024 * 1024 + 17)}) {
            const QByteArray content = bytes(size);
            const QString source = from + QStringLiteral("/doc%1.tif").arg(n);
            ASSERT_TRUE(writeFile(source, content));
            const QString name = QStringLiteral("ABC%1.tif").arg(n++);
            // An earlier file of the same name is replaced.
            ASSERT_TRUE(writeFile(folder.filePath(name), "earlier"));
            const Copied c = stagedCopy(source, folder, name);
            EXPECT_TRUE(c.ok) << from.toStdString() << " " << size << " " << c.error;
            EXPECT_EQ(readFile(folder.filePath(name)), content) << from.toStdString() << " " << size;
        }
    }
    // Nothing but the targets: no staged file left over.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), n);
}

TEST(StagedFile, WhatIsNotAPlainFileIsRefusedAndLeavesNothing)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString target = tmp.filePath("export");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("folder.tif")));
    const QString fifo = tmp.filePath("pipe.tif");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    platform::StagingFolder folder(target);

    const struct {
        QString source;
        int error;
    } cases[] = {
        {tmp.filePath("missing.tif"), ENOENT},
        {tmp.filePath("folder.tif"), EISDIR},
        {fifo, EINVAL}, // opened without waiting for a writer, then refused
        {tmp.filePath("missing/doc.tif"), ENOENT},
    };
    for (const auto& c : cases) {
        const Copied r = stagedCopy(c.source, folder, QStringLiteral("ABC.tif"));
        EXPECT_FALSE(r.ok) << c.source.toStdString();
        EXPECT_TRUE(r.sourceFailed) << c.source.toStdString();
        EXPECT_EQ(r.error, c.error) << c.source.toStdString();
    }
    EXPECT_TRUE(QDir(target).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());

    // A folder that cannot be opened: every file staged in it fails, none is created elsewhere.
    platform::StagingFolder gone(tmp.filePath("no-such-folder"));
    EXPECT_FALSE(gone.isOpen());
    platform::StagedFile f(gone, QStringLiteral("ABC.xml"));
    EXPECT_FALSE(f.open());
    EXPECT_NE(f.error(), 0);
}

} // namespace
