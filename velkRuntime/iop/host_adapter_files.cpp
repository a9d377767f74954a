// PS2IopHostAdapter: the host folders the IOP sees and its file handles, over
// host files and over files of the mounted disc image. The folders and the
// disc are the storage unit's, as the boot code published them.
#include "host_adapter.h"

#include "module_catalog.h"

#include "storage/iso_image.h"
#include "storage/open_file_table.h"
#include "storage/storage_paths.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool isWithin(const fs::path& root, const fs::path& path) {
  return !root.empty() && velk::storage::hostPathStaysUnder(root, path);
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, error) && !error;
}

// The host file of what openFile was given: a PS2 path resolved below its
// device's folder, or a host path the host configured itself (the disc image,
// a file of the extracted disc or of the mods folder, as the IOP's CD drive
// opens them, or of the host-device folder, as the module loader opens the
// path resolveHostPath gave it); empty for everything else.
fs::path hostFileOf(std::string_view text) {
  const fs::path asHost(text);
  if (asHost.is_absolute()) {
    const velk::storage::StoragePaths paths = velk::storage::storagePaths();
    if (sameFile(asHost, paths.imagePath) || isWithin(paths.cdRoot, asHost) || isWithin(paths.modsFolder, asHost) ||
        isWithin(paths.hostRoot, asHost))
      return asHost.lexically_normal();
  }
  fs::path host;
  if (!OpenFileTable::translatePath(text, velk::storage::fileRoots(), host)) return {};
  return host;
}

}  // namespace

using velk::iop::HostPathKind;

std::string PS2IopHostAdapter::hostPath(HostPathKind kind) {
  const velk::storage::StoragePaths paths = velk::storage::storagePaths();
  switch (kind) {
    case HostPathKind::CdRoot:
      return paths.cdRoot.string();
    case HostPathKind::DiscImage:
      return paths.imagePath.string();
    case HostPathKind::HostRoot:
      return paths.hostRoot.string();
    case HostPathKind::MemoryCardRoot:
      return paths.memoryCardRoot.string();
    case HostPathKind::ModsFolder:
      return paths.modsFolder.string();
    case HostPathKind::BaseFolder:
      break;
  }
  return paths.elfFolder.string();
}

uint64_t PS2IopHostAdapter::discImageOffset() { return velk::storage::storagePaths().imageOffset; }

std::string PS2IopHostAdapter::resolveHostPath(std::string_view ps2Path) {
  fs::path host;
  if (!OpenFileTable::translatePath(ps2Path, velk::storage::fileRoots(), host)) return {};
  return host.string();
}

uint64_t PS2IopHostAdapter::addFileEntry(IopFileEntry entry) {
  std::lock_guard<std::mutex> hold(m_fileLock);
  uint64_t handle = m_nextFileHandle++;
  if (handle == 0) {
    handle = 1;
    m_nextFileHandle = 2;
  }
  m_openFiles[handle] = std::move(entry);
  return handle;
}

uint64_t PS2IopHostAdapter::openFile(std::string_view path) {
  if (path.empty()) return 0;
  if (velk::iop::parsePs2Path(path).kind == velk::iop::Ps2PathKind::Cdrom && !fs::path(path).is_absolute()) {
    // While a disc is mounted its paths never fall back to a host file.
    if (std::shared_ptr<velk::iop::IsoImage> image = velk::storage::mountedIsoImage()) {
      if (!image->isOpen) return 0;
      const velk::iop::IsoFileEntry found = image->findFile(path);
      if (!found.found || found.isDirectory) return 0;
      IopFileEntry entry;
      entry.size = found.size;
      entry.image = std::move(image);
      entry.firstSector = found.lba;
      return addFileEntry(std::move(entry));
    }
  }
  const fs::path host = hostFileOf(path);
  if (host.empty()) return 0;
  std::error_code error;
  if (!fs::is_regular_file(host, error)) return 0;
  const uintmax_t size = fs::file_size(host, error);
  if (error) return 0;
  std::FILE* file = std::fopen(host.c_str(), "rb");
  if (!file) return 0;
  IopFileEntry entry;
  entry.file = file;
  entry.size = size;
  return addFileEntry(std::move(entry));
}

bool PS2IopHostAdapter::fileSize(uint64_t handle, uint64_t& size) {
  size = 0;
  std::lock_guard<std::mutex> hold(m_fileLock);
  const auto it = m_openFiles.find(handle);
  if (it == m_openFiles.end() || (!it->second.file && !it->second.image)) return false;
  size = it->second.size;
  return true;
}

bool PS2IopHostAdapter::readFile(uint64_t handle, uint64_t offset, void* destination, uint64_t length,
                                 uint64_t& bytesRead) {
  bytesRead = 0;
  if (!destination && length) return false;
  std::lock_guard<std::mutex> hold(m_fileLock);
  const auto it = m_openFiles.find(handle);
  if (it == m_openFiles.end()) return false;
  IopFileEntry& entry = it->second;
  if (entry.image) {
    const uint64_t n = std::min(offset < entry.size ? entry.size - offset : 0, length);
    if (n == 0) return true;
    const uint64_t absolute = uint64_t(entry.firstSector) * velk::iop::kIsoSectorSize + offset;
    if (!entry.image->isOpen || absolute + n > uint64_t(entry.image->totalSectors) * velk::iop::kIsoSectorSize)
      return false;
    if (!entry.image->readBytes(absolute, destination, n)) return false;
    bytesRead = n;
    return true;
  }
  if (!entry.file) return false;
  if (offset > uint64_t(std::numeric_limits<long>::max()) ||
      std::fseek(entry.file, static_cast<long>(offset), SEEK_SET) != 0)
    return false;
  if (length == 0) return true;
  const size_t got = std::fread(destination, 1, length, entry.file);
  bytesRead = got;
  if (got < length && std::ferror(entry.file)) {
    std::clearerr(entry.file);
    return false;
  }
  return true;
}

void PS2IopHostAdapter::closeFile(uint64_t handle) {
  std::FILE* file = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_fileLock);
    const auto it = m_openFiles.find(handle);
    if (it == m_openFiles.end()) return;
    file = it->second.file;
    m_openFiles.erase(it);
  }
  if (file) std::fclose(file);
}
