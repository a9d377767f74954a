#pragma once
// A small ISO 9660 writer for the tests: the images xorriso would refuse to
// make (broken records, truncated files, duplicate versions, huge sparse
// files). The image is written as pieces at byte offsets into a file of a
// given size, so multi-gigabyte images stay sparse on disk.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexra_test {

struct IsoFixtureFile {
  std::string path;        // "DATA/CARS.BIN": directories are made from the components
  std::string identifier;  // the record's identifier; empty: last component + ";1"
  std::string content;     // bytes written at the extent
  uint64_t size = 0;       // the record's data length (>= content.size(); the rest stays sparse)
  std::optional<uint32_t> sector;  // a fixed extent (several records may share one)
};

class IsoFixture {
 public:
  std::string volume = "VEXRA_TEST";
  void addFile(const std::string& path, const std::string& content);
  void addSparseFile(const std::string& path, uint64_t size, const std::string& head = {});
  void addRaw(IsoFixtureFile file) { m_files.push_back(std::move(file)); }
  // A file whose last component is given as its record's raw identifier
  // ("DATA/TRAIL ;1": the file "DATA/TRAIL " with that identifier).
  void addRecord(const std::string& pathAndIdentifier, const std::string& content);

  // Lays the image out; the offsets below are valid afterwards.
  void layout();
  // Byte offset in the image of the directory record of a path ("" is the
  // root's own record inside the volume descriptor).
  uint64_t recordOffset(const std::string& path) const { return m_recordOffsets.at(path); }
  uint32_t sectorOf(const std::string& path) const { return m_sectors.at(path); }
  uint64_t imageSize() const { return m_imageSize; }
  // Overwrites bytes of the laid-out image (before writeTo).
  void patch(uint64_t offset, const std::vector<uint8_t>& bytes);
  void patch32(uint64_t offset, uint32_t value);
  // Writes the image; `size` overrides the file's length (truncating or extending sparsely).
  void writeTo(const std::filesystem::path& file, std::optional<uint64_t> size = std::nullopt) const;

 private:
  std::vector<IsoFixtureFile> m_files;
  std::map<uint64_t, std::vector<uint8_t>> m_pieces;  // offset -> bytes
  std::map<std::string, uint64_t> m_recordOffsets;
  std::map<std::string, uint32_t> m_sectors;
  uint64_t m_imageSize = 0;
};

// Writes text to a file (binary).
void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);
// A fresh empty folder under the system's temporary folder.
std::filesystem::path freshFolder(const std::string& name);
// A disc of the release: SYSTEM.CNF (BOOT2 SLES_913.57, VMODE PAL), the boot
// file and a data file, into a folder.
void writeReleaseFolder(const std::filesystem::path& folder, const std::string& vmode = "PAL");
// The same disc as an image made by IsoFixture (the boot file under the name
// `boot`); returns `file`.
std::filesystem::path writeReleaseImage(const std::filesystem::path& file, const std::string& boot = "SLES_913.57");
// A sparse image whose files add up to far more than any free space: 64
// records of 4 GiB - 4 KiB sharing one extent, besides SYSTEM.CNF and its
// boot file; returns `file`.
std::filesystem::path writeHugeSparseImage(const std::filesystem::path& file);
// Runs xorriso -as mkisofs on a folder; false when xorriso is missing or fails.
bool makeIsoWithXorriso(const std::filesystem::path& folder, const std::filesystem::path& image,
                        const std::string& volume = "VEXRA_TEST");
const char* systemCnfText(const std::string& boot = "SLES_913.57", const std::string& vmode = "PAL");

}  // namespace vexra_test
