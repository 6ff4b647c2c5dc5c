// What the user reads of the engine's errors: Jet's number and the Italian text, made from which
// error it was and the names it concerns, never from the engine's English message.
#include "db/db_errors.h"

#include <jet/status.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using E = jet::Status::Error;

// Every status carries the same English developer text. The expected messages can then show that
// the user's text is built from the error kind and subjects, with that text appearing only where a
// case expects it in parentheses.
jet::Status failure(E error, std::vector<std::string> subjects)
{
    return jet::Status::make(error, "english developer text", std::move(subjects));
}

TEST(EngineErrors, EachErrorHasJetsNumberAndTheUsersWords)
{
    // One expectation: the error kind, the subjects that go into the text in order, Jet's number
    // and the exact Italian wording.
    struct Case {
        E error;
        std::vector<std::string> subjects;
        qint32 number;
        const char* text;
    };
    // Several kinds share a number (3045 for in-use and locks, 3043 for disk and journal).
    // LockTimeout drops the "aperto da" part when the computer name is empty. UsedByOthers
    // switches to the plural with two or more subjects, and writes "(computer senza nome)" for an
    // empty name. FieldRuleBroken shows the rule's own text whole when one is given.
    const Case cases[] = {
        {E::FileNotFound, {"/srv/K/Kvsystem.mdb"}, 3024, "Impossibile trovare il file '/srv/K/Kvsystem.mdb'."},
        {E::InvalidPassword, {}, 3031, "Password non valida."},
        {E::NotADatabase,
         {"/a.mdb", "Jet 3 database (Access 97)"},
         3343,
         "Formato di database '/a.mdb' non riconosciuto: Jet 3 database (Access 97)."},
        {E::Corrupt,
         {"row shorter than 2 bytes in table T"},
         3049,
         "Il database è danneggiato: row shorter than 2 bytes in table T."},
        {E::FileInUse, {"/a.mdb"}, 3045, "Impossibile utilizzare '/a.mdb'. File già in uso."},
        {E::LockTimeout,
         {"/a.mdb", "30", "PC-UFFICIO"},
         3045,
         "Impossibile utilizzare '/a.mdb'. File già in uso: un'altra operazione sul file non è terminata entro 30 "
         "secondi (il file è aperto da: PC-UFFICIO). Riprovare più tardi."},
        {E::LockTimeout,
         {"/a.mdb", "5", ""},
         3045,
         "Impossibile utilizzare '/a.mdb'. File già in uso: un'altra operazione sul file non è terminata entro 5 "
         "secondi. Riprovare più tardi."},
        {E::UsedByOthers,
         {"PC-UFFICIO"},
         3045,
         "Il database è in uso da un altro utente sul computer PC-UFFICIO. Chiudere il programma su quel computer e "
         "riprovare."},
        {E::UsedByOthers,
         {"PC-1", ""},
         3045,
         "Il database è in uso da altri utenti sui computer PC-1, (computer senza nome). Chiudere il programma su "
         "quei computer e riprovare."},
        {E::ReadOnlyFile, {"/a.mdb"}, 3027, "Impossibile aprire '/a.mdb' in scrittura: il file è di sola lettura."},
        {E::AccessDenied,
         {"/a.mdb"},
         3051,
         "Impossibile aprire '/a.mdb': accesso negato, l'utente non ha i permessi necessari sul file."},
        {E::DiskError,
         {"/a.mdb: Input/output error"},
         3043,
         "Errore del disco o della rete: /a.mdb: Input/output error."},
        {E::JournalDamaged,
         {"/a.mdb", "/a.mdb-journal", "read"},
         3043,
         "Il database '/a.mdb' non può essere né letto né modificato: il giornale '/a.mdb-journal' di una scrittura "
         "interrotta non supera il controllo e non viene applicato né eliminato. Eseguire 'jetdb journal' sul "
         "database per i dettagli; 'jetdb journal --set-aside' lo mette da parte senza applicarlo (poi 'jetdb "
         "check')."},
        {E::NoSuchTable,
         {"DB_ELENCO"},
         3078,
         "Impossibile trovare la tabella o la query di input 'DB_ELENCO'. Verificare che esista e che il nome sia "
         "stato digitato correttamente."},
        {E::FieldRequired,
         {"AREE.ID_AREA"},
         3314,
         "Il campo 'AREE.ID_AREA' non può contenere un valore Null perché la proprietà Required è impostata a True. "
         "Immettere un valore in questo campo."},
        {E::ZeroLengthText, {"AREE.AREA"}, 3315, "Il campo 'AREE.AREA' non può essere una stringa di lunghezza zero."},
        // A validation text written in Access is what the user reads, whole.
        {E::FieldRuleBroken, {"T.Anno", ">=1900", "Anno non valido"}, 3317, "Anno non valido"},
        {E::FieldRuleBroken,
         {"T.Anno", ">=1900", ""},
         3317,
         "Uno o più valori non sono consentiti dalla regola di convalida '>=1900' impostata per 'T.Anno'. Immettere "
         "un valore accettabile per l'espressione di questo campo."},
        {E::TableRuleBroken,
         {"T", "[a]<=[b]", ""},
         3316,
         "Uno o più valori non sono consentiti dalla regola di convalida '[a]<=[b]' impostata per 'T'. Immettere un "
         "valore accettabile per l'espressione."},
        {E::RelatedRecordMissing,
         {"AREE"},
         3201,
         "Impossibile aggiungere o modificare il record. È necessario un record correlato nella tabella 'AREE'."},
        {E::RelatedRecordsExist,
         {"ARCHIVI"},
         3200,
         "Impossibile eliminare o modificare il record. La tabella 'ARCHIVI' include record correlati."},
        {E::SqlUnknownName, {"X"}, 3061, "Parametri insufficienti. Previsto 1. (english developer text)"},
    };
    for (const Case& c : cases) {
        // Every error also carries engineSource() as its source, so the user can tell engine
        // errors from the application's own.
        const platform::AppError e = db::engineError(failure(c.error, c.subjects));
        EXPECT_EQ(e.number(), c.number) << c.text;
        EXPECT_EQ(e.description(), QString::fromUtf8(c.text));
        EXPECT_EQ(e.source(), db::engineSource());
    }
}

