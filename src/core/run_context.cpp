#include "core/run_context.h"

#include "core/ftp_security.h"
#include "core/path_settings.h"
#include "platform/interaction.h"

#include <stdexcept>

namespace core {

FailurePolicy& RunContext::failures() const
{
    if (!policy)
        throw std::logic_error("a run context without a failure policy");
    return *policy;
}

FileSystem& RunContext::files() const
{
    if (!fs)
        throw std::logic_error("a run context without a file-system service");
    return *fs;
}

RunContext programRunContext()
{
    RunContext context;
    context.ui = &platform::interaction();
    context.policy = std::make_shared<AskTheUser>(*context.ui);
    context.config = CfgParams();
    // The service keeps no state: the run's own, so no release of the shared one can pull it away.
    context.fs = std::make_shared<FileSystem>();
    context.pathMap = storedPathMappings();
    context.tlsRequired = tlsRequiredSetting();
    context.caFile = caFileSetting();
    return context;
}

} // namespace core
