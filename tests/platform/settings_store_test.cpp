// The per-user settings store: QSettings INI under the user's configuration folder.
#include "platform/settings_store.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(IniSettingsStore, KeepsValuesInTheUsersConfigurationFolder)
{
    platform::IniSettingsStore store;
    // The section is removed first, so a value left by an earlier run cannot make the default
    // check pass.
    store.removeSection("TestSection0");
    EXPECT_EQ(store.get("TestSection0", "MainLeft", "1000"), "1000");
    EXPECT_FALSE(store.contains("TestSection0", "MainLeft"));
    store.save("TestSection0", "MainLeft", "1234");
    EXPECT_EQ(store.get("TestSection0", "MainLeft", "1000"), "1234");
    EXPECT_TRUE(store.contains("TestSection0", "MainLeft"));
    EXPECT_EQ(store.keys("TestSection0"), QStringList{"MainLeft"});

    const QString path = platform::IniSettingsStore::filePath();
    EXPECT_TRUE(path.endsWith("put_KORVALIS/put_KORVALIS.ini")) << path.toStdString();
    // The file must sit under the home folder, which the test run points at a throwaway location.
    EXPECT_TRUE(path.startsWith(QDir::homePath())) << "a throwaway HOME in tests";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray ini = f.readAll();
    EXPECT_TRUE(ini.contains("[TestSection0]"));
    EXPECT_TRUE(ini.contains("MainLeft=1234"));

    // A new store object (as after a restart) sees the value.
    platform::IniSettingsStore again;
    // A separate object reads the same file, so the saved value survives a new store.
    EXPECT_EQ(again.get("TestSection0", "MainLeft", {}), "1234");
    store.removeSection("TestSection0");
    // A removal through one object is seen by another, so no stale cached copy answers.
    EXPECT_FALSE(again.contains("TestSection0", "MainLeft"));
}

TEST(IniSettingsStore, IsTheDefaultStore)
{
    // Passing null restores the default store, which must be the INI one.
    platform::setSettingsStore(nullptr);
    EXPECT_NE(dynamic_cast<platform::IniSettingsStore*>(&platform::settingsStore()), nullptr);
    platform::SaveSetting("Settings", "MainTop", "555");
    EXPECT_EQ(platform::GetSetting("Settings", "MainTop", "1000"), "555");
    platform::settingsStore().removeSection("Settings");
    // After the section is removed, the default is returned again.
    EXPECT_EQ(platform::GetSetting("Settings", "MainTop", "1000"), "1000");
}
