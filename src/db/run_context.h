#pragma once
// What a run of the catalogue uses: everything a run is given (core::RunContext) and how it
// opens its own session DbSess. A window passes the program's own; a batch command or a test
// builds its own, no window needed.
#include "core/run_context.h"
#include "db/connection.h"

#include <functional>
#include <memory>

namespace db {

class Connection;

struct RunContext : core::RunContext {
    // Opens DbSess on config.PathDatabase: shared read-write, or for queries only where the run
    // only reads (a read-only file or share is then no obstacle).
    std::function<std::unique_ptr<Connection>(OpenMode mode)> openSession;
};

// The program's own: core::programRunContext() and openDbSess() on its configuration.
RunContext programRunContext();

} // namespace db