TEST(EngineErrors, EveryErrorIsWorded)
{
    // Walks every numeric value from FileNotFound through NotSupported. A new error kind added
    // outside that range would not be checked here.
    for (int i = int(E::FileNotFound); i <= int(E::NotSupported); ++i) {
        const auto error = E(i);
        if (error == E::JournalLeftBehind || error == E::JournalSetAsideAfter)
            continue; // warnings of a change written, not errors
        // Three generic subjects, so any wording that uses up to three names has them.
        const jet::Status st = failure(error, {"s0", "s1", "s2"});
        ASSERT_FALSE(st.isOk()) << i;
        const platform::AppError e = db::engineError(st);
        // Numbers must be above 3000, the Jet range every case above uses.
        EXPECT_GT(e.number(), 3000) << i;
        EXPECT_FALSE(e.description().isEmpty()) << i;
        EXPECT_NE(e.description(), QStringLiteral("english developer text")) << i;
    }
}

TEST(EngineErrors, AWrittenChangeWithAWarningSaysWhatToDo)
{
    // writtenBut gives an ok status that carries a warning. engineWarning turns it into text
    // telling the user to set the journal aside and not to repeat the operation.
    const jet::Status left = jet::Status::writtenBut(E::JournalLeftBehind, "...", {"/a.mdb-journal", "EIO"});
    EXPECT_TRUE(left.isOk());
    EXPECT_EQ(db::engineWarning(left),
              QString::fromUtf8("Scritto, ma il giornale '/a.mdb-journal' non si è potuto eliminare (EIO). Eseguire "
                                "'jetdb journal --set-aside' sul database prima di usarlo di nuovo. Controllare il "
                                "disco o la rete; non ripetere l'operazione."));
    // With two subjects, JournalSetAsideAfter says that the journal will be set aside at the next
    // access.
    const jet::Status disowned = jet::Status::writtenBut(E::JournalSetAsideAfter, "...", {"/a.mdb-journal", "EIO"});
    EXPECT_TRUE(db::engineWarning(disowned).contains(
        QString::fromUtf8("Non verrà applicato: al prossimo accesso viene messo da parte.")));
    // The journal went, its folder's sync did not: the text says which step failed.
    const jet::Status folder =
        jet::Status::writtenBut(E::JournalSetAsideAfter, "...", {"/a.mdb-journal", "EIO", "folder"});
    // The third subject "folder" switches the wording to the folder's sync step and drops the
    // "could not be deleted" clause.
    EXPECT_EQ(db::engineWarning(folder),
              QString::fromUtf8("Scritto, ma la sincronizzazione della cartella del giornale '/a.mdb-journal', già "
                                "eliminato, non è riuscita (EIO). Non verrà applicato: al prossimo accesso viene "
                                "messo da parte. Controllare il disco o la rete; non ripetere l'operazione."));
    EXPECT_FALSE(db::engineWarning(folder).contains(QString::fromUtf8("non si è potuto eliminare")));
    // An ok status with no warning gives empty text.
    EXPECT_TRUE(db::engineWarning(jet::Status::ok()).isEmpty());
}

} // namespace
