#pragma once
// Builds small ISO 9660 images byte by byte, so that tests can make the
// malformed shapes no authoring tool writes.

#include <cstdint>
#include <string>
#include <vector>

namespace craft {

struct Record {
  std::string name;  // raw identifier; "\0" and "\1" for "." and ".."
  uint32_t extent = 0;
  uint32_t size = 0;
  bool directory = false;
  uint8_t lengthOverride = 0;  // record length byte, 0 = computed
  uint8_t nameLengthOverride = 0;
};

struct Image {
  std::vector<uint8_t> bytes;
  void ensureSectors(uint32_t count) {
    if (bytes.size() < size_t(count) * 2048) bytes.resize(size_t(count) * 2048, 0);
  }
  uint8_t* sector(uint32_t n) {
    ensureSectors(n + 1);
    return bytes.data() + size_t(n) * 2048;
  }
};

// A primary volume descriptor at sector 16 and a terminator at 17.
void writePvd(Image& image, uint32_t volumeSectors, uint32_t rootExtent, uint32_t rootSize,
              uint16_t blockSize = 2048, uint8_t version = 1);
// Directory records packed into the sectors from `extent`; returns bytes used.
uint32_t writeDirectory(Image& image, uint32_t extent, const std::vector<Record>& records);
void writeFileData(Image& image, uint32_t extent, const std::string& data);
// A well-formed image: root with SYSTEM.CNF, README.;1, a;b;1, EMPTY.BIN and
// DATA/FILE.BIN (5000 bytes of a pattern), plus a duplicate FILE.BIN;2.
Image sampleImage();
void saveImage(const Image& image, const std::string& path, const std::vector<uint8_t>& prefix = {});
uint8_t patternByte(size_t i);

}  // namespace craft
