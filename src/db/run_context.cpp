#include "db/run_context.h"

#include "db/connection.h"
#include "db/program_connection.h"
#include "platform/interaction.h"

namespace db {

RunContext programRunContext()
{
    RunContext context;
    context.ui = &platform::interaction();
    context.config = CfgParams();
    context.openSession = [path = context.config.PathDatabase](OpenMode mode) {
        return openDatabase(path, DbPassword(), mode);
    };
    return context;
}

} // namespace db
