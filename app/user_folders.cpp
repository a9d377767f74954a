#include "path_layout.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace velk {
namespace {

fs::path homeFolder() {
  const char* home = std::getenv("HOME");
  return home && home[0] ? fs::path(home) : fs::path();
}

// An XDG base directory: the variable when it holds an absolute path (the
// XDG rule: relative values are ignored), else $HOME joined with the default.
fs::path xdgBase(const char* variable, const char* homeDefault) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return fs::path(value);
  const fs::path home = homeFolder();
  return home.empty() ? fs::path() : home / homeDefault;
}

// The user-dirs.dirs of the configuration folder.
fs::path userDirsEntry(const std::string& xdgName) {
  const fs::path configHome = xdgBase("XDG_CONFIG_HOME", ".config");
  if (configHome.empty()) return {};
  std::ifstream in(configHome / "user-dirs.dirs");
  return parseUserDirsEntry(in, xdgName, homeFolder());
}

}  // namespace

// One line of user-dirs.dirs: XDG_<NAME>_DIR="$HOME/Documents". Only an
// absolute folder counts ($HOME replaced when the home folder is known).
fs::path parseUserDirsEntry(std::istream& text, const std::string& xdgName, const fs::path& home) {
  const std::string key = "XDG_" + xdgName + "_DIR=";
  std::string line;
  while (std::getline(text, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) return {};
      value = home.string() + value.substr(5);
    }
    if (!value.empty() && value.front() == '/') return fs::path(value).lexically_normal();
  }
  return {};
}

fs::path knownFolderPath(const std::string& xdgName, const std::string& fallback) {
  const fs::path entry = userDirsEntry(xdgName);
  if (!entry.empty()) return entry;
  const fs::path home = homeFolder();
  return home.empty() ? fs::path() : home / fallback;
}

fs::path documentsFolder() { return knownFolderPath("DOCUMENTS", "Documents"); }

fs::path localAppDataFolder() { return xdgBase("XDG_DATA_HOME", ".local/share"); }

UserFolders userFolders() {
  UserFolders folders;
  folders.config = xdgBase("XDG_CONFIG_HOME", ".config");
  folders.data = xdgBase("XDG_DATA_HOME", ".local/share");
  folders.state = xdgBase("XDG_STATE_HOME", ".local/state");
  folders.cache = xdgBase("XDG_CACHE_HOME", ".cache");
  folders.pictures = knownFolderPath("PICTURES", "Pictures");
  return folders;
}

}  // namespace velk
