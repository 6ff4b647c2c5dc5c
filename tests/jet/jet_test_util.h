#pragma once
// Helpers for the engine tests: fixture copies for byte surgery and a full read of a file.
#include <jet/database.h>

#include <cstdint>
#include <string>
#include <vector>

namespace jettest {

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A fresh folder under the test's throwaway HOME.
std::string scratchDir();
// Writes bytes to a new file in the scratch folder and returns its path.
std::string scratchFile(const std::string& name, const std::vector<std::uint8_t>& bytes);

// Opens the file and reads every table of the catalog (system ones too) to the last row;
// the first error, or ok. *rows counts the rows read.
jet::Status readEverything(const std::string& path, const std::string& password = {}, std::size_t* rows = nullptr);

// Page bytes helpers on raw file images (unencoded fixtures).
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at);
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at);
void putLe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v);
void putLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v);

// Encodes a plain file image with RC4 page encoding under the given key (header updated).
std::vector<std::uint8_t> encodeImage(std::vector<std::uint8_t> image, std::uint32_t key);

// Runs a command through the shell; returns its exit status and fills stdout/stderr.
int runCommand(const std::string& command, std::string* out, std::string* err);

} // namespace jettest
