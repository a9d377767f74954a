// The drive's disc source: the configured image, or an ISO 9660 volume
// synthesized from the folder of an extracted disc.

#include "storage/virtual_cdvd.h"

#include "storage/disc_names.h"
#include "storage/open_file_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>

namespace fs = std::filesystem;

namespace velk::iop {
namespace {

constexpr uint32_t kFirstDirectoryLsn = 20;
constexpr uint32_t kMinimumVolumeSectors = 32;

// Little-endian in the first four bytes, then big-endian: 0x12345678 becomes 78 56 34 12 12 34 56
// 78.
void bothEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
    at[7 - i] = static_cast<uint8_t>(value >> (8 * i));
  }
}
void bothEndian16(uint8_t* at, uint16_t value) {
  at[0] = at[3] = static_cast<uint8_t>(value);
  at[1] = at[2] = static_cast<uint8_t>(value >> 8);
}

// 33 fixed bytes plus the identifier, padded to an even length: 1 byte gives 34, 12 bytes give 46.
uint32_t recordLength(size_t identifierLength) {
  return static_cast<uint32_t>(33 + identifierLength + (identifierLength % 2 == 0 ? 1 : 0));
}

// One directory record at `at` (zeroed by the caller's sector).
void writeDirectoryRecord(uint8_t* at, uint32_t lsn, uint32_t size, bool directory, std::string_view identifier) {
  const uint32_t length = recordLength(identifier.size());
  std::memset(at, 0, length);
  at[0] = static_cast<uint8_t>(length);
  bothEndian32(at + 2, lsn);
  bothEndian32(at + 10, size);
  at[25] = directory ? 2 : 0;
  bothEndian16(at + 28, 1);
  at[32] = static_cast<uint8_t>(identifier.size());
  std::memcpy(at + 33, identifier.data(), identifier.size());
}

void padded(uint8_t* at, std::string_view text, size_t width) {
  std::memset(at, ' ', width);
  std::memcpy(at, text.data(), std::min(text.size(), width));
}

}  // namespace

// The cut to 200 bytes comes before ;1 is added, so an identifier has at most 202 bytes and its
// record 236, which fits the one-byte length field. Replacement goes byte by byte: a two-byte
// UTF-8 letter becomes two underscores.
std::string VirtualCdvd::isoIdentifier(const fs::path& hostPath, bool isDirectory) {
  std::string name = hostPath.filename().string();
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    c = byte >= 0x80 ? '_' : static_cast<char>(std::toupper(byte));
  }
  if (name.size() > 200) name.resize(200);
  if (!isDirectory && name.find(';') == std::string::npos) name += ";1";
  return name;
}

