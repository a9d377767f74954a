/*
 * Builds the record of host folders in steps: a configure function copies the current record,
 * changes the fields it knows and hands the copy to applyHostPathSet. That one makes the paths
 * absolute, fills the empty folders, stores the record and mounts the disc. Environment values are
 * read after the arguments, so they win. The store takes no lock, so configuring must be over
 * before other threads read the record.
 */
#include "host_paths.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace velk {
namespace {

const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] ? value : nullptr;
}

// Written only by the configure operations on the main thread during start-up.
HostPathSet& mutableHostPathSet() {
  static HostPathSet set;
  return set;
}

}  // namespace

HostPathSet::HostPathSet() {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  hostRoot = error ? fs::path(".") : current.lexically_normal();
  host0Root = cdRoot = hostRoot;
  memoryCardFolder = hostRoot / "mc0";
}

const HostPathSet& hostPathSet() { return mutableHostPathSet(); }

fs::path normalizeHostPath(const fs::path& path) {
  // Empty means "not set" to the fallbacks in applyHostPathSet, so it must not turn into a real
  // path here.
  if (path.empty()) return path;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

void configureHostPaths(const fs::path& isoPath, uint64_t isoOffset, const fs::path& hostRoot,
                        const std::string& elfName, const fs::path& memoryCardBase, const fs::path& modsFolder) {
  HostPathSet set = hostPathSet();
  set.hostRoot = normalizeHostPath(hostRoot);
  set.elfPath = set.hostRoot / elfName;
  set.host0Root = set.cdRoot = set.hostRoot;
  set.memoryCardFolder = (memoryCardBase.empty() ? set.hostRoot : memoryCardBase) / "mc0";
  if (const char* cards = nonEmptyEnv("VELK_TARJETAS")) set.memoryCardFolder = fs::path(cards) / "mc0";
  set.isoPath = isoPath;
  set.isoOffset = isoOffset;
  if (!modsFolder.empty()) set.modsFolder = modsFolder;
  if (const char* mods = nonEmptyEnv("VELK_MODS")) set.modsFolder = mods;
  applyHostPathSet(std::move(set));
}

void configureHostPathsWithIso(const std::string& elfPath, const fs::path& memoryCardBase,
                               const fs::path& modsFolder) {
  HostPathSet set = hostPathSet();
  set.elfPath = normalizeHostPath(fs::path(elfPath));
  // The path is already absolute here, so a bare "boot.elf" started in /g gives /g as the root.
  // With an empty ELF path the earlier root stays.
  if (!set.elfPath.empty()) set.hostRoot = set.elfPath.parent_path();
  if (!set.hostRoot.empty()) {
    set.host0Root = set.cdRoot = set.hostRoot;
    set.memoryCardFolder = set.hostRoot / "mc0";
  }
  if (!memoryCardBase.empty()) set.memoryCardFolder = memoryCardBase / "mc0";
  if (const char* cards = nonEmptyEnv("VELK_TARJETAS")) set.memoryCardFolder = fs::path(cards) / "mc0";
  if (const char* iso = nonEmptyEnv("VELK_ISO")) {
    set.isoPath = iso;
    // An offset kept from an earlier configuration would belong to another image.
    set.isoOffset = 0;
  }
  if (!modsFolder.empty()) set.modsFolder = modsFolder;
  if (const char* mods = nonEmptyEnv("VELK_MODS")) set.modsFolder = mods;
  applyHostPathSet(std::move(set));
}

void applyHostPathSet(HostPathSet set) {
  for (fs::path* path : {&set.elfPath, &set.hostRoot, &set.host0Root, &set.cdRoot, &set.memoryCardFolder,
                         &set.isoPath, &set.modsFolder})
    *path = normalizeHostPath(*path);
  // The host root comes first because the three fallbacks below build on it: with only
  // /g/d/boot.elf set, the cards land in /g/d/mc0.
  if (set.hostRoot.empty() && !set.elfPath.empty()) set.hostRoot = set.elfPath.parent_path();
  if (set.host0Root.empty()) set.host0Root = set.hostRoot;
  if (set.cdRoot.empty()) set.cdRoot = set.hostRoot;
  if (set.memoryCardFolder.empty()) set.memoryCardFolder = set.hostRoot / "mc0";
  mutableHostPathSet() = set;
  mountHostDisc(set);
}

}  // namespace velk
