// Catalogue folders written on Windows, reached through local folders and written back.
#include "core/document_place.h"
#include "core/path_map.h"
#include "core/path_settings.h"

#include "core_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

using core::LocalPath;
using core::PathMapping;
using core::PathMappings;

namespace {

class PathMap : public CoreTest {};

TEST_F(PathMap, PairsAreReadFromTextAndRefusedWhenTheyAreNotPairs)
{
    const struct {
        const char* text;
        const char* windows; // null: refused
        const char* local;
    } cases[] = {
        {"K:=/mnt/k", "K:", "/mnt/k"},
        {"k:\\=/mnt/k/", "k:", "/mnt/k"},
        {"K:\\KORVALIS\\\\Documenti\\=/mnt/korvalis", "K:\\KORVALIS\\Documenti", "/mnt/korvalis"},
        {"K:/KORVALIS=/mnt/korvalis", "K:\\KORVALIS", "/mnt/korvalis"},
        {"\\\\SERVER\\KORVALIS=/mnt/server", "\\\\SERVER\\KORVALIS", "/mnt/server"},
        {"//SERVER/KORVALIS=/mnt/server", nullptr, nullptr}, // a local path, not a Windows one
        {"K:", nullptr, nullptr},
        {"=/mnt/k", nullptr, nullptr},
        {"K:=relative/folder", nullptr, nullptr},
        {"KORVALIS=/mnt/k", nullptr, nullptr},
        {"/srv/x=/mnt/k", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<PathMapping> m = core::parsePathMapping(QString::fromUtf8(c.text));
        if (!c.windows) {
            EXPECT_FALSE(m) << c.text;
            continue;
        }
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->windowsPrefix, QString::fromUtf8(c.windows)) << c.text;
        EXPECT_EQ(m->localFolder, QString::fromUtf8(c.local)) << c.text;
        EXPECT_EQ(core::parsePathMapping(core::pathMappingText(*m)), m) << c.text;
    }
}

TEST_F(PathMap, StoredInSectionPercorsiInTheirOrder)
{
    const PathMappings maps = {{"K:\\KORVALIS", "/mnt/korvalis"}, {"\\\\SERVER\\share", "/mnt/share"}};
    core::storePathMappings(maps);
    EXPECT_EQ(settings.values.value("Percorsi/Mappa1"), "K:\\KORVALIS=/mnt/korvalis");
    EXPECT_EQ(settings.values.value("Percorsi/Mappa2"), "\\\\SERVER\\share=/mnt/share");
    // Ten and more keep their order; an entry that is not a pair is passed over.
    for (int i = 3; i <= 11; ++i)
        settings.values.insert(QStringLiteral("Percorsi/Mappa%1").arg(i),
                               QStringLiteral("%1:=/mnt/%2").arg(QChar(u'A' + i)).arg(i));
    settings.values.insert("Percorsi/Mappa12", "rubbish");
    const PathMappings read = core::storedPathMappings();
    ASSERT_EQ(read.size(), 11);
    EXPECT_EQ(read.at(0), maps.at(0));
    EXPECT_EQ(read.at(1), maps.at(1));
    EXPECT_EQ(read.at(10).localFolder, "/mnt/11");
    // An extra pair for a prefix already there replaces it; a new one is added.
    const PathMappings merged = core::mergedPathMappings(maps, {{"k:\\korvalis", "/srv/k"}, {"Z:", "/srv/z"}});
    ASSERT_EQ(merged.size(), 3);
    EXPECT_EQ(merged.at(0).localFolder, "/srv/k");
    EXPECT_EQ(merged.at(2).windowsPrefix, "Z:");
}

// The real put_KORVALIS.ini: what is stored reads back, and a hand-written section reads too.
TEST_F(PathMap, TheIniFileKeepsThePairs)
{
    platform::setSettingsStore(nullptr);
    const PathMappings maps = {{"K:\\KORVALIS", "/mnt/korvalis"}, {"\\\\SERVER\\share", "/mnt/share"}};
    core::storePathMappings(maps);
    EXPECT_EQ(core::storedPathMappings(), maps);
    const QString file = platform::IniSettingsStore::filePath();
    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[Percorsi]\nMappa1=K:/KORVALIS=/mnt/k\nMappa2=\"\\\\\\\\NAS\\\\dati=/mnt/nas\"\n");
    ini.close();
    const PathMappings read = core::storedPathMappings();
    platform::settingsStore().removeSection(core::kPathSection);
    platform::setSettingsStore(&settings);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(0), (PathMapping{"K:\\KORVALIS", "/mnt/k"}));
    EXPECT_EQ(read.at(1), (PathMapping{"\\\\NAS\\dati", "/mnt/nas"}));
}

