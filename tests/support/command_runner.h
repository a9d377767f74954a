// Runs a shell command for a test and captures its exit status and output:
// the standard output and error together, or the standard output alone for
// a tool whose listing the test parses (its warnings stay on the terminal).
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace test_support {

struct CommandResult {
  int exitCode = -1;  // -1 also when the command did not start or was killed
  std::string output;
};

enum class CommandOutput { WithErrors, StandardOnly };

inline CommandResult runCommand(const std::string& command, CommandOutput what = CommandOutput::WithErrors) {
  CommandResult result;
  FILE* pipe = popen((what == CommandOutput::WithErrors ? command + " 2>&1" : command).c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single-quotes a path for the shell.
inline std::string shellQuote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace test_support
