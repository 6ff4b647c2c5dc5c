#pragma once
// What a run uses, handed to it instead of reached as globals: who it talks to, the
// configuration as it stood when the run was made, and how it opens its own session DbSess.
// A window passes the program's own; a batch command or a test builds its own, no window needed.
#include "core/config.h"
#include "core/path_map.h"
#include "db/connection.h"

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class Interaction;
}

namespace db {

class Connection;

struct RunContext {
    platform::Interaction* ui = nullptr;
    CfgParamsRecord config;
    // Opens DbSess on config.PathDatabase: shared read-write, or for queries only where the run
    // only reads (a read-only file or share is then no obstacle).
    std::function<std::unique_ptr<Connection>(OpenMode mode)> openSession;
    // Unattended: what the window says row by row is said once per archive, and a step that
    // fails is skipped (the console answers the error report with Ignore).
    bool batch = false;
    // Windows prefixes of the catalogue's folders and the local folders that reach them; none:
    // the ones kept in the settings store, read when the run asks.
    std::optional<core::PathMappings> pathMap;
    core::PathMappings pathMappings() const { return pathMap ? *pathMap : core::storedPathMappings(); }
};

// The program's own: the installed interaction, CfgParams() and openDbSess().
RunContext programRunContext();

} // namespace db