TEST_F(PathMap, CatalogueFoldersBecomeLocalWithTheCaseFoundOnDisk)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + "/korvalis/Documenti/Fatture/00000002"));
    ASSERT_TRUE(QDir().mkpath(root + "/share/Note_spese"));
    ASSERT_TRUE(QDir().mkpath(root + "/deep/X"));
    ASSERT_TRUE(QDir().mkpath(root + "/twice/ab"));
    ASSERT_TRUE(QDir().mkpath(root + "/twice/AB"));
    const PathMappings maps = {{"K:", root + "/korvalis"},
                               {"K:\\KORVALIS\\Deep", root + "/deep"},
                               {"\\\\SERVER\\KORVALIS", root + "/share"},
                               {"T:", root + "/twice"}};
    const struct {
        const char* stored;
        LocalPath::Kind kind;
        QString local;
    } cases[] = {
        {"K:\\Documenti\\Fatture\\", LocalPath::Mapped, root + "/korvalis/Documenti/Fatture/"},
        // Another case on the Windows side: the folder as it exists here.
        {"k:\\DOCUMENTI\\fatture\\", LocalPath::Mapped, root + "/korvalis/Documenti/Fatture/"},
        {"\\\\server\\korvalis\\NOTE_SPESE\\", LocalPath::Mapped, root + "/share/Note_spese/"},
        // The longest prefix wins, and only whole components match.
        {"K:\\KORVALIS\\DEEP\\x\\", LocalPath::Mapped, root + "/deep/X/"},
        {"K:\\KORVALIS\\Deeper\\", LocalPath::Mapped, root + "/korvalis/KORVALIS/Deeper/"},
        // A folder not there yet, or two that differ only by case: the stored name.
        {"K:\\Documenti\\Nuove\\", LocalPath::Mapped, root + "/korvalis/Documenti/Nuove/"},
        {"T:\\Ab\\", LocalPath::Mapped, root + "/twice/Ab/"},
        {"Q:\\Documenti\\", LocalPath::Unmapped, "Q:\\Documenti\\"},
        {"\\\\OTHER\\KORVALIS\\x\\", LocalPath::Unmapped, "\\\\OTHER\\KORVALIS\\x\\"},
        {"/srv/korvalis/Fatture/", LocalPath::Local, "/srv/korvalis/Fatture/"},
    };
    for (const auto& c : cases) {
        const LocalPath got = core::toLocalPath(QString::fromUtf8(c.stored), maps);
        EXPECT_EQ(got.kind, c.kind) << c.stored;
        EXPECT_EQ(got.path, c.local) << c.stored;
    }
    // A document's group folder and file name, stored in another case than on disk.
    QFile doc(root + "/korvalis/Documenti/Fatture/00000002/Doc1.TIF");
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    EXPECT_EQ(core::resolveCase(root + "/korvalis/Documenti/Fatture/", "00000002/DOC1.tif"), doc.fileName());
}

