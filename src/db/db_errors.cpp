/*
 * Builds the errors the user reads from the database layer. Each helper pairs a number from
 * ErrorNumber with an Italian text and a source: engineSource() for engine errors, "put_KORVALIS"
 * for the three conversion errors. engineError(const jet::Status&) switches on the status's error
 * kind and fills the text with whatever subjects the status names (path, table, field, rule,
 * computers), so callers can pass a failed status straight through. engineWarning handles the
 * other side: a write that reached the file but carries a warning becomes one "Scritto, ma …"
 * message. Nothing here keeps state; each call builds a fresh value.
 */
#include "db/db_errors.h"

#include <jet/status.h>

#include <QStringList>

namespace db {

// Every error built through engineError carries this text as its source, so all engine errors show
// the same source in the report.
QString engineSource() { return QStringLiteral("Motore di database Jet"); }

// Only the number and the text vary between the engine helpers below; the source and the trailing
// 0 are the same for each of them.
platform::AppError engineError(qint32 number, const QString& text)
{
    return platform::AppError(number, text, engineSource(), 0);
}

// Conversion errors come from the program itself, as the runtime's did.
platform::AppError overflowError()
{
    // The conversion errors carry "put_KORVALIS" as their source instead of engineSource(), so in
    // the report they show a different source from the engine's refusals.
    return platform::AppError(ErrOverflow, QStringLiteral("Overflow"), QStringLiteral("put_KORVALIS"), 0);
}
platform::AppError typeMismatchError()
{
    return platform::AppError(ErrTypeMismatch, QStringLiteral("Tipo non corrispondente"),
                              QStringLiteral("put_KORVALIS"), 0);
}
platform::AppError invalidNullError()
{
    return platform::AppError(ErrInvalidNull, QStringLiteral("Utilizzo non valido di Null"),
                              QStringLiteral("put_KORVALIS"), 0);
}

// No subject is inserted here: the text is fixed, whatever was being read or moved.
platform::AppError noCurrentRecordError()
{
    return engineError(ErrNoCurrentRecord,
                       QStringLiteral("BOF o EOF è True oppure il record corrente è stato eliminato. "
                                      "L'operazione richiesta richiede un record corrente."));
}

// The name is placed between quotes exactly as given, with no change of case, so the message shows
// the spelling the caller asked for.
platform::AppError itemNotFoundError(const QString& name)
{
    return engineError(ErrItemNotFound,
                       QStringLiteral("Impossibile trovare l'elemento '%1' nell'insieme corrispondente "
                                      "al nome o al numero richiesto.")
                           .arg(name));
}

platform::AppError noSuchTableError(const QString& table)
{
    return engineError(ErrNoSuchTable,
                       QStringLiteral("Impossibile trovare la tabella o la query di input '%1'. Verificare "
                                      "che esista e che il nome sia stato digitato correttamente.")
                           .arg(table));
}

platform::AppError tableExistsError(const QString& table)
{
    return engineError(ErrTableExists, QStringLiteral("La tabella '%1' esiste già.").arg(table));
}

// Only the name is reported. Which character or length was refused is not part of the message.
platform::AppError invalidNameError(const QString& name)
{
    return engineError(ErrInvalidName,
                       QStringLiteral("'%1' non è un nome valido. Verificare che non includa caratteri o "
                                      "punteggiatura non validi e che non sia troppo lungo.")
                           .arg(name));
}

platform::AppError objectClosedError()
{
    return engineError(ErrObjectClosed, QStringLiteral("Operazione non consentita se l'oggetto è chiuso."));
}

platform::AppError notSupportedError()
{
    return engineError(ErrNotSupported, QStringLiteral("Operazione non supportata per questo tipo di oggetto."));
}

platform::AppError syntaxError(const QString& detail)
{
    return engineError(ErrSyntax, QStringLiteral("Errore di sintassi nell'espressione della query: %1").arg(detail));
}

platform::AppError fileNotFoundError(const QString& path)
{
    return engineError(ErrFileNotFound, QStringLiteral("Impossibile trovare il file '%1'.").arg(path));
}

platform::AppError wrongPasswordError()
{
    return engineError(ErrWrongPassword, QStringLiteral("Password non valida."));
}

platform::AppError requiredNullError(const QString& column)
{
    return engineError(ErrRequiredNull, QStringLiteral("Il campo '%1' non può contenere un valore Null.").arg(column));
}

platform::AppError relatedRecordMissingError(const QString& table)
{
    return engineError(ErrRelatedRecordMissing,
                       QStringLiteral("Impossibile aggiungere o modificare il record. È necessario un record "
                                      "correlato nella tabella '%1'.")
                           .arg(table));
}

namespace {

// Converts every string subject the jet library names. QString::fromStdString reads the bytes as
// UTF-8.
QString text(const std::string& s) { return QString::fromStdString(s); }

// The engine's English words, for what only it can say (which structure is damaged, which
// system call failed).
QString detail(const jet::Status& st) { return QString::fromStdString(st.message()); }

// A rule text the status carries itself takes precedence. The caller's generic sentence is used
// only when the status names none, for example an empty ruleText gives the template filled with
// field and rule.
QString validationText(const jet::Status& st, const QString& ruleText)
{
    const QString own = text(st.named().ruleText);
    return own.isEmpty() ? ruleText : own;
}

} // namespace

// Each error kind is translated separately. A kind with a matching Access error reuses its number,
// and kinds with no equivalent share the nearest number with a text of ours. Several kinds map to
// the same number: 3045, 3027, 3078, 3201 and 3251 each cover more than one kind.
platform::AppError engineError(const jet::Status& st)
{
    using E = jet::Status::Error;
    // The subjects are read once. Each case uses only the members its message needs and ignores
    // the rest.
    const jet::Status::Subjects n = st.named();
    switch (st.error()) {
    // These kinds describe no failed change. They leave the switch and reach the generic 3001 at
    // the end. engineWarning is what reads JournalSetAsideAfter.
    case E::None:
    case E::JournalLeftBehind:
    case E::JournalSetAsideAfter: break;
    case E::FileNotFound: return fileNotFoundError(text(n.path));
    case E::InvalidPassword: return wrongPasswordError();
    // The reason is appended after ": " only when non-empty. Path "a.mdb" with reason "x" gives "…
    // 'a.mdb' non riconosciuto: x."; without a reason the message ends "non riconosciuto.".
    case E::NotADatabase:
        return engineError(
            ErrNotADatabase,
            QStringLiteral("Formato di database '%1' non riconosciuto%2.")
                .arg(text(n.path), n.reason.empty() ? QString() : QStringLiteral(": ") + text(n.reason)));
    case E::Corrupt: return engineError(ErrCorrupt, QStringLiteral("Il database è danneggiato: %1.").arg(text(n.what)));
    // This kind and the next four all use 3045, so a caller testing for 3045 catches each of them.
    case E::FileInUse:
        return engineError(ErrFileInUse,
                           QStringLiteral("Impossibile utilizzare '%1'. File già in uso.").arg(text(n.path)));
    // The third argument closes the sentence either way. With no users it is a bare period. With
    // users "PC1" it gives "… secondi (il file è aperto da: PC1). Riprovare più tardi.".
    case E::LockTimeout: {
        const QString users = text(n.users);
        return engineError(
            ErrFileInUse,
            QStringLiteral("Impossibile utilizzare '%1'. File già in uso: un'altra operazione sul file "
                           "non è terminata entro %2 secondi%3 Riprovare più tardi.")
                .arg(text(n.path), text(n.seconds),
                     users.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (il file è aperto da: %1).").arg(users)));
    }
    case E::LockFileUnusable:
        return engineError(ErrFileInUse,
                           QStringLiteral("Impossibile scrivere nel database: non è stato possibile usare il file di "
                                          "blocco '%1' (%2). La cartella del database deve consentire di creare ed "
                                          "eliminare file.")
                               .arg(text(n.path), text(n.reason)));
    case E::TooManyUsers:
        return engineError(
            ErrFileInUse,
            QStringLiteral("Il database è già aperto dal numero massimo di utenti (255): impossibile scrivere."));
    // A computer with an empty name is shown by a placeholder. Exactly one name selects the
    // singular sentence; otherwise the plural sentence lists the names joined by ", ", for example
    // "sui computer PC1, PC2".
    case E::UsedByOthers: {
        QStringList names;
        for (const std::string& computer : n.computers)
            names << (computer.empty() ? QStringLiteral("(computer senza nome)") : QString::fromStdString(computer));
        if (names.size() == 1)
            return engineError(ErrFileInUse, QStringLiteral("Il database è in uso da un altro utente sul computer %1. "
                                                            "Chiudere il programma su quel computer e riprovare.")
                                                 .arg(names.front()));
        return engineError(ErrFileInUse, QStringLiteral("Il database è in uso da altri utenti sui computer %1. "
                                                        "Chiudere il programma su quei computer e riprovare.")
                                             .arg(names.join(QStringLiteral(", "))));
    }
    // The file itself is read-only here, while the next case concerns the disk or share that holds
    // it. Both use 3027.
    case E::ReadOnlyFile:
        return engineError(
            ErrReadOnly,
            QStringLiteral("Impossibile aprire '%1' in scrittura: il file è di sola lettura.").arg(text(n.path)));
    case E::ReadOnlyFileSystem:
        return engineError(ErrReadOnly, QStringLiteral("Impossibile aprire '%1' in scrittura: il disco o la "
                                                       "condivisione che lo contiene è di sola lettura.")
                                            .arg(text(n.path)));
    case E::AccessDenied:
        return engineError(ErrAccessDenied, QStringLiteral("Impossibile aprire '%1': accesso negato, l'utente non ha i "
                                                           "permessi necessari sul file.")
                                                .arg(text(n.path)));
    // This uses 3001, not 3027: the refusal comes from how the connection was opened, not from the
    // file's permissions.
    case E::OpenedForReading:
        return engineError(ErrInvalidRequest, QStringLiteral("Il database è aperto in sola lettura."));
    // Reading is blocked until the interrupted write's journal is rolled back, and that needs
    // write permission. This is why a read can fail with 3027.
    case E::JournalNeedsWriting:
        return engineError(ErrReadOnly,
                           QStringLiteral("Impossibile leggere '%1': una scrittura interrotta ha lasciato il giornale "
                                          "'%2', che va annullato prima di leggere, e per farlo serve il permesso di "
                                          "scrittura sul file e sulla sua cartella.")
                               .arg(text(n.path), text(n.journal)));
    // The three-argument arg fills the placeholders by number, not by position, so %3 gets
    // readRefused's wording even though it appears before %2 in the text.
    case E::JournalDamaged:
        return engineError(
            ErrDiskError,
            QStringLiteral("Il database '%1' non può essere %3: il giornale '%2' di una scrittura interrotta non "
                           "supera il controllo e non viene applicato né eliminato. Eseguire 'jetdb journal' sul "
                           "database per i dettagli; 'jetdb journal --set-aside' lo mette da parte senza applicarlo "
                           "(poi 'jetdb check').")
                .arg(text(n.path), text(n.journal),
                     n.readRefused ? QStringLiteral("né letto né modificato") : QStringLiteral("modificato")));
    // Reported with the number 3078, the same number as a missing table.
    case E::NoJournal:
        return engineError(ErrNoSuchTable, QStringLiteral("Accanto a '%1' non c'è un giornale.").arg(text(n.path)));
    case E::DiskError:
        return engineError(ErrDiskError, QStringLiteral("Errore del disco o della rete: %1.").arg(text(n.what)));
    case E::NoSuchTable: return noSuchTableError(text(n.table));
    // Also 3078, with both the field and its table in the text.
    case E::NoSuchField:
        return engineError(
            ErrNoSuchTable,
            QStringLiteral("Il campo '%1' non esiste nella tabella '%2'.").arg(text(n.field), text(n.table)));
    case E::FieldRequired:
        return engineError(ErrRequiredNull,
                           QStringLiteral("Il campo '%1' non può contenere un valore Null perché la proprietà Required "
                                          "è impostata a True. Immettere un valore in questo campo.")
                               .arg(text(n.field)));
    case E::ZeroLengthText:
        return engineError(
            ErrZeroLength,
            QStringLiteral("Il campo '%1' non può essere una stringa di lunghezza zero.").arg(text(n.field)));
    // The field rule gets 3317 and the table rule below gets 3316. Both prefer the status's own
    // rule text through validationText.
    case E::FieldRuleBroken:
        return engineError(ErrFieldRule,
                           validationText(st, QStringLiteral("Uno o più valori non sono consentiti dalla regola di "
                                                             "convalida '%2' impostata per '%1'. Immettere un valore "
                                                             "accettabile per l'espressione di questo campo.")
                                                  .arg(text(n.field), text(n.rule))));
    case E::TableRuleBroken:
        return engineError(ErrTableRule,
                           validationText(st, QStringLiteral("Uno o più valori non sono consentiti dalla regola di "
                                                             "convalida '%2' impostata per '%1'. Immettere un valore "
                                                             "accettabile per l'espressione.")
                                                  .arg(text(n.table), text(n.rule))));
    case E::RelatedRecordMissing: return relatedRecordMissingError(text(n.relatedTable));
    // This concerns creating a relationship over rows already present, unlike
    // RelatedRecordMissing, which concerns a single row. Both use 3201.
    case E::RelatedRowsMissing:
        return engineError(ErrRelatedRecordMissing,
                           QStringLiteral("Impossibile creare la relazione '%1': la tabella "
                                          "'%2' ha righe senza il record correlato nella "
                                          "tabella '%3'.")
                               .arg(text(n.relationship), text(n.table), text(n.relatedTable)));
    case E::RelatedRecordsExist:
        return engineError(ErrRelatedRecordsExist,
                           QStringLiteral("Impossibile eliminare o modificare il record. La tabella '%1' include "
                                          "record correlati.")
                               .arg(text(n.relatedTable)));
    // arg(table, index) fills %1 with the table and %2 with the index, matching their order in the
    // sentence.
    case E::DuplicateValues:
        return engineError(ErrDuplicateValues, QStringLiteral("Valori duplicati nell'indice '%2' della tabella '%1': "
                                                              "la modifica non è stata eseguita.")
                                                   .arg(text(n.table), text(n.index)));
    // The engine's English detail is the only description of which limit was exceeded.
    case E::TooBig:
        return engineError(
            ErrNotSupported,
            QStringLiteral("L'operazione supera i limiti del database e non è stata eseguita (%1).").arg(detail(st)));
    case E::SqlSyntax: return syntaxError(detail(st));
    // An unknown name in a query is given the 3061 text, with the detail saying which name.
    case E::SqlUnknownName:
        return engineError(ErrTooFewParameters,
                           QStringLiteral("Parametri insufficienti. Previsto 1. (%1)").arg(detail(st)));
    // The name the status gives is preferred; when it is empty, the whole English detail is shown
    // instead.
    case E::SqlAmbiguousName:
        return engineError(ErrAmbiguousName,
                           QStringLiteral("Il campo specificato '%1' può fare riferimento a più tabelle elencate nella "
                                          "proposizione FROM dell'istruzione SQL.")
                               .arg(n.name.empty() ? detail(st) : text(n.name)));
    case E::SqlTypeMismatch:
        return engineError(
            ErrQueryTypeMismatch,
            QStringLiteral("Tipo di dati non corrispondente nell'espressione criterio. (%1)").arg(detail(st)));
    // Reported as 3075, like a syntax error, with the detail appended.
    case E::SqlNoSortOrder:
        return engineError(
            ErrSyntax, QStringLiteral("Impossibile confrontare o ordinare il testo della query: %1").arg(detail(st)));
    case E::InvalidRequest:
        return engineError(ErrInvalidRequest,
                           QStringLiteral("Il database ha rifiutato la richiesta: %1").arg(detail(st)));
    case E::NotSupported:
        return engineError(ErrNotSupported, QStringLiteral("Operazione non gestita dal programma: %1").arg(detail(st)));
    }
    // Reached by None, by the two journal kinds and by any error value the switch does not list.
    // The library's English message then becomes the entire text, with number 3001.
    return engineError(ErrInvalidRequest, detail(st));
}

QString engineWarning(const jet::Status& st)
{
    // An empty string means the status carries no warning, so callers can simply test isEmpty().
    if (!st.hasWarning())
        return {};
    const jet::Status::Subjects n = st.named();
    const QString journal = text(n.journal);
    const QString why = text(n.reason);
    // The journal was removed, but its folder's sync failed: a power cut could bring it back.
    const bool folder = n.folderOnly;
    // When the journal is set aside automatically on the next access, the advice tells the user it
    // will not be applied instead of asking them to run the tool.
    const bool disowned = st.error() == jet::Status::Error::JournalSetAsideAfter;
    const QString next = disowned ? QStringLiteral("Non verrà applicato: al prossimo accesso viene messo da parte. ")
                         : folder
                             ? QStringLiteral("Se il giornale ricompare dopo un'interruzione di corrente, "
                                              "eseguire 'jetdb journal --set-aside' sul database prima di usarlo. ")
                             : QStringLiteral("Eseguire 'jetdb journal --set-aside' sul database prima di usarlo di "
                                              "nuovo. ");
    // The inner arg fills the journal and the reason before the outer arg runs, so the outer %1
    // receives finished text.
    const QString what = folder ? QStringLiteral("la sincronizzazione della cartella del giornale '%1', già "
                                                 "eliminato, non è riuscita (%2)")
                                : QStringLiteral("il giornale '%1' non si è potuto eliminare (%2)");
    // Because next ends with a space, it runs straight into "Controllare". For example, journal
    // "j", reason "r", neither flag set: "Scritto, ma il giornale 'j' non si è potuto eliminare
    // (r). Eseguire 'jetdb journal --set-aside' sul database prima di usarlo di nuovo. Controllare
    // il disco o la rete; non ripetere l'operazione."
    return QStringLiteral("Scritto, ma %1. %2Controllare il disco o la rete; non ripetere l'operazione.")
        .arg(what.arg(journal, why), next);
}

} // namespace db
