// The inspection of a disc image file. It lists every file of the volume with
// its extent and tells a damaged or truncated image (status 6) from a file
// that is no ISO 9660 at all (status 2). The shared reader of the mounted
// disc (velk::iop::IsoImage) indexes by name and simply refuses a damaged
// image, so the check reads the volume descriptor and the directory records
// itself, read-only and bounded: at most 4096 sectors per directory extent,
// each extent once, every file's extent inside the image file. A disc that
// passes is then booted as the program boots it (resolveDiscBoot), so that
// "valid" always means "boots".
#include "disc_import.h"

#include "boot_elf.h"
#include "storage/iso_image.h"

#include <cstring>
#include <fstream>
#include <set>
#include <unordered_set>

namespace fs = std::filesystem;

namespace velk::disc {
namespace {

constexpr uint64_t kSectorBytes = 2048;
constexpr uint64_t kDescriptorOffset = 16 * kSectorBytes;
constexpr size_t kMinRecordLength = 34;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool readExactly(std::ifstream& in, uint64_t offset, void* buffer, size_t length) {
  in.clear();
  in.seekg(std::streamoff(offset));
  if (!in) return false;
  in.read(static_cast<char*>(buffer), std::streamsize(length));
  return in.gcount() == std::streamsize(length);
}

struct PendingDirectory {
  std::string prefix;
  uint32_t sector;
  uint32_t length;
};

// The boot's own resolution on the image (the reader that mounts it, its
// SYSTEM.CNF, the file its BOOT2 value names): a disc is valid only when it
// boots. BOOT2 must also name the root file of that name, which is where the
// boot of the copied "datos" folder looks for it.
int checkImageBoots(const fs::path& file, const DiscInfo& info) {
  iop::IsoImage image;
  if (!image.open(file, 0)) return DiscCheckStatus::incomplete;
  const DiscBootResolution boot = resolveDiscBoot(image);
  switch (boot.failure) {
    case DiscBootResolution::Failure::noSystemCnf:
    case DiscBootResolution::Failure::noBoot2:
      return DiscCheckStatus::notPs2Disc;
    case DiscBootResolution::Failure::noBootFile:
      return DiscCheckStatus::incomplete;
    case DiscBootResolution::Failure::none:
      break;
  }
  // The walk judged the SYSTEM.CNF it found; the boot must read the same one.
  DiscInfo booted;
  parseSystemCnf(booted, boot.systemCnf);
  if (booted.status != DiscCheckStatus::ok) return booted.status;
  if (!equalsNoCase(booted.bootFile, info.bootFile) || !equalsNoCase(booted.videoMode, info.videoMode))
    return DiscCheckStatus::incomplete;
  if (!equalsNoCase(boot.bootDiscName, info.bootFile)) return DiscCheckStatus::incomplete;
  return DiscCheckStatus::ok;
}

}  // namespace

DiscInfo inspectDiscImage(const fs::path& file) {
  DiscInfo info;
  info.status = DiscCheckStatus::cannotOpen;
  info.kind = DiscSourceKind::image;
  info.source = file;

  std::error_code error;
  const uintmax_t fileSize = fs::file_size(file, error);
  if (error) return info;
  std::ifstream in(file, std::ios::binary);
  if (!in) return info;

  uint8_t descriptor[kSectorBytes];
  // The boot reads 2048-byte logical blocks only (velk::iop::IsoImage): a
  // volume of another block size is no disc it can boot.
  if (!readExactly(in, kDescriptorOffset, descriptor, sizeof descriptor) || descriptor[0] != 1 ||
      std::memcmp(descriptor + 1, "CD001", 5) != 0 || le16(descriptor + 128) != kSectorBytes) {
    info.status = DiscCheckStatus::notIso;
    return info;
  }
  info.volume = trimWhitespace(std::string_view(reinterpret_cast<const char*>(descriptor + 40), 32));
  const uint32_t volumeSectors = le32(descriptor + 80);

  std::vector<PendingDirectory> stack{{std::string(), le32(descriptor + 156 + 2), le32(descriptor + 156 + 10)}};
  std::unordered_set<uint32_t> walked;
  std::set<std::string> listed;
  std::vector<uint8_t> buffer;
  while (!stack.empty()) {
    const PendingDirectory directory = std::move(stack.back());
    stack.pop_back();
    if (!walked.insert(directory.sector).second) continue;
    const uint64_t sectors = (uint64_t(directory.length) + kSectorBytes - 1) / kSectorBytes;
    // A directory outside the volume the descriptor declares is damage the
    // boot's reader refuses too.
    if (sectors == 0 || sectors > kMaxDirectorySectors || uint64_t(directory.sector) + sectors > volumeSectors) {
      info.status = DiscCheckStatus::incomplete;
      return info;
    }
    buffer.resize(size_t(sectors * kSectorBytes));
    if (!readExactly(in, uint64_t(directory.sector) * kSectorBytes, buffer.data(), buffer.size())) {
      info.status = DiscCheckStatus::incomplete;
      return info;
    }
    size_t position = 0;
    while (position < directory.length) {
      const uint8_t* record = buffer.data() + position;
      const size_t recordLength = record[0];
      if (recordLength == 0) {
        position = (position / kSectorBytes + 1) * kSectorBytes;  // the rest of this sector is padding
        continue;
      }
      if (recordLength < kMinRecordLength || position + recordLength > buffer.size() ||
          size_t(record[32]) + 33 > recordLength) {
        info.status = DiscCheckStatus::incomplete;
        return info;
      }
      position += recordLength;
      const size_t identifierLength = record[32];
      if (identifierLength == 1 && (record[33] == 0 || record[33] == 1)) continue;  // "." and ".."

      std::string name(reinterpret_cast<const char*>(record + 33), identifierLength);
      const size_t semicolon = name.find(';');
      if (semicolon != std::string::npos) name.resize(semicolon);
      while (!name.empty() && name.back() == '.') name.pop_back();
      if (name.empty() || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) continue;

      const uint32_t sector = le32(record + 2);
      const uint32_t length = le32(record + 10);
      if (record[25] & 0x02) {
        stack.push_back({directory.prefix + name + "/", sector, length});
      } else if (directory.prefix.empty() && equalsNoCase(name, kManifestName)) {
        // The data folder's manifest has this name at the root; as in a disc
        // folder, a file of that name is not part of the disc.
        continue;
      } else {
        std::string path = directory.prefix + name;
        if (listed.insert(path).second) info.files.push_back({std::move(path), sector, length});
      }
    }
  }

  for (const DiscFile& entry : info.files) {
    if (uint64_t(entry.sector) * kSectorBytes + entry.size > fileSize) {
      info.status = DiscCheckStatus::incomplete;
      return info;
    }
  }

  std::optional<std::string> text;
  for (const DiscFile& entry : info.files) {
    if (!equalsNoCase(entry.name, "SYSTEM.CNF")) continue;
    if (entry.size <= kMaxSystemCnfBytes) {
      std::string bytes(size_t(entry.size), '\0');
      if (readExactly(in, uint64_t(entry.sector) * kSectorBytes, bytes.data(), bytes.size())) text = std::move(bytes);
    }
    break;
  }
  in.close();
  parseSystemCnf(info, text);
  if (info.status == DiscCheckStatus::ok) {
    bool present = false;
    for (const DiscFile& entry : info.files) present = present || equalsNoCase(entry.name, info.bootFile);
    if (!present) info.status = DiscCheckStatus::incomplete;
  }
  if (info.status == DiscCheckStatus::ok) info.status = checkImageBoots(file, info);
  finalizeDiscInfo(info);
  return info;
}

}  // namespace velk::disc
