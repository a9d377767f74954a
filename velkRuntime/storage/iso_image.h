#pragma once
// velk::iop::IsoImage: the shared read-only reader of an ISO 9660 disc image,
// possibly embedded at a byte offset inside a larger host file (an image
// appended to the program file).
//
// open() checks the primary volume descriptor, walks the directory tree once
// and indexes every file and directory by normalised disc name. The image then
// serves whole-file reads, positioned reads of the image file, and reads of the
// "virtual disc": the image's sectors followed by the sectors of host files
// laid after the volume (the mods overlay), then 1024 zero pad sectors.
//
// The reader prints nothing; every failure is a false result. A crafted image
// cannot make it allocate without bound or read outside the image: directory
// extents are capped, the tree's depth and entry count are bounded, every
// offset is 64-bit and every read is range-checked.
//
// Thread safety: after open() and appendReplacementFiles() (which run before
// the image is shared) any thread may read; `mutex` serialises each
// seek-and-read pair.

#include "storage/mounted_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk::iop {

inline constexpr uint32_t kIsoSectorSize = 2048;
inline constexpr uint32_t kIsoPadSectors = 1024;
// Limits against crafted images. A PS2 disc directory is a few sectors; the
// largest real discs hold some ten thousand files.
inline constexpr uint32_t kIsoMaxDirectoryBytes = 4u << 20;
inline constexpr uint32_t kIsoMaxDepth = 64;
inline constexpr uint32_t kIsoMaxEntries = 1u << 20;
// Files read whole (SYSTEM.CNF, ELF files, IOP modules) live in the 32 MB of
// EE RAM or the 2 MB of IOP RAM; a larger one is no such file.
inline constexpr uint64_t kIsoMaxWholeFileBytes = 64ull << 20;

struct IsoFileEntry {
  uint32_t lba = 0;
  uint32_t size = 0;
  bool isDirectory = false;
  bool found = false;
};

struct AppendedFile {
  std::filesystem::path hostPath;
  uint32_t firstSector = 0;
  uint32_t sectorCount = 0;
  uint32_t size = 0;
  std::ifstream stream;  // opened on first read, kept until close
};

class IsoImage {
 public:
  IsoImage() = default;
  ~IsoImage() { close(); }
  IsoImage(const IsoImage&) = delete;
  IsoImage& operator=(const IsoImage&) = delete;

  // --- iso_image.cpp ---------------------------------------------------------
  bool open(const std::filesystem::path& hostPath, uint64_t baseOffset);
  void close();

  // Paths may be device paths ("cdrom0:\DATA\FILE.BIN;1") or disc names.
  IsoFileEntry findFile(std::string_view path) const;
  // The whole file. False, with `out` left empty and nothing allocated, when
  // the file is larger than `maxBytes` or ends beyond the bytes the image
  // file holds (a size field that claims more than is there).
  bool readFile(std::string_view path, std::vector<uint8_t>& out, uint64_t maxBytes = kIsoMaxWholeFileBytes);
  // Exactly `length` bytes at an offset of the image (relative to its base).
  bool readAt(uint64_t offset, void* buffer, size_t length);
  // Bytes of the virtual disc; false outside it (offset + length beyond
  // totalSectors * 2048) or when a read of the image or of a laid file fails.
  bool readBytes(uint64_t offset, void* buffer, size_t length);
  // Lays the map's files that replace files of the volume after it (once per
  // open) and returns the ones laid, in key order.
  std::vector<MountedFile> appendReplacementFiles(const MountedFileMap& files);

  const std::filesystem::path& path() const { return imagePath; }
  uint64_t offset() const { return baseOffset; }
  size_t entryCount() const { return index.size(); }

  // Read directly by the disc's users.
  uint32_t totalSectors = 0;
  uint32_t imageSectors = 0;
  bool isOpen = false;

 private:
  bool indexDirectory(uint32_t rootExtent, uint32_t rootLength);
  bool readImageLocked(uint64_t offset, void* buffer, size_t length);
  bool readAppendedFile(AppendedFile& file, uint64_t inFile, uint8_t* buffer, size_t length);

  mutable std::mutex mutex;  // every seek-and-read on `stream` and the laid files
  std::ifstream stream;
  std::filesystem::path imagePath;
  uint64_t baseOffset = 0;
  uint64_t fileSize = 0;  // of the host file, for range checks of readAt
  std::unordered_map<std::string, IsoFileEntry> index;
  std::vector<std::unique_ptr<AppendedFile>> appendedFiles;
};

}  // namespace velk::iop
