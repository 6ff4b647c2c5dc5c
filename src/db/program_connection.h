#pragma once
// The program-wide connection `DbConn` as the shell holds it: a shell::DbConnection whose open
// goes through db::openDatabase (the installed engine) and that hands the list fillers and the
// windows the db::Connection behind it. A run's `DbSess` is opened with openDbSess().
#include "db/connection.h"
#include "shell/db_connection.h"

#include <memory>

namespace db {

class ProgramConnection final : public shell::DbConnection {
public:
    // Errors of the open come out as the OLE DB provider numbers the shell reports.
    void open(const QString& path, const QString& password) override;
    bool isOpen() const override;
    void close() override;
    Connection* connection() const { return conn_.get(); }

private:
    std::unique_ptr<Connection> conn_;
};

// Makes OpenBase create ProgramConnection objects (called once at start-up, and by tests).
void installDbConnFactory();

// The connection behind the shell's DbConn: null when DbConn does not exist; when it exists but
// is not open (a failed open), a connection whose every use fails with error 3704.
Connection* DbConn();

// Opens a run's own session on CfgParams().PathDatabase with DbPassword(): shared, read-write
// (the duplication run), or shared and read-only for a run that only reads (the export run), so
// a read-only file or share can still be exported.
std::unique_ptr<Connection> openDbSess(OpenMode mode = OpenMode::SharedReadWrite);

} // namespace db
