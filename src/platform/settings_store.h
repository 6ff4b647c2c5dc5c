#pragma once
// The per-user settings store: text values addressed by application, section and key (the
// classic GetSetting/SaveSetting). The program's store is a QSettings INI file in the user's
// configuration folder (organisation and application "put_KORVALIS"), so values survive restarts
// and belong to the current user. Tests may install their own store with setSettingsStore().
#include <QString>
#include <QStringList>

namespace platform {

// The application name every value of this program is kept under.
inline constexpr const char* kSettingsApplication = "put_KORVALIS";

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or `fallback` when the key is absent.
    virtual QString get(const QString& section, const QString& key, const QString& fallback) = 0;
    virtual void save(const QString& section, const QString& key, const QString& value) = 0;
    virtual bool contains(const QString& section, const QString& key) = 0;
    // Every key of a section (empty when the section is absent).
    virtual QStringList keys(const QString& section) = 0;
    virtual void removeSection(const QString& section) = 0;
};

// QSettings in INI format, user scope, organisation and application "put_KORVALIS"
// (~/.config/put_KORVALIS/put_KORVALIS.ini). Each call opens the file afresh and writes through.
class IniSettingsStore final : public SettingsStore {
public:
    QString get(const QString& section, const QString& key, const QString& fallback) override;
    void save(const QString& section, const QString& key, const QString& value) override;
    bool contains(const QString& section, const QString& key) override;
    QStringList keys(const QString& section) override;
    void removeSection(const QString& section) override;
    // Full path of the INI file.
    static QString filePath();
};

// The program-wide store (the INI store unless a test installed another).
SettingsStore& settingsStore();
void setSettingsStore(SettingsStore* store);

// GetSetting/SaveSetting under the program's application name.
QString GetSetting(const QString& section, const QString& key, const QString& fallback = {});
void SaveSetting(const QString& section, const QString& key, const QString& value);

} // namespace platform