// The form in which names are compared: upper case, without a version. Only digits after the last
// semicolon count as one, so FILE.BIN;1 gives FILE.BIN while A;B and A; keep their tails.
std::string VirtualCdvd::nameKey(std::string_view name) {
  std::string key(name);
  const size_t semicolon = key.rfind(';');
  if (semicolon != std::string::npos && semicolon + 1 < key.size() &&
      std::all_of(key.begin() + static_cast<std::ptrdiff_t>(semicolon) + 1, key.end(),
                  [](unsigned char c) { return std::isdigit(c) != 0; }))
    key.erase(semicolon);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Lays the records out by length alone, so a directory's size is known before any LSN. A record
// may not cross a sector edge. With 12-byte identifiers, the two leading records take 68 bytes and
// 43 children end at 2046; a 44th moves on to 2048 and makes the extent 4096 bytes. The placing
// rule must match the one in writeDirectoryExtent, or records would be written past the extent.
uint32_t VirtualCdvd::directoryExtentSize(const std::vector<uint32_t>& childIdentifierLengths) {
  uint64_t offset = 0;
  auto place = [&](uint32_t length) {
    if (offset % kIsoSectorSize + length > kIsoSectorSize) offset = (offset / kIsoSectorSize + 1) * kIsoSectorSize;
    offset += length;
  };
  place(recordLength(1));
  place(recordLength(1));
  for (uint32_t length : childIdentifierLengths) place(recordLength(length));
  const uint64_t size = (offset + kIsoSectorSize - 1) / kIsoSectorSize * kIsoSectorSize;
  return static_cast<uint32_t>(std::max<uint64_t>(size, kIsoSectorSize));
}

const MountedFileMap& VirtualCdvd::modsMap() {
  if (!modsLoaded) {
    modsLoaded = true;
    const std::string folder = services.hostPath(5);
    if (!folder.empty()) mods = buildMountedFileMap(folder);
  }
  return mods;
}

// One attempt per reset, whose outcome then stands. False sends the callers to buildVolume,
// whether no image is configured or it did not open.
bool VirtualCdvd::openImage() {
  if (!imageTried) {
    imageTried = true;
    const std::string path = services.hostPath(2);
    if (!path.empty()) {
      const uint64_t offset = services.discImageOffset();
      if (image.open(path, offset)) {
        std::fprintf(stderr, "[cdvd] imagen %s sectores=%u desplazamiento=%llu\n", path.c_str(), image.totalSectors,
                     static_cast<unsigned long long>(offset));
        image.appendReplacementFiles(modsMap());
      } else {
        std::fprintf(stderr, "[cdvd] imagen %s no es una ISO 9660: se usa la carpeta\n", path.c_str());
      }
    }
  }
  return image.isOpen;
}

// Adds the folder's items depth first, each parent ahead of its children. Sorting by identifier
// keeps the host's unspecified listing order out of the layout when the names are distinct.
bool VirtualCdvd::scanFolder(uint64_t parent, const fs::path& folder) {
  struct Found {
    fs::path path;
    bool directory;
    std::string identifier;
  };
  std::vector<Found> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code statusError;
    // A link to a folder higher up would make the recursion endless.
    if (it->is_symlink(statusError)) continue;
    const fs::file_status status = fs::status(it->path(), statusError);
    if (statusError || !(fs::is_directory(status) || fs::is_regular_file(status))) continue;
    const bool directory = fs::is_directory(status);
    found.push_back({it->path(), directory, isoIdentifier(it->path(), directory)});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.identifier < b.identifier; });
  std::set<std::string> seen;
  for (const Found& item : found) {
    if (!seen.insert(item.identifier).second)
      std::fprintf(stderr, "[cdvd] %s y otro nombre de %s solo difieren en mayusculas: el disco ve el primero\n",
                   item.path.string().c_str(), folder.string().c_str());
    VolumeEntry entry;
    entry.hostPath = item.path;
    entry.identifier = item.identifier;
    entry.parent = parent;
    entry.isDirectory = item.directory;
    if (!item.directory) {
      std::error_code sizeError;
      const uintmax_t size = fs::file_size(item.path, sizeError);
      if (sizeError) continue;
      entry.size = size >= 0x1'0000'0000ull ? 0xFFFF'FFFFu : static_cast<uint32_t>(size);
    }
    entries.push_back(std::move(entry));
    // Linked by index, not pointer: the recursion below appends to entries and may move its
    // storage.
    const uint64_t index = entries.size() - 1;
    entries[parent].children.push_back(index);
    if (item.directory && !scanFolder(index, item.path)) return false;
  }
  return true;
}

// Swaps in the host file and size, while identifier and place in the tree stay the disc's. It has
// to run before LSNs are given out, as a replacement may need more sectors. A mod that matches no
// scanned file adds nothing here.
void VirtualCdvd::applyModsMap() {
  const MountedFileMap& map = modsMap();
  if (map.empty() || entries.size() < 2) return;
  for (size_t i = 1; i < entries.size(); ++i) {
    VolumeEntry& entry = entries[i];
    if (entry.isDirectory) continue;
    std::string discPath = entry.identifier;
    for (uint64_t up = entry.parent; up != 0; up = entries[up].parent)
      discPath = entries[up].identifier + "/" + discPath;
    const auto key = splitDevicePath(discPath);
    if (!key) continue;
    const auto replacement = map.find(*key);
    if (replacement == map.end()) continue;
    entry.hostPath = replacement->second.hostPath;
    entry.size = replacement->second.size;
  }
}

