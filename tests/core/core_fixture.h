#pragma once
// Common set-up of the tests of the core services: a scripted interaction, in-memory settings
// and credential stores, a throwaway program folder and a configuration back to its defaults.
#include "platform/app_error.h"
#include "platform/credential_store.h"
#include "platform/scripted_interaction.h"
#include "platform/settings_store.h"

#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class MemorySettingsStore final : public platform::SettingsStore {
public:
    QString get(const QString& section, const QString& key, const QString& fallback) override
    {
        const auto it = values.constFind(section + '/' + key);
        return it == values.constEnd() ? fallback : it.value();
    }
    void save(const QString& section, const QString& key, const QString& value) override
    {
        values.insert(section + '/' + key, value);
        ++writes;
    }
    bool contains(const QString& section, const QString& key) override { return values.contains(section + '/' + key); }
    QStringList keys(const QString& section) override
    {
        QStringList k;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key().startsWith(section + '/'))
                k << it.key().mid(section.size() + 1);
        return k;
    }
    void removeSection(const QString& section) override
    {
        for (const QString& k : keys(section))
            values.remove(section + '/' + k);
    }
    QHash<QString, QString> values;
    int writes = 0;
};

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Full path of a file in the throwaway program folder.
    QString inFolder(const QString& name) const;
    // Writes raw bytes to the configuration file.
    void writeConfigBytes(const QByteArray& bytes) const;
    QByteArray readConfigBytes() const;

    std::unique_ptr<QTemporaryDir> folder;
    platform::ScriptedInteraction seam;
    std::unique_ptr<platform::InteractionScope> seamScope;
    MemorySettingsStore settings;
    platform::MemoryCredentialStore credentials;
};
