#include "db/run_context.h"

#include "db/connection.h"
#include "db/program_connection.h"
#include "platform/interaction.h"

#include <stdexcept>

namespace db {

core::FailurePolicy& RunContext::failures() const
{
    if (!policy)
        throw std::logic_error("a run context without a failure policy");
    return *policy;
}

RunContext programRunContext()
{
    RunContext context;
    context.ui = &platform::interaction();
    context.policy = std::make_shared<core::AskTheUser>(*context.ui);
    context.config = CfgParams();
    context.openSession = [path = context.config.PathDatabase](OpenMode mode) {
        return openDatabase(path, DbPassword(), mode);
    };
    return context;
}

} // namespace db