// Needs the LSN and size of the directory, its parent and all its children to be final. The root's
// parent index is 0, itself, so its first two records both point to the root.
void VirtualCdvd::writeDirectoryExtent(const VolumeEntry& directory) {
  std::vector<uint8_t> extent(directory.sectorCount * size_t(kIsoSectorSize), 0);
  size_t offset = 0;
  auto place = [&](uint32_t lsn, uint32_t size, bool isDirectory, std::string_view identifier) {
    const uint32_t length = recordLength(identifier.size());
    if (offset % kIsoSectorSize + length > kIsoSectorSize) offset = (offset / kIsoSectorSize + 1) * kIsoSectorSize;
    writeDirectoryRecord(extent.data() + offset, lsn, size, isDirectory, identifier);
    offset += length;
  };
  const VolumeEntry& parent = entries[directory.parent];
  place(directory.lsn, directory.size, true, std::string_view("\0", 1));
  place(parent.lsn, parent.size, true, std::string_view("\1", 1));
  for (uint64_t child : directory.children) {
    const VolumeEntry& entry = entries[child];
    place(entry.lsn, entry.size, entry.isDirectory, entry.identifier);
  }
  for (uint32_t s = 0; s < directory.sectorCount; ++s)
    std::memcpy(sectorMap[directory.lsn + s].data(), extent.data() + size_t(s) * kIsoSectorSize, kIsoSectorSize);
}

