#include "shell_fixture.h"

#include "shell/app_paths.h"
#include "shell/config.h"
#include "shell/db_connection.h"
#include "shell/frm_conf.h"
#include "shell/par_inizio.h"
#include "shell/window_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>

void ShellTest::SetUp()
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
    ResetContFormForTesting();
    SetWindowServicesHost(nullptr, nullptr);
    shell::setDbConnectionFactory(nullptr);
    shell::setDbConn(nullptr);
    setConfDialogRunner(nullptr);
}

void ShellTest::TearDown()
{
    ClosBase();
    setConfDialogRunner(nullptr);
    shell::setDbConnectionFactory(nullptr);
    SetWindowServicesHost(nullptr, nullptr);
    ResetContFormForTesting();
    platform::setCredentialStore(nullptr);
    platform::setSettingsStore(nullptr);
    seamScope.reset();
    setProgramFolderForTesting(QString());
    setUserConfigFolderForTesting(QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    folder.reset();
}

QString ShellTest::inFolder(const QString& name) const { return QDir(folder->path()).filePath(name); }

void ShellTest::writeConfigBytes(const QByteArray& bytes) const
{
    QFile f(configFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray ShellTest::readConfigBytes() const
{
    QFile f(configFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
