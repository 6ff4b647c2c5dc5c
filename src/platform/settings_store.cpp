/*
 * Backs the settings store with a user-scope INI file and holds the program-wide store pointer.
 * Every IniSettingsStore call builds its own QSettings and addresses a value as "section/key".
 * save and removeSection sync before returning. GetSetting and SaveSetting go through whichever
 * store is installed.
 */
#include "platform/settings_store.h"

#include <QSettings>

namespace platform {

namespace {

QSettings openSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kSettingsApplication, kSettingsApplication);
}

QString fullKey(const QString& section, const QString& key) { return section + '/' + key; }

IniSettingsStore g_ini;
SettingsStore* g_store = &g_ini;

} // namespace

QString IniSettingsStore::get(const QString& section, const QString& key, const QString& fallback)
{
    QSettings s = openSettings();
    const QVariant v = s.value(fullKey(section, key));
    // A stored empty text is still a valid value and comes back empty; only an absent key yields
    // the fallback.
    return v.isValid() ? v.toString() : fallback;
}

void IniSettingsStore::save(const QString& section, const QString& key, const QString& value)
{
    QSettings s = openSettings();
    s.setValue(fullKey(section, key), value);
    s.sync();
}

bool IniSettingsStore::contains(const QString& section, const QString& key)
{
    QSettings s = openSettings();
    return s.contains(fullKey(section, key));
}

QStringList IniSettingsStore::keys(const QString& section)
{
    QSettings s = openSettings();
    // Only the section's direct keys are listed; the group is never ended because s is discarded
    // on return.
    s.beginGroup(section);
    return s.childKeys();
}

void IniSettingsStore::removeSection(const QString& section)
{
    QSettings s = openSettings();
    s.remove(section);
    s.sync();
}

QString IniSettingsStore::filePath() { return openSettings().fileName(); }

SettingsStore& settingsStore() { return *g_store; }

// Passing null puts the INI store back.
void setSettingsStore(SettingsStore* store) { g_store = store ? store : &g_ini; }

QString GetSetting(const QString& section, const QString& key, const QString& fallback)
{
    return settingsStore().get(section, key, fallback);
}

void SaveSetting(const QString& section, const QString& key, const QString& value)
{
    settingsStore().save(section, key, value);
}

} // namespace platform
