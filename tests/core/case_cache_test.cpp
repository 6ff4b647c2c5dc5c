// The run's cached case resolution gives what resolveCase gives, file by file, while listing each
// folder once.
#include "core/case_cache.h"
#include "core/document_place.h"
#include "core/path_map.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

class CaseCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.filePath("Città") + '/';
        for (const char* f : {"00000002/DOC1.TIF", "00000002/Doc2.pdf", "00000002/doc3.TIF", "00000002/DOC3.tif",
                              "00000002/Perché.tif", "00000003/Sub Folder/File.txt", "Fatture/00000001/a.tif"})
            touch(root + QString::fromUtf8(f));
    }
    QTemporaryDir tmp;
    QString root;
};

TEST_F(CaseCacheTest, ResolvesAsResolveCaseDoes)
{
    const char* cases[] = {
        "00000002/DOC1.TIF",            // as on disk
        "00000002/doc1.tif",            // the file in another case
        "00000002/DOC2.PDF",            //
        "00000002/doc3.tif",            // two entries differ from it by case only: kept as stored
        "00000002/Doc3.Tif",            //
        "00000002/PERCHÉ.TIF",          // accented, in capitals
        "00000002/missing.tif",         // not there: kept as stored
        "00000004/DOC1.TIF",            // no such folder
        "00000003/sub folder/FILE.TXT", // a folder and the file in another case
        "00000003\\SUB FOLDER\\file.txt",
        "fatture/00000001/A.TIF", // folders in another case
        "fatture/00000001/",      // a closing separator is kept
        "00000002/./doc1.tif",    // dots are kept as they are
        "00000002/../00000002/doc1.tif",
        "",
    };
    core::CaseCache cache;
    for (int round = 0; round < 2; ++round) {
        for (const char* c : cases) {
            const QString rel = QString::fromUtf8(c);
            EXPECT_EQ(cache.resolve(root, rel), core::resolveCase(root, rel)) << c;
        }
    }
    // A name found is looked up again without listing its folder again. (Folders changed just
    // before their listing, as these, are listed again for a name they lack.)
    const int listed = cache.listings();
    for (int i = 0; i < 100; ++i)
        cache.resolve(root, QStringLiteral("00000002/doc1.tif"));
    EXPECT_EQ(cache.listings(), listed);

    // A small bound: folders are dropped and listed again, with the same answers.
    core::CaseCache small(3);
    for (const char* c : cases) {
        const QString rel = QString::fromUtf8(c);
        EXPECT_EQ(small.resolve(root, rel), core::resolveCase(root, rel)) << c;
    }
}

// A live archive gains documents while a run reads it: a name missing from a listing is looked
// for again once the folder has changed.
TEST_F(CaseCacheTest, ADocumentAddedAfterTheListingIsFound)
{
    core::CaseCache cache;
    EXPECT_EQ(cache.resolve(root, "00000002/doc1.tif"), root + "00000002/DOC1.TIF");
    EXPECT_EQ(cache.resolve(root, "00000002/new.tif"), root + "00000002/new.tif");
    touch(root + "00000002/NEW.TIF");
    EXPECT_EQ(cache.resolve(root, "00000002/new.tif"), root + "00000002/NEW.TIF");
    // A name found that could not be opened (gone since): looked for again in a new listing.
    ASSERT_TRUE(QFile::remove(root + "00000002/DOC1.TIF"));
    touch(root + "00000002/doc1.tif");
    EXPECT_EQ(cache.resolve(root, "00000002/Doc1.Tif"), root + "00000002/DOC1.TIF");
    EXPECT_EQ(cache.resolve(root, "00000002/Doc1.Tif", true), root + "00000002/doc1.tif");
}

} // namespace
