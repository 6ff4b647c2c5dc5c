/*
 * Builds the program's run context: the core one plus a database session opener.
 */
#include "db/run_context.h"

#include "db/connection.h"
#include "db/program_connection.h"

namespace db {

RunContext programRunContext()
{
    RunContext context;
    static_cast<core::RunContext&>(context) = core::programRunContext();
    // Captures a copy of the path at build time.
    context.openSession = [path = context.config.PathDatabase](OpenMode mode) {
        return openDatabase(path, DbPassword(), mode);
    };
    return context;
}

} // namespace db
