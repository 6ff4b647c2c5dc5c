/*
 * fixturePath gives a path only when it names an existing regular file, any error counting as
 * absent; builtExecutable just joins, without checking.
 */
#include "test_paths.h"

#include <filesystem>

namespace testsupport {

std::string fixturePath(const std::string& name)
{
    const std::filesystem::path path = std::filesystem::path(KORVALIS_FIXTURES_DIR) / name;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path.string() : std::string();
}

std::string builtExecutable(const std::string& name)
{
    return (std::filesystem::path(KORVALIS_BINARY_DIR) / name).string();
}

} // namespace testsupport
