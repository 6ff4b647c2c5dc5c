#include "command.h"

#include <algorithm>

namespace cli {

namespace {

// Built on first use, so registrations from any file's static initialisation find it ready.
std::vector<Command>& registry()
{
    static std::vector<Command> all;
    return all;
}

} // namespace

CommandRegistration::CommandRegistration(const Command& command) { registry().push_back(command); }

std::vector<Command> commands()
{
    std::vector<Command> sorted = registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return QLatin1String(a.name) < QLatin1String(b.name); });
    return sorted;
}

const Command* findCommand(const QString& name)
{
    for (const Command& c : registry()) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

} // namespace cli
