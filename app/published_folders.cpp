/*
 * Holds the three folders that start-up publishes for the rest of the process, and builds capture
 * file names. Setters and getters share one mutex, so a reader on another thread gets a whole
 * path, old or new. Until its setter has run, a folder is the empty path.
 */
#include "path_layout.h"

#include <cstdio>
#include <mutex>

namespace fs = std::filesystem;

namespace velk {
namespace {

// Written once during start-up, read later by the GPU loader, photo writers
// and network threads; the getters hand out copies.
std::mutex publishedFoldersMutex;
fs::path publishedConfig;
fs::path publishedCache;
fs::path publishedCaptures;

void setFolder(fs::path& target, const fs::path& folder) {
  std::lock_guard lock(publishedFoldersMutex);
  if (&target != &folder) target = folder;
}
fs::path getFolder(const fs::path& source) {
  std::lock_guard lock(publishedFoldersMutex);
  // The returned copy is made before the lock is released, so a later setter cannot change it
  // under the caller.
  return source;
}

}  // namespace

void setConfigFolder(const fs::path& folder) { setFolder(publishedConfig, folder); }
void setCacheFolder(const fs::path& folder) { setFolder(publishedCache, folder); }
void setCapturesFolder(const fs::path& folder) { setFolder(publishedCaptures, folder); }
fs::path configFolder() { return getFolder(publishedConfig); }
fs::path cacheFolder() { return getFolder(publishedCache); }
fs::path capturesFolder() { return getFolder(publishedCaptures); }

std::string photoFileName(const std::tm& time, int index) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Vexra_%04d-%02d-%02d_%02d-%02d-%02d", time.tm_year + 1900, time.tm_mon + 1,
                time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  std::string name = buffer;
  // Index 1 gives the plain name; index 2 ends in "_2.png".
  if (index > 1) name += "_" + std::to_string(index);
  return name + ".png";
}

fs::path uniqueFileName(const fs::path& folder, const std::tm& time,
                        const std::function<bool(const fs::path&)>& taken) {
  for (int index = 1;; ++index) {
    fs::path candidate = folder / photoFileName(time, index);
    // The bound keeps the loop finite when `taken` accepts no name; the name with index 1000 is
    // returned without asking.
    if (index >= 1000 || !taken(candidate)) return candidate;
  }
}

std::optional<fs::path> captureFilePath(const std::string& requestedName) {
  const fs::path folder = capturesFolder();
  if (folder.empty() || requestedName.empty() || requestedName == "." || requestedName == "..") return std::nullopt;
  // The length 4 is needed because the set holds a NUL: without it the string would end there and
  // the colon would not be refused.
  if (requestedName.find_first_of(std::string("/\\\0:", 4)) != std::string::npos) return std::nullopt;
  return folder / requestedName;
}

}  // namespace velk