// The mapping alone asks nothing of the disk: the stored case stays, the local folder of the
// mapping is named. The locator answers a document's place from the catalogue's folder and the
// record number, its group folder and name found in the case the disk has them.
TEST_F(PathMap, DocumentPlaceFromTheCatalogueFolderAndTheRecord)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + "/korvalis/Documenti/Fatture/00000002"));
    QFile doc(root + "/korvalis/Documenti/Fatture/00000002/Doc1.TIF");
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    const PathMappings maps = {{"K:", root + "/korvalis"}};

    const LocalPath pure = core::mapCatalogPath("k:\\DOCUMENTI\\fatture\\", maps);
    EXPECT_EQ(pure.kind, LocalPath::Mapped);
    EXPECT_EQ(pure.path, root + "/korvalis/DOCUMENTI/fatture/");
    EXPECT_EQ(pure.mappedFolder, root + "/korvalis");
    EXPECT_EQ(core::mapCatalogPath("K:", maps).path, root + "/korvalis");

    core::DocumentLocator locator(maps);
    const LocalPath place = locator.archiveFolder("k:\\DOCUMENTI\\fatture\\");
    ASSERT_EQ(place.path, root + "/korvalis/Documenti/Fatture/");
    const std::optional<QString> stored = core::DocumentLocator::storedPath(place.path, 1234, "DOC1.tif");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, place.path + "00000002/DOC1.tif");
    EXPECT_EQ(locator.foundPath(place.path, *stored), doc.fileName());
    EXPECT_EQ(locator.foundPath(place.path, place.path + "00000002/DOC9.tif"), place.path + "00000002/DOC9.tif");
    // Group folders: 0, 499, 500, a negative number; none for a number without one.
    EXPECT_EQ(core::groupFolder("B/", 0).value_or(QString()), QString("B/00000000/"));
    EXPECT_EQ(core::groupFolder("B/", 499).value_or(QString()), QString("B/00000000/"));
    EXPECT_EQ(core::groupFolder("B/", 500).value_or(QString()), QString("B/00000001/"));
    EXPECT_EQ(core::groupFolder("B/", -1).value_or(QString()), QString("B/-00000001/"));
    EXPECT_FALSE(core::groupFolder("B/", std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(core::groupFolder("B/", 1e300));
}

// "." and ".." are taken by name, as Windows takes them, never above the drive or share root, and
// before the mapping: a catalogue folder never leads out of the mapped folder it names.
TEST_F(PathMap, DotsAreResolvedByNameInsideTheRoot)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + "/k/Fatture"));
    const PathMappings maps = {{"K:\\KORVALIS", root + "/k"}, {"\\\\SRV\\share", root + "/s"}};
    const struct {
        const char* stored;
        LocalPath::Kind kind;
        QString local;
    } cases[] = {
        {"K:\\KORVALIS\\..\\..\\etc\\", LocalPath::Unmapped, "K:\\KORVALIS\\..\\..\\etc\\"},
        {"K:\\KORVALIS\\Altro\\..\\Fatture\\", LocalPath::Mapped, root + "/k/Fatture/"},
        {"K:\\KORVALIS\\.\\Fatture\\.\\", LocalPath::Mapped, root + "/k/Fatture/"},
        {"K:\\KORVALIS\\Fatture\\..\\..\\KORVALIS\\Fatture\\", LocalPath::Mapped, root + "/k/Fatture/"},
        {"\\\\SRV\\share\\..\\..\\x\\", LocalPath::Mapped, root + "/s/x/"},
        {"\\\\srv\\SHARE\\a\\..\\..\\..\\b", LocalPath::Mapped, root + "/s/b"},
    };
    for (const auto& c : cases) {
        const LocalPath got = core::toLocalPath(QString::fromUtf8(c.stored), maps);
        EXPECT_EQ(got.kind, c.kind) << c.stored;
        EXPECT_EQ(got.path, c.local) << c.stored;
    }
}

TEST_F(PathMap, LocalFoldersGoBackInTheProductsForm)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    ASSERT_TRUE(QDir().mkpath(root + "/korvalis/Aree"));
    ASSERT_TRUE(QDir().mkpath(root + "/share"));
    ASSERT_TRUE(QFile::link(root + "/korvalis", root + "/link"));
    const PathMappings maps = {{"K:", root + "/korvalis"}, {"\\\\SERVER\\KORVALIS", root + "/share"}};
    EXPECT_EQ(core::toWindowsPath(root + "/korvalis/Aree/Nuov_Area/Cont_forn/", maps),
              "K:\\Aree\\Nuov_Area\\Cont_forn\\");
    EXPECT_EQ(core::toWindowsPath(root + "/korvalis", maps), "K:");
    EXPECT_EQ(core::toWindowsPath(root + "/korvalis/", maps), "K:\\");
    EXPECT_EQ(core::toWindowsPath(root + "/share/Nuov/", maps), "\\\\SERVER\\KORVALIS\\Nuov\\");
    // Through a link to a mapped folder.
    EXPECT_EQ(core::toWindowsPath(root + "/link/Aree/", maps), "K:\\Aree\\");
    EXPECT_FALSE(core::toWindowsPath(root + "/korvalis2/Aree/", maps));
    EXPECT_FALSE(core::toWindowsPath(QDir::tempPath() + "/elsewhere/", maps));
    // Read back, the same folder.
    EXPECT_EQ(core::toLocalPath("K:\\Aree\\", maps).path, root + "/korvalis/Aree/");
    // A mapping whose local folder is a link, and a folder not made yet given by its real path.
    const PathMappings linked = {{"L:", root + "/link"}};
    EXPECT_EQ(core::toWindowsPath(root + "/korvalis/Aree/Nuova/Arch/", linked), "L:\\Aree\\Nuova\\Arch\\");
    EXPECT_EQ(core::toWindowsPath(root + "/link/Aree/Nuova/", linked), "L:\\Aree\\Nuova\\");
    EXPECT_FALSE(core::toWindowsPath(root + "/share/Nuova/", linked));
}

} // namespace
