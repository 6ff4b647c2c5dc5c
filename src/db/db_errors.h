#pragma once
// The numbered errors of the database layer, with the numbers and Italian texts the product's
// users know from Access, so that the error report reads as it always did.
#include "platform/app_error.h"

#include <QString>

namespace db {

enum ErrorNumber : qint32 {
    ErrOverflow = 6,                // a value does not fit the asked type
    ErrTypeMismatch = 13,           // a value that cannot become the asked type
    ErrInvalidNull = 94,            // a null converted to a type without null
    ErrSyntax = 3075,               // a query text the engine does not understand
    ErrTableExists = 3010,          // a new table whose name is taken
    ErrNoCurrentRecord = 3021,      // reading or moving past the end of a recordset
    ErrFileNotFound = 3024,         // the database file is not there
    ErrWrongPassword = 3031,        // the database password does not match
    ErrNoSuchTable = 3078,          // a query names a table that does not exist
    ErrInvalidName = 3125,          // a name that cannot be a table name
    ErrNotSupported = 3251,         // the operation is not available on this connection
    ErrItemNotFound = 3265,         // a column or table looked up by a name it does not have
    ErrRelatedRecordMissing = 3201, // a many-side row without its one-side record
    ErrRequiredNull = 3314,         // a required column left null when saving a row
    ErrObjectClosed = 3704,         // using a closed connection or recordset
};

// Source text of the engine's errors ("generato da:" in the error report).
QString engineSource();

platform::AppError overflowError();
platform::AppError typeMismatchError();
platform::AppError invalidNullError();
platform::AppError noCurrentRecordError();
platform::AppError itemNotFoundError(const QString& name);
platform::AppError noSuchTableError(const QString& table);
platform::AppError tableExistsError(const QString& table);
platform::AppError invalidNameError(const QString& name);
platform::AppError objectClosedError();
platform::AppError notSupportedError();
platform::AppError syntaxError(const QString& detail);
platform::AppError fileNotFoundError(const QString& path);
platform::AppError wrongPasswordError();
platform::AppError requiredNullError(const QString& column);
// A row whose key has no related record on the one side of an enforced relationship.
platform::AppError relatedRecordMissingError(const QString& table);

} // namespace db
