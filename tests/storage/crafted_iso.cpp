/*
 * Lays ISO 9660 structures into a growing byte buffer by absolute sector number, then writes the
 * buffer to a host file. The writers store the extents and sizes they are handed without checking
 * them against each other, so a test can call them again on a finished image to damage one part.
 * They work in either order, since reaching for a sector grows the buffer, but a pointer into the
 * image lasts only until the next growth.
 */
#include "crafted_iso.h"

#include <cstring>
#include <fstream>

namespace craft {
namespace {

// Stores the value twice, low byte first and then high byte first: 0x01020304 becomes 04 03 02 01
// 01 02 03 04.
void put32both(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
  for (int i = 0; i < 4; ++i) p[4 + i] = uint8_t(v >> (24 - 8 * i));
}
void put16both(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Pads to an even length: "DATA" gives 37, so 38, while "README.;1" gives 42 and stays.
size_t recordLength(const Record& r) {
  size_t length = 33 + r.name.size();
  if (length & 1) ++length;
  return length;
}

// The overrides change just the two length bytes; clearing and copying still use the name's real
// size, so a lying record does not overwrite its neighbour.
void encodeRecord(uint8_t* p, const Record& r) {
  const size_t length = recordLength(r);
  std::memset(p, 0, length);
  p[0] = r.lengthOverride ? r.lengthOverride : uint8_t(length);
  put32both(p + 2, r.extent);
  put32both(p + 10, r.size);
  p[25] = r.directory ? 0x02 : 0x00;
  put16both(p + 28, 1);
  p[32] = r.nameLengthOverride ? r.nameLengthOverride : uint8_t(r.name.size());
  std::memcpy(p + 33, r.name.data(), r.name.size());
}

}  // namespace

void writePvd(Image& image, uint32_t volumeSectors, uint32_t rootExtent, uint32_t rootSize, uint16_t blockSize,
              uint8_t version) {
  uint8_t* p = image.sector(16);
  p[0] = 1;
  std::memcpy(p + 1, "CD001", 5);
  p[6] = version;
  put32both(p + 80, volumeSectors);
  put16both(p + 128, blockSize);
  Record root{std::string(1, '\0'), rootExtent, rootSize, true};
  encodeRecord(p + 156, root);
  uint8_t* t = image.sector(17);
  t[0] = 255;
  std::memcpy(t + 1, "CD001", 5);
  t[6] = 1;
}

uint32_t writeDirectory(Image& image, uint32_t extent, const std::vector<Record>& records) {
  uint32_t offset = 0;
  for (const Record& r : records) {
    const size_t length = recordLength(r);
    // A record may not cross a sector: at offset 2040 a 42-byte one starts at 2048 instead, and
    // the gap counts in the result.
    if (offset % 2048 + length > 2048) offset = (offset / 2048 + 1) * 2048;
    encodeRecord(image.sector(extent + offset / 2048) + offset % 2048, r);
    offset += uint32_t(length);
  }
  return offset;
}

void writeFileData(Image& image, uint32_t extent, const std::string& data) {
  image.ensureSectors(extent + uint32_t((data.size() + 2047) / 2048) + 1);
  std::memcpy(image.bytes.data() + size_t(extent) * 2048, data.data(), data.size());
}

uint8_t patternByte(size_t i) { return uint8_t((i * 7 + 3) & 0xFF); }

Image sampleImage() {
  Image image;
  const std::string cnf = "BOOT2 = cdrom0:\\SLES_913.57;1\r\nVMODE = PAL\r\n";
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(patternByte(i));
  // Sectors: 18 root, 19 DATA, 20 SYSTEM.CNF, 21 README, 22 A;B, 23-25 FILE.BIN, 26 duplicate.
  writeDirectory(image, 18,
                 {{std::string(1, '\0'), 18, 2048, true},
                  {std::string(1, '\1'), 18, 2048, true},
                  {"DATA", 19, 2048, true},
                  {"SYSTEM.CNF;1", 20, uint32_t(cnf.size())},
                  {"README.;1", 21, 5},
                  {"a;b;1", 22, 3},
                  {"EMPTY.BIN;1", 0, 0}});
  writeDirectory(image, 19,
                 {{std::string(1, '\0'), 19, 2048, true},
                  {std::string(1, '\1'), 18, 2048, true},
                  {"FILE.BIN;1", 23, 5000},
                  {"file.bin;2", 26, 4},
                  {"LOOP", 18, 2048, true}});  // a second way to the root extent
  writeFileData(image, 20, cnf);
  writeFileData(image, 21, "hello");
  writeFileData(image, 22, "abc");
  writeFileData(image, 23, big);
  writeFileData(image, 26, "dupe");
  // The volume claims 27 sectors while the buffer holds 28, because writeFileData keeps one spare
  // sector behind sector 26.
  writePvd(image, 27, 18, 2048);
  image.ensureSectors(27);
  return image;
}

void saveImage(const Image& image, const std::string& path, const std::vector<uint8_t>& prefix) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(prefix.data()), std::streamsize(prefix.size()));
  out.write(reinterpret_cast<const char*>(image.bytes.data()), std::streamsize(image.bytes.size()));
}

}  // namespace craft
