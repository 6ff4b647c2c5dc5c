#pragma once
// Where the tests find the Access fixtures and the built executables.
#include <string>

namespace testsupport {

// Full path of a fixture file, or empty when the fixtures folder is absent (a fresh clone).
std::string fixturePath(const std::string& name);

// Skips the current test with a clear reason when the fixture is not there.
#define KORVALIS_REQUIRE_FIXTURE(var, name)                                                                            \
    const std::string var = ::testsupport::fixturePath(name);                                                          \
    if (var.empty())                                                                                                   \
        GTEST_SKIP() << "fixture " << (name) << " not found in " KORVALIS_FIXTURES_DIR                                 \
                     << " (the shared fixtures folder is not part of the repository)";

// Path of an executable built at the top of the build folder (put_KORVALIS, jetdb, coreftp, ...).
std::string builtExecutable(const std::string& name);

} // namespace testsupport
