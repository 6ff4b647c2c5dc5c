/*
 * Gives each core test a fresh setting and takes it down afterwards. SetUp registers one temporary
 * folder as both the program folder and the user configuration folder, installs the scripted
 * interaction and the in-memory stores, then empties the configuration record and the kept
 * passwords. TearDown releases the file-system service before unhooking the stores and deleting
 * the folder. The helpers act on whatever path configFilePath gives at the time of the call.
 */
#include "core_fixture.h"

#include "core/app_paths.h"
#include "core/config.h"
#include "core/file_system.h"

#include <QDir>
#include <QFile>

void CoreTest::SetUp()
{
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/korvalis-shell-XXXXXX");
    ASSERT_TRUE(folder->isValid());
    setProgramFolderForTesting(QDir::toNativeSeparators(folder->path()));
    // Both places of the configuration file in the one throwaway folder.
    setUserConfigFolderForTesting(QDir::toNativeSeparators(folder->path()));
    seamScope = std::make_unique<platform::InteractionScope>(seam);
    platform::setSettingsStore(&settings);
    platform::setCredentialStore(&credentials);
    CfgParams() = CfgParamsRecord{};
    ForgetKeptPasswords();
}

void CoreTest::TearDown()
{
    ReleaseFsObj();
    platform::setCredentialStore(nullptr);
    platform::setSettingsStore(nullptr);
    seamScope.reset();
    setProgramFolderForTesting(QString());
    setUserConfigFolderForTesting(QString());
    folder.reset();
}

QString CoreTest::inFolder(const QString& name) const { return QDir(folder->path()).filePath(name); }

void CoreTest::writeConfigBytes(const QByteArray& bytes) const
{
    QFile f(configFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray CoreTest::readConfigBytes() const
{
    QFile f(configFilePath());
    // A missing or unreadable file reads as empty bytes instead of failing the test.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
