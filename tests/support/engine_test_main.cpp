// Test entry point of the engine's tests, which need neither Qt nor a display: a throwaway HOME
// (and config/data/cache folders) so no test reads or writes the user's files, then the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "korvalis-test-home-XXXXXX").string();
    if (ec || !::mkdtemp(pattern.data()))
        return 2;
    const std::string home = pattern;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);

    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home, ec);
    return result;
}
