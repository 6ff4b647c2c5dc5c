#pragma once
// The numbered errors of the database layer, with the numbers and Italian texts the product's
// users know from Access, so that the error report reads as it always did.
#include "platform/app_error.h"

#include <QString>

namespace jet {
class Status;
}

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
    ErrInvalidRequest = 3001,       // the engine was asked something that cannot be
    ErrDuplicateValues = 3022,      // a row or an index would give a unique index duplicates
    ErrReadOnly = 3027,             // the file, its disk or its journal refuse writing
    ErrFileInUse = 3045,            // locked by others, or its lock-information file unusable
    ErrDiskError = 3043,            // the system failed a read or a write
    ErrCorrupt = 3049,              // a structure in the file is impossible
    ErrAccessDenied = 3051,         // the file cannot be opened: this user is not allowed it
    ErrTooFewParameters = 3061,     // a query names a column that does not exist
    ErrAmbiguousName = 3079,        // an unqualified column of several tables
    ErrNotADatabase = 3343,         // not a Jet 4 database
    ErrQueryTypeMismatch = 3464,    // a comparison of values that do not compare
    ErrRelatedRecordsExist = 3200,  // a one-side row that many-side rows still point to
    ErrRelatedRecordMissing = 3201, // a many-side row without its one-side record
    ErrRequiredNull = 3314,         // a required column left null when saving a row
    ErrZeroLength = 3315,           // a zero-length text where the field refuses it
    ErrTableRule = 3316,            // a row against its table's validation rule
    ErrFieldRule = 3317,            // a value against its field's validation rule
    ErrObjectClosed = 3704,         // using a closed connection or recordset
    ErrFieldTooSmall = 3163,        // a text longer than its column accepts
    ErrFieldDefinedTwice = 3191,    // a new table naming one field twice
    ErrDatabaseExists = 3204,       // a new database over a file already there
    ErrInvalidFieldType = 3259,     // a field type the engine has no column for
    ErrInvalidIndex = 3283,         // an index the engine cannot make, or a second primary key
    ErrIndexExists = 3284,          // an index already there, or a table definition without fields
};

// Source text of the engine's errors ("generato da:" in the error report).
QString engineSource();
// An error of the database engine with Jet's number and its text.
platform::AppError engineError(qint32 number, const QString& text);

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

// What the user reads of an engine failure: the number and the Italian text Access gives it,
// or ours in the same style; the engine's English detail where only it can say what went wrong.
platform::AppError engineError(const jet::Status& status);
// What the user reads of a change the engine wrote with a warning; empty without one.
QString engineWarning(const jet::Status& status);

} // namespace db
