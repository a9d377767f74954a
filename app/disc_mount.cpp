/*
 * Mounts the game's disc for the process and works out which mod files replace files on it.
 * mountHostDisc opens the image, if a path is given, and then filters the mods folder against that
 * image or, without one, against the extracted folder. The result lives in one MountState behind a
 * mutex. The current... getters lock it and return shared pointers or a copy, so a reader can keep
 * using what it got while a later mount puts something else in place.
 */
#include "host_paths.h"

#include "storage/disc_names.h"

#include <iostream>
#include <mutex>

namespace fs = std::filesystem;

namespace velk {
namespace {

// The mutex is not recursive, so code that runs inside a mount must use the state passed to it and
// not call the current... getters.
struct MountState {
  std::mutex mutex;  // held for the whole of a mount
  std::shared_ptr<iop::IsoImage> image;
  fs::path isoPath;
  uint64_t isoOffset = 0;
  fs::path imageModsFolder;
  bool imageMounted = false;  // a mount has recorded its inputs
  std::shared_ptr<const iop::ModOverlay> overlay;
  std::vector<std::string> modsLog;
  fs::path overlayModsFolder;
  fs::path overlayCdRoot;
  const void* overlayImage = nullptr;  // identity only, never dereferenced
  bool overlayBuilt = false;
};

// The state is created on first use, which C++ makes thread-safe, so it does not depend on the
// order of static initialization.
MountState& mountState() {
  static MountState state;
  return state;
}

// This only chooses the wording of the log: a Lua chunk without a counterpart on the disc is left
// out of the overlay like any other such file.
bool isLuaChunk(const fs::path& relative) {
  const std::string extension = relative.extension().string();
  return extension == ".lua" || extension == ".LUA";
}

// Call with the mutex held. The inputs are recorded first, so an empty mods folder also counts as
// built, with a null overlay and an empty log.
void rebuildOverlay(MountState& state, const HostPathSet& set) {
  state.overlayModsFolder = set.modsFolder;
  state.overlayCdRoot = set.cdRoot;
  state.overlayImage = state.image.get();
  state.overlayBuilt = true;
  state.overlay.reset();
  state.modsLog.clear();
  iop::MountedFileMap files = buildMountedFileMap(set.modsFolder);
  if (files.empty()) return;
  size_t accepted = 0;
  for (auto it = files.begin(); it != files.end();) {
    const auto& [key, file] = *it;
    bool replaces = false;
    if (state.image) {
      const iop::IsoFileEntry entry = state.image->findFile(key);
      // A mod file can replace only a file: a directory of the same name on the disc does not
      // count.
      replaces = entry.found && !entry.isDirectory;
    } else {
      replaces = discFileExistsInFolder(set.cdRoot, key);
    }
    if (replaces) {
      ++accepted;
      state.modsLog.push_back("[mods] " + file.relativePath.string() + " -> " + file.hostPath.string() + " (" +
                              std::to_string(file.size) + " bytes)");
      ++it;
      continue;
    }
    if (isLuaChunk(file.relativePath))
      state.modsLog.push_back("[mods] " + file.relativePath.string() +
                              ": trozo de Lua (lo carga el gancho de lua_load, no es un archivo del disco)");
    else
      state.modsLog.push_back("[mods] " + file.relativePath.string() + " no existe en el disco: se ignora");
    // erase returns the next element, so the loop steps forward by itself only for accepted files.
    // `key` and `file` refer into the erased element and must not be used after this.
    it = files.erase(it);
  }
  state.modsLog.push_back("[mods] " + std::to_string(accepted) + " archivos sustituidos desde " +
                          set.modsFolder.string());
  // The overlay stays null when no file was accepted, though the log is still printed. With three
  // mod files of which two are accepted, it has four lines: one per file and the total.
  if (!files.empty()) state.overlay = std::make_shared<const iop::ModOverlay>(iop::ModOverlay{std::move(files)});
  for (const std::string& line : state.modsLog) std::cout << line << "\n";
}

}  // namespace

void mountHostDisc(const HostPathSet& set) {
  MountState& state = mountState();
  std::lock_guard lock(state.mutex);
  // The mods folder matters here only with an image, because its files are appended to that image
  // when it is opened.
  const bool remount = !state.imageMounted || state.isoPath != set.isoPath || state.isoOffset != set.isoOffset ||
                       (!set.isoPath.empty() && state.imageModsFolder != set.modsFolder);
  if (remount) {
    state.imageMounted = true;
    state.isoPath = set.isoPath;
    state.isoOffset = set.isoOffset;
    state.imageModsFolder = set.modsFolder;
    state.image.reset();
    if (!set.isoPath.empty()) {
      auto image = std::make_shared<iop::IsoImage>();
      // When the open fails, the image stays null and the overlay is checked against cdRoot. The
      // inputs are already recorded, so a later call with the same ones does not try again.
      if (image->open(set.isoPath, set.isoOffset)) {
        image->appendReplacementFiles(buildMountedFileMap(set.modsFolder));
        state.image = std::move(image);
      }
    }
  }
  if (!state.overlayBuilt || state.overlayModsFolder != set.modsFolder || state.overlayCdRoot != set.cdRoot ||
      state.overlayImage != state.image.get())
    rebuildOverlay(state, set);
}

std::shared_ptr<iop::IsoImage> currentIsoImage() {
  std::lock_guard lock(mountState().mutex);
  return mountState().image;
}

std::shared_ptr<const iop::ModOverlay> currentModOverlay() {
  std::lock_guard lock(mountState().mutex);
  return mountState().overlay;
}

std::vector<std::string> currentModsLog() {
  std::lock_guard lock(mountState().mutex);
  return mountState().modsLog;
}

// The storage unit's walk, shared with the IOP's virtual drive.
iop::MountedFileMap buildMountedFileMap(const fs::path& modsFolder) { return iop::buildMountedFileMap(modsFolder); }

// Walks the key one component at a time: "A/B.TXT" looks for "A" in the folder, then for "B.TXT"
// inside the match. Names on the host go through stripIsoVersion before they are compared, which
// is why each folder is listed and the path is not simply tested.
bool discFileExistsInFolder(const fs::path& folder, const std::string& key) {
  fs::path current = folder;
  size_t start = 0;
  while (true) {
    const size_t slash = key.find('/', start);
    const std::string component = key.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::error_code error;
    fs::directory_iterator it(current, error);
    if (error) return false;
    bool matched = false;
    for (const fs::directory_entry& entry : it) {
      if (stripIsoVersion(entry.path().filename().string()) == component) {
        current = entry.path();
        matched = true;
        break;
      }
    }
    if (!matched) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::error_code error;
  // symlink_status does not follow links, so a key that ends at a symbolic link or a directory
  // gives false.
  return fs::symlink_status(current, error).type() == fs::file_type::regular;
}

}  // namespace velk
