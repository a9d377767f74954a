#pragma once
// The renderer's serialised pipeline cache: a small envelope around the
// driver's own VkPipelineCache data that also names the programs the context
// had built, so that the next run builds them at creation (from the driver's
// cache, where it keeps pipelines) instead of on the first frame that needs
// them. Opaque to the program, which stores it whole.
//
// Layout (little-endian): "VNTRPIPE", u32 version 1, u32 programs (bit 0 the
// scan-out, bit 1 the composition program, bit 2 the drawing program), u64 driver bytes n, then n bytes.

#include <cstdint>
#include <vector>

inline constexpr uint32_t kProgramScanOut = 1, kProgramCompose = 2, kProgramRaster = 4;
inline constexpr uint64_t kCacheEnvelopeBytes = 24;

struct CacheEnvelope {
  uint32_t programs = 0;
  const uint8_t* driverData = nullptr;
  uint64_t driverBytes = 0;
};

// False for a blob that is not a whole envelope (it is then not used).
bool readCacheEnvelope(const void* blob, uint64_t bytes, CacheEnvelope& out);
void writeCacheEnvelopeHeader(uint8_t* out, uint32_t programs, uint64_t driverBytes);
