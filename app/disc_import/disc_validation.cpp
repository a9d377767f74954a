// Inspection of a disc offered by the player: the entry that tells a folder
// from an image, the walk of an extracted disc folder, the judgement of its
// SYSTEM.CNF against the release, and the final sort and fingerprint.
#include "disc_import.h"

#include "boot_target.h"
#include "release_identity.h"
#include "storage/disc_names.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace velk::disc {

DiscInfo inspectDisc(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::is_directory(status)) return inspectDiscFolder(path);
  if (equalsNoCase(path.filename().string(), "SYSTEM.CNF")) return inspectDiscFolder(path.parent_path());
  // A pipe, a socket or a terminal would hold the reader forever; a block
  // device (the drive itself) is read as an image.
  if (fs::is_fifo(status) || fs::is_socket(status) || fs::is_character_file(status)) {
    DiscInfo info;
    info.source = path;
    return info;
  }
  return inspectDiscImage(path);
}

DiscInfo inspectDiscFolder(const fs::path& folder) {
  DiscInfo info;
  info.status = DiscCheckStatus::cannotOpen;
  info.kind = DiscSourceKind::folder;
  info.source = folder;

  std::optional<fs::path> cnf;
  try {
    cnf = scanDirectory(folder, "SYSTEM.CNF");
  } catch (const fs::filesystem_error&) {
    return info;  // the listing broke off: the folder cannot be listed
  }
  if (!cnf) {
    std::error_code error;
    info.status = fs::is_directory(folder, error) ? DiscCheckStatus::notPs2Disc : DiscCheckStatus::cannotOpen;
    return info;
  }

  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  if (error) return info;
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) return info;
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    std::error_code entryError;
    // Memory-card folders beside an extracted disc hold saves, not the disc.
    if (it.depth() == 0 && entry.is_directory(entryError) && (equalsNoCase(name, "mc0") || equalsNoCase(name, "mc1"))) {
      it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(entryError)) continue;
    if (endsWithNoCase(name, ".log")) continue;
    if (it.depth() == 0 && equalsNoCase(name, kManifestName)) continue;
    const uintmax_t size = entry.file_size(entryError);
    if (entryError) continue;  // vanished or unreadable: left out, not a failure
    info.files.push_back({entry.path().lexically_relative(folder).generic_string(), 0, uint64_t(size)});
  }
  if (error) return info;

  std::vector<uint8_t> bytes;
  std::optional<std::string> text;
  if (readWholeFile(*cnf, bytes, kMaxSystemCnfBytes)) text = std::string(bytes.begin(), bytes.end());
  parseSystemCnf(info, text);
  if (info.status == DiscCheckStatus::ok) {
    const bool present = std::any_of(info.files.begin(), info.files.end(),
                                     [&](const DiscFile& file) { return equalsNoCase(file.name, info.bootFile); });
    if (!present) info.status = DiscCheckStatus::incomplete;
  }
  finalizeDiscInfo(info);
  return info;
}

void parseSystemCnf(DiscInfo& info, const std::optional<std::string>& text) {
  const auto boot2 = text ? parseSystemCnfLine(std::string_view(*text)) : std::nullopt;
  if (!boot2) {
    info.status = DiscCheckStatus::notPs2Disc;
    return;
  }
  info.bootFile = deviceBaseName(*boot2);
  info.videoMode = systemCnfValue(*text, "VMODE");
  if (!equalsNoCase(info.bootFile, kReleaseBootName)) {
    info.status = DiscCheckStatus::otherGame;
  } else if (!info.videoMode.empty() && !equalsNoCase(info.videoMode, kReleaseVideoMode)) {
    info.status = DiscCheckStatus::notPal;
  } else {
    info.status = DiscCheckStatus::ok;
  }
}

void finalizeDiscInfo(DiscInfo& info) {
  std::sort(info.files.begin(), info.files.end(),
            [](const DiscFile& a, const DiscFile& b) { return a.name < b.name; });
  info.totalBytes = 0;
  for (const DiscFile& file : info.files) info.totalBytes += file.size;
  info.fingerprint = computeDiscFingerprint(info.volume, info.files);
}

}  // namespace velk::disc
