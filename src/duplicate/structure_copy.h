#pragma once
// A new, empty document table with the fields and the non-foreign indexes of another: the
// table with its fields first, then each index on the stored table, one at a time. Every step
// is one unit of the error report (Retry repeats it, Ignore goes on with the next one).
#include <QString>

namespace db {
class Connection;
}
namespace core {
class FailurePolicy;
}

namespace duplicate {

// Copies the structure of `source` into a new table `newName` on `session` (a read-write
// connection). Failures go to `policy` under module "frmCopy" and routine "CreaCopy"; returns false when a field, the
// table or an index was not made.
bool CopiStru(core::FailurePolicy& policy, db::Connection& session, const QString& source, const QString& newName);

} // namespace duplicate
