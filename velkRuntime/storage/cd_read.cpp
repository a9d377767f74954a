// Sector reads from the three sources, sceCdRead and sceCdReadChain.

#include "storage/cd_state.h"
#include "storage/storage_paths.h"

#include "core/r5900_context.h"
#include "stubs/ps2_stubs.h"
#include "stubs/stub_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace velk::storage {
namespace {

using detail::CdDriveState;

// Reads sectors for the guest from whichever source applies and answers sceCdRead and its chained
// form. cdReadSectors takes the drive lock, lets readSectorsLocked choose the source and records
// the outcome in lastError. The handlers turn a guest address into a destination clamped to RAM,
// keep the lock for the whole request and move streamingLbn only on success. They call
// cdReadSectors with the lock already held, so it has to be a lock that one thread can take twice.
constexpr uint64_t kRamBytes = 0x400'0000;

// The sector count of the source, when it is known.
bool sourceSectorCount(CdDriveState& state, uint64_t& count) {
  if (const auto image = mountedIsoImage()) {
    count = image->totalSectors;
    return true;
  }
  const StoragePaths paths = storagePaths();
  if (paths.imagePath.empty()) return false;
  // The host is asked for the size once per image path. A failed query leaves imageValid false, so
  // the next call asks again.
  if (!state.imageValid || state.imageSizePath != paths.imagePath) {
    std::error_code error;
    const uintmax_t size = fs::file_size(paths.imagePath, error);
    state.imageSize = error ? ~0ull : size;
    state.imageValid = !error;
    state.imageSizePath = paths.imagePath;
  }
  if (!state.imageValid) return false;
  // Only whole sectors behind the offset count: 10000 bytes with offset 16 leave 9984, which is 4
  // sectors. The comparison keeps an offset beyond the end from wrapping the subtraction.
  count = state.imageSize > paths.imageOffset ? (state.imageSize - paths.imageOffset) / kCdSectorBytes : 0;
  return true;
}

bool readImageSectors(CdDriveState& state, const std::shared_ptr<iop::IsoImage>& image, uint32_t lbn, uint32_t count,
                      uint8_t* destination, uint64_t byteCount) {
  detail::cdCheckSourceKey(state, image);
  // The sum is made in 64 bits; in 32 bits LBN 0xFFFFFFFF plus 2 would wrap to 1 and pass.
  if (!destination || uint64_t(lbn) + count > image->totalSectors) return false;
  // Clears the caller's full byteCount before it is cut to count sectors, so a larger buffer gets
  // a zero tail.
  std::memset(destination, 0, byteCount);
  byteCount = std::min<uint64_t>(byteCount, uint64_t(count) * kCdSectorBytes);
  if (byteCount == 0) return true;
  if (!image->isOpen) return false;
  const uint64_t offset = uint64_t(lbn) * kCdSectorBytes;
  if (offset + byteCount > uint64_t(image->totalSectors) * kCdSectorBytes) return false;
  return image->readBytes(offset, destination, byteCount);
}

bool readSectorsLocked(CdDriveState& state, uint32_t lbn, uint32_t count, uint8_t* destination, uint64_t byteCount) {
  // A mounted image settles the matter: when its read fails, neither the loose files nor the raw
  // image is tried.
  if (const auto image = mountedIsoImage()) return readImageSectors(state, image, lbn, count, destination, byteCount);
  if (const CdMappedFile* file = detail::cdFindMappedFile(state, lbn))
    return cdReadHostFile(file->hostPath, uint64_t(lbn - file->baseLbn) * kCdSectorBytes, destination, byteCount);
  const StoragePaths paths = storagePaths();
  if (!paths.imagePath.empty()) {
    uint64_t sectors = 0;
    // When the size could not be found out the range check is skipped, and opening the file
    // decides.
    if (sourceSectorCount(state, sectors) && (lbn >= sectors || uint64_t(lbn) + count > sectors)) return false;
    return cdReadHostFile(paths.imagePath, uint64_t(lbn) * kCdSectorBytes + paths.imageOffset, destination, byteCount);
  }
  std::cerr << "sceCdRead unresolved LBN 0x" << ps2_stubs::hexText(lbn) << " sectors=" << count
            << " (no mapped file and no configured CD image)\n";
  return false;
}

}  // namespace

bool cdReadHostFile(const fs::path& path, uint64_t offset, uint8_t* destination, uint64_t byteCount) {
  if (!destination) return false;
  if (byteCount == 0) return true;
  std::memset(destination, 0, byteCount);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // Seeking beyond the end of a regular file succeeds, so a read there returns true with a buffer
  // of zeros.
  bool ok = ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
  if (ok) std::fread(destination, 1, byteCount, file);  // a short read leaves the rest zero
  std::fclose(file);
  return ok;
}

