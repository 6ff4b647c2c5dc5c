#pragma once
// The configuration record and the database password setting.
#include <QString>

#include "platform/credential_store.h"

struct CfgParamsRecord {
    QString NomeAzienda;
    QString Citta;
    QString PathDatabase;
    QString PathExport;
    QString ServerRemoto;
    QString PathRemoto;
    QString NomeUtente;
    QString Password;
};

// The one program-wide record.
CfgParamsRecord& CfgParams();

// Full path of put_KORVALIS.CFG: the one in the program's folder when it is there (anything of
// that name counts, so an unreadable file is reported rather than passed over), otherwise the
// one in userConfigFolder(). ScriConf creates that folder when missing.
QString configFilePath();

// Reads the configuration file into CfgParams(), overwriting only the fields whose line is
// present; an empty password is then taken from the credential store. Throws
// platform::AppError when the file cannot be opened or read.
void LeggConf();

// The database password: from the credential store, kDefaultDbPassword when nothing is stored
// there (or the store cannot be reached).
QString DbPassword();

// Defaults and writers: the settings window, the start-up and the tests make and store a
// configuration, not only read one.

// The one place the database password's default lives.
inline constexpr const char* kDefaultDbPassword = "vorteplix47";
// The program's product name and title.
inline constexpr const char* kProductName = "put_KORVALIS";
// The company name recorded in the program's version information (default of "Nome Azienda:").
QString companyName();

// The eight defaults of the settings window.
CfgParamsRecord defaultConfig();

// Creates or replaces the configuration file with the eight fields of `cfg`, each line ended by
// CR LF, in Windows-1252; line 8 (the password) is always written empty. Throws platform::AppError
// when the file cannot be written.
void ScriConf(const CfgParamsRecord& cfg);

// Stores the database password in the credential store (no window edits it; the demo and the
// tests use this). Returns false when the store could not be reached.
bool StoreDbPassword(const QString& password);

// Stores the FTP password of `user` in the credential store. When the store cannot take it, the
// password is kept in memory instead, and LeggConf gives it for that user until the program ends.
// Returns what the store said.
platform::CredentialResult StorePassword(const QString& user, const QString& password);
// Drops the passwords kept in memory (tests).
void ForgetKeptPasswords();

// What the credential store said when LeggConf could not reach it (empty when it answered).
QString CredentialStoreProblem();
