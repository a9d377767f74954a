#pragma once
// A temporary folder per test, removed with its contents afterwards, a
// fake environment for the lookups, and the real one cleared of options.

#include <options/options.h>

#include "../support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace velk::test {

class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("vexra-options-") { EXPECT_FALSE(path().empty()); }
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// applyOptionsFile exports the options into the real environment: a case
// that runs it, or sets an option's variable, leaves none behind for the
// cases after it in the same process.
inline void clearExportedOptions() {
  for (const OptionSpec& spec : optionTable()) unsetenv(spec.variable.c_str());
  unsetenv("VELK_PANTALLA_COMPLETA");
}

inline EnvLookup fakeEnvironment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace velk::test
