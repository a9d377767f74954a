// Guest device paths to host paths, and the status of a guest path.

#include "storage/open_file_table.h"
#include "storage/disc_names.h"
#include "storage/storage_paths.h"

#include "core/neighbour_services.h"
#include "core/ps2_runtime.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace velk::storage {
namespace {

// Only `text` is folded, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

// Splits off the device and cleans up the rest without touching the host: "cdrom0:\DATA\X.BIN;1"
// becomes kind 2 with rest "DATA/X.BIN".
Ps2Path parsePs2Path(std::string_view guestPath) {
  struct Prefix {
    const char* text;
    int32_t kind;
    const char* device;
  };
  // Each text ends in its colon, so "host:" cannot match "host0:x" and the order of the table does
  // not matter.
  static constexpr Prefix kPrefixes[] = {{"host0:", 1, "host0"}, {"host:", 1, "host"}, {"cdrom0:", 2, "cdrom0"},
                                         {"cdrom:", 2, "cdrom"}, {"mc0:", 3, "mc0"},   {"rom0:", 4, "rom0"}};
  Ps2Path path;
  std::string_view rest = guestPath;
  bool classified = false;
  for (const Prefix& prefix : kPrefixes) {
    if (startsWithNoCase(guestPath, prefix.text)) {
      path.kind = prefix.kind;
      path.device = prefix.device;
      rest = guestPath.substr(std::string_view(prefix.text).size());
      classified = true;
      break;
    }
  }
  if (!classified) {
    // Must precede the colon test below, which would refuse "C:/x" as an unknown device. The whole
    // string is kept as the rest, backslashes included.
    if (guestPath.size() >= 3 && std::isalpha(static_cast<unsigned char>(guestPath[0])) && guestPath[1] == ':' &&
        (guestPath[2] == '/' || guestPath[2] == '\\')) {
      path.kind = 5;
      path.device = "native";
      path.rest = std::string(guestPath);
      return path;
    }
    if (guestPath.find(':') != std::string_view::npos) return path;  // another device: invalid
    // A name without any device belongs to the CD.
    path.kind = 2;
    path.device = "cdrom0";
  }
  std::string out(rest);
  std::replace(out.begin(), out.end(), '\\', '/');
  // For a rest that is empty or all slashes the search finds nothing, and the minimum turns that
  // into the full length: "///" becomes "".
  out.erase(0, std::min(out.find_first_not_of('/'), out.size()));
  // A version suffix is cut only when digits alone follow the last semicolon: "X.BIN;1" becomes
  // "X.BIN", while "X;" and "X;a" stay as they are.
  if (const size_t semicolon = out.rfind(';'); semicolon != std::string::npos && semicolon + 1 < out.size() &&
                                               std::all_of(out.begin() + static_cast<std::ptrdiff_t>(semicolon) + 1,
                                                           out.end(), [](unsigned char c) { return std::isdigit(c); }))
    out.erase(semicolon);
  path.rest = std::move(out);
  return path;
}

FileRoots fileRoots() {
  const StoragePaths paths = storagePaths();
  return {paths.hostRoot, paths.cdRoot, paths.memoryCardRoot};
}

OpenFileTable* openFileTableOf(PS2Runtime* runtime) { return runtime ? runtime->openFiles.get() : nullptr; }

}  // namespace velk::storage

using velk::storage::Ps2Path;

