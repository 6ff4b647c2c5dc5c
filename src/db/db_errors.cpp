#include "db/db_errors.h"

namespace db {

namespace {
platform::AppError engineError(qint32 number, const QString& text)
{
    return platform::AppError(number, text, engineSource(), 0);
}
} // namespace

QString engineSource() { return QStringLiteral("Motore di database Jet"); }

// Conversion errors come from the program itself, as the runtime's did.
platform::AppError overflowError()
{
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

platform::AppError noCurrentRecordError()
{
    return engineError(ErrNoCurrentRecord,
                       QStringLiteral("BOF o EOF è True oppure il record corrente è stato eliminato. "
                                      "L'operazione richiesta richiede un record corrente."));
}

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

} // namespace db
