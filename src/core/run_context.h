#pragma once
// What a run uses, handed to it instead of reached as globals: who it talks to, what a failed
// step leads to, the configuration as it stood when the run was made, the file-system service,
// the path mappings and the FTP settings. A window passes the program's own; a batch command or
// a test builds its own, no window needed.
#include "core/config.h"
#include "core/failure_policy.h"
#include "core/file_system.h"
#include "core/path_map.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform {
class Interaction;
}

namespace core {

struct RunContext {
    platform::Interaction* ui = nullptr;
    // What a failed step leads to (Retry, Ignore, Abort) and who answers the run's questions.
    std::shared_ptr<FailurePolicy> policy;
    CfgParamsRecord config;
    // The file-system service the run tests, copies, moves and deletes files with.
    std::shared_ptr<FileSystem> fs;
    // Unattended: what the window says row by row is said once per archive (a step that fails
    // is skipped by the batch's policy).
    bool batch = false;
    // Windows prefixes of the catalogue's folders and the local folders that reach them.
    std::optional<PathMappings> pathMap;
    // TLS for every FTP server, and the site's CA file (the per-user FTP settings).
    bool tlsRequired = false;
    QString caFile;

    // The policy and the service; a context made without them is a fault of whoever made it.
    FailurePolicy& failures() const;
    FileSystem& files() const;
    PathMappings pathMappings() const { return pathMap.value_or(PathMappings{}); }
};

// The program's own, read now: the installed interaction with the error report on it,
// CfgParams(), a file-system service, the mappings and FTP settings kept in the settings store.
RunContext programRunContext();

} // namespace core
