/*
 * Reads an ISO 9660 image from a host file and can lay replacement files behind its last sector.
 * open() checks the volume descriptor and indexes the whole directory tree under normalised names;
 * findFile looks names up there, and readFile and readBytes deliver the data.
 * appendReplacementFiles points index entries at new sectors past the volume, which readBytes then
 * serves from the replacements' own host files. The mutex guards the file streams, whose seek and
 * read must stay together.
 */
#include "storage/iso_image.h"

#include "storage/disc_names.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace velk::iop {
namespace {

// Primary volume descriptor: sector 16, type 1, "CD001".
constexpr uint64_t kPvdOffset = 16ull * kIsoSectorSize;
constexpr size_t kPvdBlockSizeField = 128;
constexpr size_t kPvdVolumeSpaceField = 80;
constexpr size_t kPvdRootRecord = 156;
constexpr size_t kMinRecordLength = 34;

// Assembled byte by byte, so neither the host's byte order nor the alignment of the field matters.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// A name that could escape its directory or hide another key is not indexed:
// separators, NUL bytes and the names "." and ".." after normalisation.
bool isAcceptableName(std::string_view raw, const std::string& normalised) {
  if (normalised.empty() || normalised == "." || normalised == "..") return false;
  // The explicit length 3 keeps the NUL in the search set; as a plain C string the set would end
  // before it.
  return raw.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// A directory waiting to be read. The path is its index key, empty for the root, and the extent is
// its first sector.
struct PendingDirectory {
  std::string path;
  uint32_t extent;
  uint32_t length;
  uint32_t depth;
};

}  // namespace

bool IsoImage::open(const std::filesystem::path& hostPath, uint64_t offset) {
  close();
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(hostPath, error);
  if (error) return false;
  stream.open(hostPath, std::ios::binary);
  if (!stream.is_open()) return false;
  fileSize = size;
  baseOffset = offset;

  uint8_t pvd[kIsoSectorSize];
  // readAt is used because readBytes refuses to work until isOpen is set, which happens at the
  // very end.
  if (!readAt(kPvdOffset, pvd, sizeof pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 ||
      le16(pvd + kPvdBlockSizeField) != kIsoSectorSize) {
    close();
    return false;
  }
  // The two counts start equal. imageSectors keeps the volume's own size, while totalSectors grows
  // when files are laid behind it.
  totalSectors = imageSectors = le32(pvd + kPvdVolumeSpaceField);
  const uint8_t* root = pvd + kPvdRootRecord;
  const uint32_t rootExtent = le32(root + 2);
  const uint32_t rootLength = le32(root + 10);
  index.max_load_factor(1.0f);
  index.rehash(8);
  // The root has the empty key, the one splitDevicePath gives for "cdrom0:\". No other record can
  // take it, since empty names are not indexed.
  index.emplace(std::string(), IsoFileEntry{rootExtent, rootLength, true, true});
  if (!indexDirectory(rootExtent, rootLength)) {
    close();
    return false;
  }
  imagePath = hostPath;
  isOpen = true;
  return true;
}

// Reads the tree without recursion, each directory extent once, in one
// request per directory.
bool IsoImage::indexDirectory(uint32_t rootExtent, uint32_t rootLength) {
  std::vector<PendingDirectory> pending{{std::string(), rootExtent, rootLength, 0}};
  std::unordered_set<uint32_t> visited;
  std::vector<uint8_t> buffer;
  while (!pending.empty()) {
    const PendingDirectory directory = std::move(pending.back());
    pending.pop_back();
    // Ends loops in a damaged tree, where a directory may point back to one above it.
    if (!visited.insert(directory.extent).second) continue;
    if (directory.length == 0 || directory.length > kIsoMaxDirectoryBytes) return false;
    // Rounded up to whole sectors: 2049 bytes need two sectors of 2048.
    const uint64_t sectors = (uint64_t(directory.length) + kIsoSectorSize - 1) / kIsoSectorSize;
    if (uint64_t(directory.extent) + sectors > totalSectors) return false;
    buffer.assign(size_t(sectors * kIsoSectorSize), 0);
    {
      // Held for the one read only; parsing works on the private buffer.
      std::lock_guard lock(mutex);
      if (!readImageLocked(uint64_t(directory.extent) * kIsoSectorSize, buffer.data(), buffer.size())) return false;
    }
    size_t offset = 0;
    while (offset < directory.length) {
      const uint8_t recordLength = buffer[offset];
      if (recordLength == 0) {
        // Records do not cross sector borders, and a zero length marks unused space up to the next
        // one: from offset 2000 the scan goes on at 2048.
        offset = (offset / kIsoSectorSize + 1) * kIsoSectorSize;
        continue;
      }
      if (recordLength < kMinRecordLength) return false;
      if (offset + recordLength > buffer.size()) return false;
      const uint8_t* record = buffer.data() + offset;
      const uint8_t nameLength = record[32];
      if (size_t(nameLength) + 33 > recordLength) return false;
      offset += recordLength;
      // The one-byte names 0 and 1 are the directory itself and its parent.
      if (nameLength == 1 && (record[33] == 0 || record[33] == 1)) continue;

      const std::string_view raw(reinterpret_cast<const char*>(record + 33), nameLength);
      const std::string name = velk::stripIsoVersion(raw);
      if (!isAcceptableName(raw, name)) continue;
      const bool isDirectory = (record[25] & 0x02) != 0;
      std::string key = directory.path.empty() ? name : directory.path + "/" + name;
      // The first record with a key wins: "A.BIN;1" and "A.BIN;2" both become "A.BIN", and the
      // later one is ignored.
      if (index.count(key)) continue;
      if (index.size() >= kIsoMaxEntries) return false;
      const IsoFileEntry entry{le32(record + 2), le32(record + 10), isDirectory, true};
      if (isDirectory) {
        if (directory.depth + 1 > kIsoMaxDepth) return false;
        pending.push_back({key, entry.lba, entry.size, directory.depth + 1});
      }
      index.emplace(std::move(key), entry);
    }
  }
  return true;
}

// Also the way back from a failed open(), so it resets every field whatever state the object is
// in. It locks the mutex itself.
void IsoImage::close() {
  std::lock_guard lock(mutex);
  if (stream.is_open()) stream.close();
  stream.clear();
  index.clear();
  appendedFiles.clear();
  imagePath.clear();
  baseOffset = 0;
  fileSize = 0;
  totalSectors = 0;
  imageSectors = 0;
  isOpen = false;
}

IsoFileEntry IsoImage::findFile(std::string_view path) const {
  if (!isOpen) return {};
  const auto key = velk::splitDevicePath(path);
  if (!key) return {};
  const auto it = index.find(*key);
  return it == index.end() ? IsoFileEntry{} : it->second;
}

bool IsoImage::readFile(std::string_view path, std::vector<uint8_t>& out, uint64_t maxBytes) {
  out.clear();
  const IsoFileEntry entry = findFile(path);
  // The limit is checked before the allocation below, so an absurd size field in the directory
  // costs no memory.
  if (!entry.found || entry.isDirectory || entry.size > maxBytes) return false;
  const uint64_t start = uint64_t(entry.lba) * kIsoSectorSize;
  const uint64_t end = start + entry.size;
  if (end > uint64_t(totalSectors) * kIsoSectorSize) return false;
  // Inside the volume the bytes must be in the image file: its size field may
  // claim more than the file holds. Files laid after the volume have their
  // host file's own size.
  const uint64_t imageBytes = uint64_t(imageSectors) * kIsoSectorSize;
  const uint64_t heldBytes = fileSize > baseOffset ? fileSize - baseOffset : 0;
  // If the volume claims 1200 sectors but the host file holds 1000, a file ending at sector 1100
  // is refused here.
  if (start < imageBytes && end > std::min(imageBytes, heldBytes)) return false;
  out.assign(entry.size, 0);
  if (entry.size == 0) return true;
  if (readBytes(start, out.data(), out.size())) return true;
  out.clear();
  return false;
}

// The caller holds the mutex. The offset counts from the start of the image, which lies baseOffset
// bytes into the host file.
bool IsoImage::readImageLocked(uint64_t offset, void* buffer, size_t length) {
  if (!stream.is_open()) return false;
  // The host file bounds every read: no seek past its end, no offset wrap.
  if (offset > std::numeric_limits<uint64_t>::max() - baseOffset) return false;
  const uint64_t start = baseOffset + offset;
  if (start > fileSize || length > fileSize - start) return false;
  // A read that came up short leaves failbit set, and the seek would fail with it.
  stream.clear();
  stream.seekg(std::streamoff(start));
  if (!stream) return false;
  stream.read(static_cast<char*>(buffer), std::streamsize(length));
  return stream.gcount() == std::streamsize(length);
}

bool IsoImage::readAt(uint64_t offset, void* buffer, size_t length) {
  std::lock_guard lock(mutex);
  return readImageLocked(offset, buffer, length);
}

// The host file is opened at the first read and stays open for later ones. A file that has become
// shorter since it was laid makes the read fail.
bool IsoImage::readAppendedFile(AppendedFile& file, uint64_t inFile, uint8_t* buffer, size_t length) {
  std::lock_guard lock(mutex);
  if (!file.stream.is_open()) {
    file.stream.open(file.hostPath, std::ios::binary);
    if (!file.stream.is_open()) return false;
  }
  file.stream.clear();
  file.stream.seekg(std::streamoff(inFile));
  if (!file.stream) return false;
  file.stream.read(reinterpret_cast<char*>(buffer), std::streamsize(length));
  return file.stream.gcount() == std::streamsize(length);
}

// Serves any byte range of the extended disc, first from the image and then from the laid files.
// On failure the buffer may already be partly filled.
bool IsoImage::readBytes(uint64_t offset, void* buffer, size_t length) {
  const uint64_t discBytes = uint64_t(totalSectors) * kIsoSectorSize;
  if (!isOpen || offset > discBytes || length > discBytes - offset) return false;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint64_t imageBytes = uint64_t(imageSectors) * kIsoSectorSize;
  if (offset < imageBytes) {
    const size_t take = size_t(std::min<uint64_t>(length, imageBytes - offset));
    if (!readAt(offset, out, take)) return false;
    offset += take;
    out += take;
    length -= take;
  }
  while (length > 0) {
    const uint32_t sector = uint32_t(offset / kIsoSectorSize);
    AppendedFile* file = nullptr;
    // The laid files follow the volume without gaps, so a sector that belongs to none of them lies
    // in the pad, and so does everything after it.
    for (const auto& candidate : appendedFiles) {
      if (candidate->firstSector <= sector && sector - candidate->firstSector < candidate->sectorCount) {
        file = candidate.get();
        break;
      }
    }
    if (!file) {
      std::memset(out, 0, length);  // the pad after the laid files
      return true;
    }
    const uint64_t inFile = offset - uint64_t(file->firstSector) * kIsoSectorSize;
    const size_t take = size_t(std::min<uint64_t>(uint64_t(file->sectorCount) * kIsoSectorSize - inFile, length));
    // Clears the whole piece first: the part of a file's last sector behind its data then reads as
    // zeros.
    std::memset(out, 0, take);
    if (inFile < file->size) {
      const size_t data = size_t(std::min<uint64_t>(file->size - inFile, take));
      if (!readAppendedFile(*file, inFile, out, data)) return false;
    }
    offset += take;
    out += take;
    length -= take;
  }
  return true;
}

std::vector<MountedFile> IsoImage::appendReplacementFiles(const MountedFileMap& files) {
  std::vector<MountedFile> laid;
  // Files can be laid once per opened image; a second call changes nothing and returns an empty
  // list.
  if (!isOpen || !appendedFiles.empty()) return laid;
  for (const auto& [key, file] : files) {
    const auto it = index.find(key);
    if (it == index.end() || it->second.isDirectory) continue;
    // An empty file still gets one sector, so that its LBN is its own. 5000 bytes take three
    // sectors.
    const uint64_t sectors = std::max<uint64_t>(1, (uint64_t(file.size) + kIsoSectorSize - 1) / kIsoSectorSize);
    // Laid files end by sector 0xFFFFFBFF so that the pad still fits.
    if (uint64_t(totalSectors) + kIsoPadSectors + sectors > 0xFFFF'FFFFull) break;
    auto appended = std::make_unique<AppendedFile>();
    appended->hostPath = file.hostPath;
    appended->firstSector = totalSectors;
    appended->sectorCount = uint32_t(sectors);
    appended->size = file.size;
    appendedFiles.push_back(std::move(appended));
    // From here on findFile reports the new place and size. The original sectors stay readable by
    // number, and the image file is not written to.
    it->second.lba = totalSectors;
    it->second.size = file.size;
    totalSectors += uint32_t(sectors);
    laid.push_back(file);
  }
  if (!laid.empty()) totalSectors += kIsoPadSectors;
  return laid;
}

}  // namespace velk::iop
