#pragma once
// The configuration record and the database password setting.
#include <QString>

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

// Full path of put_KORVALIS.CFG in the program's folder.
QString configFilePath();

// Reads the configuration file into CfgParams(), overwriting only the fields whose line is
// present; an empty password is then taken from the credential store.
void LeggConf();

// The database password: from the credential store, "vorteplix47" when nothing is stored there.
QString DbPassword();
