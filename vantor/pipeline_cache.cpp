/*
 * Checks and writes the 24-byte header in front of the driver's pipeline cache data.
 */
#include "pipeline_cache.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'V', 'N', 'T', 'R', 'P', 'I', 'P', 'E'};
constexpr uint32_t kVersion = 1;

}  // namespace

bool readCacheEnvelope(const void* blob, uint64_t bytes, CacheEnvelope& out) {
  out = CacheEnvelope{};
  if (!blob || bytes < kCacheEnvelopeBytes) return false;
  const uint8_t* p = static_cast<const uint8_t*>(blob);
  uint32_t version = 0;
  uint64_t driverBytes = 0;
  std::memcpy(&version, p + 8, 4);
  std::memcpy(&out.programs, p + 12, 4);
  std::memcpy(&driverBytes, p + 16, 8);
  // The length must match exactly, so both a truncated blob and one with extra bytes are refused;
  // programs was already filled in, hence the reset.
  if (std::memcmp(p, kMagic, 8) != 0 || version != kVersion || driverBytes != bytes - kCacheEnvelopeBytes) {
    out = CacheEnvelope{};
    return false;
  }
  // Points into the caller's blob without copying, so the blob must outlive the envelope's use.
  out.driverData = p + kCacheEnvelopeBytes;
  out.driverBytes = driverBytes;
  return true;
}

void writeCacheEnvelopeHeader(uint8_t* out, uint32_t programs, uint64_t driverBytes) {
  std::memcpy(out, kMagic, 8);
  std::memcpy(out + 8, &kVersion, 4);
  std::memcpy(out + 12, &programs, 4);
  std::memcpy(out + 16, &driverBytes, 8);
}
