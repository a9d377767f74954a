#pragma once
// The folder layout of the user's files (options, controls, memory cards,
// logs, mods, caches, photos), the migration of files that older versions
// kept beside the program, and the three folders published to the rest of
// the process.
//
//   desarrollo  a bare guest ELF is booted: files stay beside the program
//   portable    "portable.txt" beside the program: subfolders of its folder
//   instalado   per-user folders on the XDG base directories (see README)

#include <ctime>
#include <filesystem>
#include <istream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velk {

enum class PathMode : int32_t { desarrollo = 0, portable = 1, instalado = 2 };

struct PathLayout {
  PathMode mode = PathMode::desarrollo;
  std::filesystem::path config;
  std::filesystem::path partidas;   // parent of mc0 and mc1; empty in desarrollo
  std::filesystem::path registros;
  std::filesystem::path mods;       // empty in desarrollo
  std::filesystem::path cache;
  std::filesystem::path capturas;
};

// The per-user base folders of the installed layout; an empty member means
// the system could not name it.
struct UserFolders {
  std::filesystem::path config;    // $XDG_CONFIG_HOME, else ~/.config
  std::filesystem::path data;      // $XDG_DATA_HOME, else ~/.local/share
  std::filesystem::path state;     // $XDG_STATE_HOME, else ~/.local/state
  std::filesystem::path cache;     // $XDG_CACHE_HOME, else ~/.cache
  std::filesystem::path pictures;  // XDG_PICTURES_DIR of user-dirs.dirs, else ~/Pictures
  bool complete() const;
};

enum class MigrationKind : int32_t { memoryCards = 0, controls = 1, logFile = 2 };

struct MigrationStep {
  MigrationKind kind;
  bool copyOnly;  // installed mode: never rename, the old files stay
  std::filesystem::path from;
  std::filesystem::path to;
};

// --- path_layout.cpp -----------------------------------------------------------
PathMode detectPathMode(bool development, const std::filesystem::path& baseFolder);
PathLayout buildPathLayout(PathMode mode, const std::filesystem::path& baseFolder, const UserFolders& user);
std::string logPathLayout(const PathLayout& layout);
void ensureLayoutFolders(const PathLayout& layout);

// --- user_folders.cpp ----------------------------------------------------------
UserFolders userFolders();
// The folder a user-dirs.dirs text names for XDG_<NAME>_DIR, or empty.
std::filesystem::path parseUserDirsEntry(std::istream& text, const std::string& xdgName,
                                         const std::filesystem::path& home);
// A folder of user-dirs.dirs ("DOCUMENTS", "PICTURES", "DOWNLOAD", "DESKTOP"),
// else $HOME/<fallback>; empty without a home folder.
std::filesystem::path knownFolderPath(const std::string& xdgName, const std::string& fallback);
std::filesystem::path documentsFolder();
// The user's data folder ($XDG_DATA_HOME): where an imported "datos" may live.
std::filesystem::path localAppDataFolder();

// --- migration.cpp --------------------------------------------------------------
std::vector<MigrationStep> planMigration(const std::filesystem::path& baseFolder, const std::string& logStem,
                                         const PathLayout& layout);
std::vector<std::string> migrateOldFiles(const std::vector<MigrationStep>& steps);
bool moveOrCopyPath(const std::filesystem::path& from, const std::filesystem::path& to, bool allowRename,
                    std::error_code& error);

// --- published_folders.cpp -------------------------------------------------------
void setConfigFolder(const std::filesystem::path& folder);
void setCacheFolder(const std::filesystem::path& folder);
void setCapturesFolder(const std::filesystem::path& folder);
std::filesystem::path configFolder();
std::filesystem::path cacheFolder();
std::filesystem::path capturesFolder();
std::string photoFileName(const std::tm& time, int index);
std::filesystem::path uniqueFileName(const std::filesystem::path& folder, const std::tm& time,
                                     const std::function<bool(const std::filesystem::path&)>& taken);
// A capture file named by a request (photo, RAM dump) confined to the
// captures folder: a plain file name only, never a path, "..", or absolute
// name; nothing when the name is refused or no captures folder is published.
std::optional<std::filesystem::path> captureFilePath(const std::string& requestedName);

}  // namespace velk
