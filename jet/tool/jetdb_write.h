#pragma once
// jetdb's writing commands, kept apart from the reading ones.
#include <string>
#include <vector>

namespace jet {
class Status;
}

namespace jetdb {

// Set when no option or variable gave a password, so that a refused file says how to give one.
extern bool noPasswordGiven;
// A failed status as jetdb prints it.
std::string statusText(const jet::Status& st);

extern const char kWriteHelp[];
bool isWriteCommand(const std::string& cmd);
// args[0] is the command; returns the exit status.
int runWriteCommand(const std::vector<std::string>& args, const std::string& password);

// `jetdb sql FILE "UPDATE ..."` or "DELETE ...": runs the statement, prints how many rows changed.
int runChangeStatement(const std::string& file, const std::string& text, const std::string& password);

} // namespace jetdb