// Runs once per reset, and a failure stands until then. Each pass feeds the next: scan,
// replacements, directory sizes, directory LSNs, file LSNs, then the sectors that quote them. A
// root with one empty folder and one 5000-byte file puts the root at 20, the folder at 21 and the
// file at 22 to 24.
bool VirtualCdvd::buildVolume() {
  if (volumeAttempted) return volumeReady;
  volumeAttempted = true;
  const fs::path root = services.hostPath(1);
  std::error_code error;
  if (root.empty() || !fs::is_directory(root, error)) return false;
  entries.clear();
  VolumeEntry rootEntry;
  rootEntry.hostPath = root;
  rootEntry.isDirectory = true;
  entries.push_back(std::move(rootEntry));
  if (!scanFolder(0, root)) return false;
  applyModsMap();
  for (VolumeEntry& entry : entries) {
    if (!entry.isDirectory) continue;
    std::vector<uint32_t> lengths;
    for (uint64_t child : entry.children) lengths.push_back(static_cast<uint32_t>(entries[child].identifier.size()));
    entry.size = directoryExtentSize(lengths);
    entry.sectorCount = entry.size / kIsoSectorSize;
  }
  uint64_t counter = kFirstDirectoryLsn;
  for (VolumeEntry& entry : entries)
    if (entry.isDirectory) {
      entry.lsn = static_cast<uint32_t>(counter);
      counter += entry.sectorCount;
    }
  for (VolumeEntry& entry : entries)
    if (!entry.isDirectory) {
      entry.lsn = static_cast<uint32_t>(counter);
      // Rounded up in 64 bits: 5000 bytes take 3 sectors. An empty file takes none and shares its
      // LSN with whatever follows.
      entry.sectorCount = static_cast<uint32_t>((uint64_t(entry.size) + kIsoSectorSize - 1) / kIsoSectorSize);
      counter += entry.sectorCount;
    }
  // counter is 64 bits wide, so the overflow still shows here, after the casts above have cut the
  // LSNs. The false result keeps readSectors and findEntry away from them.
  if (counter > 0xFFFF'FFFFull) return false;  // a folder bigger than a volume can address
  volumeSize = static_cast<uint32_t>(std::max<uint64_t>(counter, kMinimumVolumeSectors));

  // The primary descriptor. The root's record sits in a 34-byte field at 156, exactly the length
  // of a record with a one-byte identifier; the path table fields stay zero.
  uint8_t* pvd = sectorMap[16].data();
  std::memset(pvd, 0, kIsoSectorSize);
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  padded(pvd + 8, "TESSARO", 32);
  padded(pvd + 40, "VELK VIRTUAL DISC", 32);
  bothEndian32(pvd + 80, volumeSize);
  bothEndian16(pvd + 120, 1);
  bothEndian16(pvd + 124, 1);
  bothEndian16(pvd + 128, static_cast<uint16_t>(kIsoSectorSize));
  writeDirectoryRecord(pvd + 156, entries[0].lsn, entries[0].size, true, std::string_view("\0", 1));
  pvd[881] = 1;
  uint8_t* terminator = sectorMap[17].data();
  std::memset(terminator, 0, kIsoSectorSize);
  terminator[0] = 255;
  std::memcpy(terminator + 1, "CD001", 5);
  terminator[6] = 1;
  for (const VolumeEntry& entry : entries)
    if (entry.isDirectory) writeDirectoryExtent(entry);
  volumeReady = true;
  return true;
}

const VolumeEntry* VirtualCdvd::entryAtLsn(uint32_t lsn) const {
  for (const VolumeEntry& entry : entries)
    if (!entry.isDirectory && lsn >= entry.lsn && uint64_t(lsn) < uint64_t(entry.lsn) + entry.sectorCount)
      return &entry;
  return nullptr;
}

// Built sectors come first, then file data. What is left below volumeSize, such as sectors 0 to 15
// and the padding up to 32, reads as zeros; beyond it the read fails.
bool VirtualCdvd::readVolumeSector(uint32_t lsn, uint8_t* destination) {
  if (const auto found = sectorMap.find(lsn); found != sectorMap.end()) {
    std::memcpy(destination, found->second.data(), kIsoSectorSize);
    return true;
  }
  for (VolumeEntry& entry : entries) {
    if (entry.isDirectory || lsn < entry.lsn || uint64_t(lsn) >= uint64_t(entry.lsn) + entry.sectorCount) continue;
    // Opened on first use and kept until closeVolumeHandles. A failed open leaves 0, so the next
    // read tries again.
    if (entry.handle == 0) entry.handle = services.openFile(entry.hostPath.string());
    if (entry.handle == 0) return false;
    std::memset(destination, 0, kIsoSectorSize);
    const uint64_t offset = uint64_t(lsn - entry.lsn) * kIsoSectorSize;
    // At least 1, as offset lies within sectorCount. For 5000 bytes the third sector reads 904 and
    // the rest stays zero.
    const uint64_t length = std::min<uint64_t>(entry.size - offset, kIsoSectorSize);
    uint64_t bytesRead = 0;
    return services.readFile(entry.handle, offset, destination, length, bytesRead) && bytesRead == length;
  }
  std::memset(destination, 0, kIsoSectorSize);
  return lsn < volumeSize;
}

// Walks down from the root, comparing by nameKey, so case and version do not matter. Empty and "."
// components are skipped, an empty path gives the root, and ".." is refused. The result points
// into entries and is good until reset.
const VolumeEntry* VirtualCdvd::findEntry(std::string_view guestPath) {
  if (!buildVolume()) return nullptr;
  const velk::storage::Ps2Path parsed = velk::storage::parsePs2Path(guestPath);
  if (parsed.kind != 2) return nullptr;
  const VolumeEntry* current = &entries[0];
  size_t start = 0;
  const std::string& rest = parsed.rest;
  while (start <= rest.size()) {
    const size_t slash = rest.find('/', start);
    const std::string component = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (component == "..") return nullptr;
    if (!component.empty() && component != ".") {
      const std::string key = nameKey(component);
      const VolumeEntry* next = nullptr;
      for (uint64_t child : current->children)
        if (nameKey(entries[child].identifier) == key) {
          next = &entries[child];
          break;
        }
      if (!next) return nullptr;
      current = next;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return current;
}

// The zero marks the file as closed, so a repeated call skips it and a later read opens it anew.
void VirtualCdvd::closeVolumeHandles() {
  for (VolumeEntry& entry : entries)
    if (entry.handle) {
      services.closeFile(entry.handle);
      entry.handle = 0;
    }
}

}  // namespace velk::iop