// hostPath is filled only on success and is empty after a false. A CD name goes to the mounted
// image first, which ends the translation, then to the mod overlay, then to the CD root.
bool OpenFileTable::translatePath(std::string_view guestPath, const FileRoots& roots, fs::path& hostPath) {
  hostPath.clear();
  if (guestPath.empty()) return false;  // names nothing (the CD root is "cdrom0:")
  const Ps2Path parsed = velk::storage::parsePs2Path(guestPath);
  // Leading separators were dropped by the parser: "\\DATA\\X.BIN;1" is a CD
  // name, as on the disc image and on the IOP's drive, and "host0://x" is
  // host0:x. Whatever the name, the root check below keeps it inside its root.
  // ROM files and image files have no host path; a native drive path would
  // reach any host file and is refused.
  if (parsed.kind == 0 || parsed.kind == 4 || parsed.kind == 5) return false;
  // A second device inside the rest ("host0:C:/x") is no path of this device.
  if (parsed.rest.find_first_of(std::string_view(":\0", 2)) != std::string::npos) return false;
  const fs::path* base = nullptr;
  if (parsed.kind == 2) {
    if (velk::storage::mountedIsoImage()) return false;
    if (const auto overlay = velk::storage::mountedModOverlay()) {
      const auto key = velk::splitDevicePath(parsed.rest);
      // A name that has no overlay key is refused at once and not tried under the CD root.
      if (!key) return false;
      const auto found = overlay->find(*key);
      if (found != overlay->end()) {
        hostPath = found->second.hostPath.lexically_normal();
        return true;
      }
    }
    base = &roots.cdRoot;
  } else {
    base = parsed.kind == 1 ? &roots.hostRoot : &roots.memoryCardRoot;
  }
  if (base->empty()) return false;
  // Normalising folds inner "..", so "A/../B" becomes "B". One that survives, as in "../x", leads
  // out of the root and is refused below.
  const fs::path relative = fs::path(parsed.rest).lexically_normal();
  // Joining an absolute path would discard the base.
  if (relative.is_absolute() || relative.has_root_name()) return false;
  for (const fs::path& element : relative)
    if (element == "..") return false;
  fs::path joined = (relative.empty() || relative == ".") ? *base : *base / relative;
  // CD names are matched against the host without regard to case; host and memory card names are
  // used as written.
  if (parsed.kind == 2 && !relative.empty() && relative != ".") {
    bool complete = false;  // a file about to be created keeps its missing names as written
    joined = velk::storage::resolveIgnoringCase(*base, relative, complete);
  }
  joined = joined.lexically_normal();
  // Tested on the finished path, after the case matching may have changed its spelling.
  if (!velk::storage::hostPathStaysUnder(*base, joined)) return false;
  hostPath = std::move(joined);
  return true;
}

// ROM files and image files are answered first because translatePath refuses both. For these the
// time fields of `out` are left as the caller set them.
bool OpenFileTable::stat(std::string_view guestPath, const FileRoots& roots, const velk::RomFileTable* romFiles,
                         GuestFileStat& out) {
  const Ps2Path parsed = velk::storage::parsePs2Path(guestPath);
  if (parsed.kind == 0) return false;
  if (parsed.kind == 4) {
    uint64_t size = 0;
    if (!romFiles || !romFileSize(*romFiles, parsed.rest, size)) return false;
    out.size = size;
    out.readOnly = true;
    out.isDirectory = false;
    return true;
  }
  if (parsed.kind == 2) {
    // With an image mounted its answer is final: neither the mod overlay nor the CD root is asked.
    if (const auto image = velk::storage::mountedIsoImage()) {
      const velk::iop::IsoFileEntry entry = image->findFile(parsed.rest);
      if (!entry.found) return false;
      out.isDirectory = entry.isDirectory;
      out.size = entry.isDirectory ? 0 : entry.size;
      out.readOnly = true;
      return true;
    }
  }
  fs::path host;
  return translatePath(guestPath, roots, host) && velk::storage::statHostPath(host, out);
}

// Follows links. For a directory the size in `out` is left untouched.
bool velk::storage::statHostPath(const fs::path& host, GuestFileStat& out) {
  struct ::stat info {};
  if (::stat(host.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) {
    out.isDirectory = true;
  } else {
    out.isDirectory = false;
    out.size = static_cast<uint64_t>(info.st_size);
  }
  // The modification time stands in for all three times.
  out.creationTime = out.accessTime = out.modificationTime = static_cast<int64_t>(info.st_mtime);
  // Looks at the owner's write bit alone, not at whether this process may write the file.
  out.readOnly = (info.st_mode & S_IWUSR) == 0;
  return true;
}
