#pragma once
// The program-wide connection `DbConn` (list queries, open all day) and the opening of a run's
// own session `DbSess`, both on CfgParams().PathDatabase with DbPassword().
#include "db/connection.h"
#include "platform/app_error.h"

#include <QString>
#include <memory>

namespace db {

// The program-wide connection: null before OpenBase and after ClosBase; after a failed open it
// exists but is not open, and every use of it fails with error 3704.
Connection* DbConn();

// Replaces DbConn with a connection opened for queries on `path`. On failure DbConn is left
// existing but not open and the error is thrown with the numbers the program reports for its
// database provider (-2147217843 wrong password, -2147467259 any other open failure).
void openDbConn(const QString& path, const QString& password);
// How a failed open is told to the user: "{number} - {description}", secrets masked.
QString openFailureText(const platform::AppError& error);
// Whether a failed open was refused for the database password.
bool isWrongPassword(const platform::AppError& error);
// What to do about a failed open of the database file `path`, for the user: the database
// password is set from a terminal; a missing or unreadable file is named and corrected in the
// settings window.
QString openFailureAdvice(const platform::AppError& error, const QString& path);
// The failure and the advice, as OpenBase shows them.
QString openFailureMessage(const platform::AppError& error, const QString& path);
// The same in plain words, without the provider's number: the advice, and the cause when the
// advice does not already say it.
QString openFailurePlainText(const platform::AppError& error, const QString& path);
// Closes DbConn when open and releases it (DbConn is null afterwards).
void closeDbConn();

// Opens a run's own session on CfgParams().PathDatabase with DbPassword(): shared, read-write
// (the duplication run), or shared and read-only for a run that only reads (the export run), so
// a read-only file or share can still be exported.
std::unique_ptr<Connection> openDbSess(OpenMode mode = OpenMode::SharedReadWrite);

// Source text of the provider's errors ("generato da:").
QString providerSource();

} // namespace db

// Opens DbConn from CfgParams.PathDatabase and DbPassword; a failure is shown as
// "{number} - {description}" with the program title as caption, followed by what to do about it.
void OpenBase();
// Releases the file-system service, closes DbConn when open and releases it.
void ClosBase();
