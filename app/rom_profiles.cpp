/*
 * Keeps a process-wide list of ROM profiles and fills a RomFileTable from the one that fits a
 * loaded program best. Names pass through normalizeRomPath both when a profile's files are stored
 * and when a file is looked up, so case and slash style do not matter. The mutex guards only the
 * list; a RomFileTable has no lock of its own.
 */
#include "rom_profiles.h"

#include <mutex>

namespace velk {
namespace {

constexpr std::string_view kDefaultRomver = "0200AC20040614";

std::mutex registryMutex;  // guards `registry`
std::vector<RomProfile> registry;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The number of conditions a profile tests, or -1 when one fails.
int score(const RomProfile& profile, const RomProfileQuery& query) {
  int points = 0;
  if (!profile.elfName.empty()) {
    if (!equalsIgnoringCase(profile.elfName, query.name)) return -1;
    ++points;
  }
  if (profile.entryPoint != 0) {
    if (profile.entryPoint != query.entryPoint) return -1;
    ++points;
  }
  if (profile.crc32 != 0) {
    if (profile.crc32 != query.crc32) return -1;
    ++points;
  }
  return points;
}

}  // namespace

std::string normalizeRomPath(std::string_view path) {
  // The prefix goes before the leading slashes, so "rom0:\DIR\File" becomes "dir/file".
  if (path.size() > 4 && equalsIgnoringCase(path.substr(0, 5), "rom0:")) path.remove_prefix(5);
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  std::string name(path);
  for (char& c : name) c = c == '\\' ? '/' : lower(c);
  return name;
}

RomFileTable::RomFileTable() {
  files.max_load_factor(1.0f);
  addDefaultRomver();
}

void RomFileTable::addDefaultRomver() { files["romver"].assign(kDefaultRomver.begin(), kDefaultRomver.end()); }

bool RomFileTable::readFile(std::string_view name, std::vector<uint8_t>& out) const {
  const auto it = files.find(normalizeRomPath(name));
  if (it == files.end()) {
    out.clear();
    return false;
  }
  out = it->second;
  return true;
}

bool RomFileTable::fileSize(std::string_view name, uint64_t& size) const {
  const auto it = files.find(normalizeRomPath(name));
  size = it == files.end() ? 0 : it->second.size();
  // Size 0 alone does not mean a miss, since a stored file may be empty; the return value tells
  // the two apart.
  return it != files.end();
}

void registerRomProfile(RomProfile profile) {
  std::lock_guard lock(registryMutex);
  registry.push_back(std::move(profile));
}

void clearRomProfiles() {
  std::lock_guard lock(registryMutex);
  registry.clear();
}

bool findRomProfile(RomFileTable& table, const RomProfileQuery& query, std::string* error) {
  // Clearing first means that nothing from an earlier match stays behind, whichever return is
  // taken below.
  table.files.clear();
  table.profileName.clear();
  table.profileScope.clear();
  table.addDefaultRomver();
  std::vector<RomProfile> profiles;
  {
    std::lock_guard lock(registryMutex);
    // The copy lets scoring run without the lock. best and tie point into it, so a profile
    // registered meanwhile cannot invalidate them.
    profiles = registry;
  }
  const RomProfile* best = nullptr;
  const RomProfile* tie = nullptr;
  // Starts below zero so that a profile without conditions, which scores 0, can still be chosen
  // when nothing better fits.
  int bestScore = -1;
  for (const RomProfile& profile : profiles) {
    const int points = score(profile, query);
    if (points < 0) continue;
    if (points > bestScore) {
      best = &profile;
      bestScore = points;
      // A higher score voids an earlier tie: scores 1, 1, 2 pick the third profile, while 2, 1, 2
      // are ambiguous.
      tie = nullptr;
    } else if (points == bestScore) {
      tie = &profile;
    }
  }
  if (!best) return true;
  if (tie) {
    if (error)
      *error = "ambiguous ROM profiles '" + best->scope + ":" + best->name + "' and '" + tie->scope + ":" +
               tie->name + "'";
    return false;
  }
  for (const auto& [name, bytes] : best->files) table.files[normalizeRomPath(name)] = bytes;
  table.profileName = best->name;
  table.profileScope = best->scope;
  return true;
}

}  // namespace velk