bool cdReadSectors(uint32_t lbn, uint32_t count, uint8_t* destination, uint64_t byteCount) {
  CdDriveState& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  const bool ok = readSectorsLocked(state, lbn, count, destination, byteCount);
  // A successful read also clears the error that an earlier call left.
  state.lastError = ok ? 0 : -1;
  return ok;
}

bool cdLbnIsKnown(uint32_t lbn) {
  CdDriveState& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  // Registered files are checked before the image count because their synthetic LBNs can lie
  // beyond its sectors.
  if (detail::cdFindMappedFile(state, lbn)) return true;
  uint64_t sectors = 0;
  return sourceSectorCount(state, sectors) && lbn < sectors;
}

}  // namespace velk::storage

namespace ps2_stubs {

using namespace velk::storage;

namespace {

// A read destination is a RAM offset (never the scratchpad); the transfer
// stops at the end of the 64 MB.
struct RamDestination {
  // Null when there is no guest RAM, which the read functions refuse.
  uint8_t* data;
  uint64_t bytes;
};
RamDestination ramDestination(uint8_t* rdram, uint32_t address, uint32_t count) {
  const uint32_t offset = address & 0x3FF'FFFFu;
  // The mask keeps the low 26 bits, so 0x20100000 means RAM offset 0x100000. Two sectors at offset
  // 0x3FFF000 ask for 4096 bytes and just fit; four would be cut to the same 4096.
  return {rdram ? rdram + offset : nullptr, std::min<uint64_t>(kRamBytes - offset, uint64_t(count) * kCdSectorBytes)};
}

}  // namespace

// Answered as the game asked: the sectors at a0 into a2, or, when they cannot
// be read, a zero-filled destination, v0 = 0 and -1 for sceCdGetError. (The
// arguments are never tried in another order: a count or an LBN taken for an
// address would write disc data over unrelated guest memory.)
void sceCdRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t lbn = argWord(ctx, 0);
  const uint32_t count = argWord(ctx, 1);
  const uint32_t address = argWord(ctx, 2);
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  // An empty read succeeds without looking at the address, and only moves the position; lastError
  // keeps its value.
  if (count == 0) {
    state.streamingLbn = lbn;
    return setReturn(ctx, 1);
  }
  const RamDestination destination = ramDestination(rdram, address, count);
  if (cdReadSectors(lbn, count, destination.data, destination.bytes)) {
    state.streamingLbn = lbn + count;
    return setReturn(ctx, 1);
  }
  // Some failures, such as an LBN outside the image, return before the buffer was cleared, so it
  // is cleared here for all of them.
  if (destination.data) std::memset(destination.data, 0, destination.bytes);
  state.lastError = -1;
  // Limits the report to 32 lines, so a game that keeps retrying does not flood the log.
  if (state.unresolvedReadLines < 32) {
    ++state.unresolvedReadLines;
    std::cerr << "[sceCdRead] unresolved request pc=0x" << hexText(ctx->pc) << " ra=0x"
              << hexText(ctx->gpr[kRegRa].u32[0]) << " a0=0x" << hexText(lbn) << " a1=0x" << hexText(count) << " a2=0x"
              << hexText(address) << '\n';
  }
  setReturn(ctx, 0);
}

void sceCdReadChain(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  if (!rdram) return setReturn(ctx, 0);
  const uint32_t chain = argWord(ctx, 0);
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  // Entries are 16 bytes apart, of which 12 are used. The limit of 64 ends a chain that has no
  // terminator, and reaching it counts as success.
  for (uint32_t i = 0; i < 64; ++i) {
    GuestSpan entry = stubGuestSpan(rdram, chain + 16 * i, 12);
    if (!entry) return setReturn(ctx, 0);
    uint32_t words[3];
    std::memcpy(words, entry.data, sizeof words);
    const auto [lbn, count, address] = words;
    if (lbn == 0xFFFF'FFFFu || count == 0) return setReturn(ctx, 1);
    const RamDestination destination = ramDestination(rdram, address, count);
    // Entries already read stay in guest memory, and streamingLbn stays behind the last good one.
    if (!cdReadSectors(lbn, count, destination.data, destination.bytes)) return setReturn(ctx, 0);
    state.streamingLbn = lbn + count;
  }
  setReturn(ctx, 1);
}

}  // namespace ps2_stubs
