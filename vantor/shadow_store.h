#pragma once
// ShadowStore: the high-resolution shadows of the buffers the device draws
// into while super-sampling. Each frame buffer (and each depth buffer) the
// GPU rasteriser draws to gets a shadow holding N samples per GS pixel
// (SampleGrid), row by row:
//   word offset + ((y * width + x) * N + sample), width = FBW x 64 pixels.
// The rasteriser draws into the samples and writes the resolved pixel (the
// samples' average; for depth, sample 0) into GS memory, so everything that
// reads GS memory sees an ordinary picture; the scan-out reads the samples
// for the high-resolution picture.
//
// A shadow is never told when something else writes its pixels in GS memory
// (the CPU GS, uploads, local-to-local moves, host writes, the device drawing
// the same memory through another buffer): a pixel's samples count as current
// only while they resolve to exactly the word GS memory holds, and otherwise
// stand for that word alone. A fresh shadow is all zeros, which is current
// exactly where GS memory holds 0.
//
// All shadows live in one host-visible buffer, given out front to back; it
// grows (the device idle, the contents kept) up to what a program may
// address, and when even that is full every shadow is dropped at once
// (reset), which loses detail, never a picture.
//
// Threading: the bridge's one caller.

#include "vulkan_device.h"

#include <cstdint>
#include <vector>

// Where a factor's samples lie in a pixel: the pixel cut into cellsX x
// cellsY cells, each holding one sample at its centre or two on its
// diagonal (at a quarter and three quarters of it), numbered cell by cell,
// rows first. Factor 2: the pixel's diagonal pair; 4: 2 x 2; 8: a diagonal
// pair in each quarter; 16: 4 x 4. Every factor from 4 up fills each quarter
// of the pixel alike, which the high-resolution picture shows.
struct SampleGrid {
  uint32_t cellsX = 1, cellsY = 1, perCell = 1;
  uint32_t samples() const { return cellsX * cellsY * perCell; }
};
SampleGrid sampleGrid(uint32_t factor);

enum class ShadowKind : uint32_t { Colour = 0, Depth = 1 };

struct Shadow {
  uint32_t block = 0, bufferWidth = 0;  // base block and FBW of the buffer
  ShadowKind kind = ShadowKind::Colour;
  uint32_t rows = 0;  // rows 0 to rows - 1 are held
  uint64_t offsetWords = 0;
};

class ShadowStore {
 public:
  explicit ShadowStore(VulkanDevice& device);
  ~ShadowStore();
  ShadowStore(const ShadowStore&) = delete;
  ShadowStore& operator=(const ShadowStore&) = delete;

  // The highest factor whose shadows of a few 640 x 512 buffers fit in one
  // storage buffer of this device (16, 8, 4, or 2).
  static uint32_t highestFactor(const VulkanDevice& device);

  // Drops every shadow and draws with this factor from now on (1: none).
  void configure(uint32_t factor);
  uint32_t factor() const { return m_factor; }
  const SampleGrid& grid() const { return m_grid; }

  // The shadow of that buffer holding at least rows 0 to rowsNeeded - 1,
  // made (or moved to a larger one) when needed; false when the store is
  // full (the caller then draws without one and resets the store once the
  // device is done with what it was given).
  bool ensure(uint32_t block, uint32_t bufferWidth, ShadowKind kind, uint32_t rowsNeeded, Shadow& out);
  bool find(uint32_t block, uint32_t bufferWidth, ShadowKind kind, Shadow& out) const;
  bool full() const { return m_full; }
  // Waits for the device, then forgets every shadow.
  void reset();

  // The buffer holding every shadow (no buffer before the first one).
  const VulkanBuffer& buffer() const { return m_buffer; }

 private:
  bool grow(uint64_t neededBytes);

  VulkanDevice& m_device;
  uint32_t m_factor = 1;
  SampleGrid m_grid;
  VulkanBuffer m_buffer;
  uint64_t m_usedBytes = 0;
  bool m_full = false;
  std::vector<Shadow> m_shadows;
};
