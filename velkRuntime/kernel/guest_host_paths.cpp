// Guest device paths to host files for the kernel's ELF loading: "host0:"
// and "cdrom0:" paths under their folders, "mc0:" under the memory-card
// folder, and "cdrom0:" through the mounted disc image when the boot helper
// has mounted one. A resolved path never leaves its folder: ".." that climbs
// out of it and native drive paths are refused. Disc names resolve under the
// disc folder without regard to letter case, by the guest file table's own
// rule: a disc imported into a folder keeps the image's upper-case names,
// while a game may ask for "cdrom0:\data\part.elf;1", which the image finds.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "ee_kernel.h"
#include "storage/storage_paths.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_lock;  // guards g_folders and g_discReader
GuestHostFolders g_folders;
GuestDiscFileReader g_discReader;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

fs::path currentFolder() {
  std::error_code error;
  fs::path current = fs::current_path(error);
  return error ? fs::path(".") : current.lexically_normal();
}

// True when `path` is `root` or lies below it (both lexically normal, the
// root without a trailing separator).
bool staysInside(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  if (root != ".") {
    for (auto r = root.begin(); r != root.end(); ++r, ++p)
      if (p == path.end() || *r != *p) return false;
  } else if (path.is_absolute()) {
    return false;
  }
  for (; p != path.end(); ++p)
    if (*p == "..") return false;
  return true;
}

fs::path folderRoot(const std::string& folder) {
  fs::path root = fs::path(folder).lexically_normal();
  if (!root.has_filename() && root.has_parent_path() && root != root.root_path()) root = root.parent_path();
  return root;
}

// The folder joined with a disc name, each element as it is there or else
// the entry whose name differs only in ASCII letter case; elements that match
// nothing stay as written.
std::string joinDiscPath(const std::string& folder, std::string_view rest) {
  const std::string joined = joinHostPath(folder, rest);
  if (joined.empty()) return joined;
  const fs::path root = folderRoot(folder);
  const fs::path relative = fs::path(joined).lexically_relative(root);
  if (relative.empty() || relative == ".") return joined;
  bool complete = false;
  return velk::storage::resolveIgnoringCase(root, relative, complete).lexically_normal().string();
}

}  // namespace

void setGuestHostFolders(GuestHostFolders folders) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_folders = std::move(folders);
}

void setGuestDiscFileReader(GuestDiscFileReader reader) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_discReader = std::move(reader);
}

GuestDiscFileReader guestDiscFileReader() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_discReader;
}

std::string normalizeGuestRelativePath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (const size_t semicolon = out.rfind(';'); semicolon != std::string::npos) {
    const bool digitsOnly = std::all_of(out.begin() + static_cast<std::ptrdiff_t>(semicolon) + 1, out.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
    if (digitsOnly) out.erase(semicolon);
  }
  const size_t first = out.find_first_not_of('/');
  return first == std::string::npos ? std::string() : out.substr(first);
}

GuestDevicePath splitGuestDevicePath(std::string_view path) {
  const size_t colon = path.find(':');
  if (colon == std::string_view::npos) return {GuestDevice::Disc, std::string(path)};
  const std::string device = lower(path.substr(0, colon));
  const std::string rest(path.substr(colon + 1));
  if (device == "host0" || device == "host") return {GuestDevice::Host, rest};
  if (device == "cdrom0" || device == "cdrom") return {GuestDevice::Disc, rest};
  if (device == "mc0") return {GuestDevice::MemoryCard, rest};
  if (device == "rom0") return {GuestDevice::Rom, rest};
  if (device.size() == 1 && std::isalpha(static_cast<unsigned char>(device[0]))) return {GuestDevice::Drive, rest};
  return {GuestDevice::Invalid, rest};
}

std::string joinHostPath(const std::string& folder, std::string_view rest) {
  const fs::path root = folderRoot(folder);
  fs::path joined = root;
  const std::string relative = normalizeGuestRelativePath(rest);
  if (!relative.empty()) joined /= fs::path(relative);
  joined = joined.lexically_normal();
  if (!staysInside(root, joined)) return {};
  return joined.string();
}

std::string resolveGuestHostPath(std::string_view guestPath) {
  if (guestPath.empty()) return {};
  const GuestDevicePath split = splitGuestDevicePath(guestPath);
  GuestHostFolders folders;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    folders = g_folders;
  }
  switch (split.device) {
    case GuestDevice::Host: {
      const std::string folder = !folders.host0Root.empty()  ? folders.host0Root
                                 : !folders.hostRoot.empty() ? folders.hostRoot
                                                             : currentFolder().string();
      return joinHostPath(folder, split.rest);
    }
    case GuestDevice::Disc: {
      const std::string folder = !folders.cdRoot.empty()     ? folders.cdRoot
                                 : !folders.hostRoot.empty() ? folders.hostRoot
                                                             : currentFolder().string();
      return joinDiscPath(folder, split.rest);
    }
    case GuestDevice::MemoryCard: {
      const std::string folder = !folders.memoryCardFolder.empty() ? folders.memoryCardFolder
                                 : !folders.hostRoot.empty()       ? (fs::path(folders.hostRoot) / "mc0").string()
                                                                   : (currentFolder() / "mc0").string();
      return joinHostPath(folder, split.rest);
    }
    // A native drive path would reach any host file: refused, like rom0:,
    // which has no host folder.
    case GuestDevice::Drive:
    case GuestDevice::Rom:
    case GuestDevice::Invalid:
      return {};
  }
  return {};
}
