#include "shadow_store.h"

#include <algorithm>
#include <cstring>

namespace {

// The most one store takes of memory, whatever the device allows.
constexpr uint64_t kMostBytes = uint64_t(512) << 20;
constexpr uint64_t kFirstBytes = uint64_t(32) << 20;
// A new shadow holds at least this many rows (a full display), so that
// drawing further down seldom moves it.
constexpr uint32_t kUsualRows = 512;

uint64_t capacityLimit(const VulkanDevice& device) {
  return std::min<uint64_t>(kMostBytes, device.maxStorageBufferBytes()) & ~uint64_t(3);
}

uint32_t roundUp(uint32_t value, uint32_t step) { return (value + step - 1) / step * step; }

}  // namespace

SampleGrid sampleGrid(uint32_t factor) {
  switch (factor) {
    case 2:
      return {1, 1, 2};
    case 4:
      return {2, 2, 1};
    case 8:
      return {2, 2, 2};
    case 16:
      return {4, 4, 1};
    default:
      return {1, 1, 1};
  }
}

ShadowStore::ShadowStore(VulkanDevice& device) : m_device(device) {}

ShadowStore::~ShadowStore() {
  if (m_buffer.buffer) {
    m_device.waitIdle();
    m_device.destroyBuffer(m_buffer);
  }
}

uint32_t ShadowStore::highestFactor(const VulkanDevice& device) {
  // Two frame buffers and two depth buffers of 640 x 512.
  const uint64_t perSample = uint64_t(640) * 512 * 4 * 4;
  for (uint32_t factor : {16u, 8u, 4u, 2u})
    if (perSample * factor <= capacityLimit(device)) return factor;
  return 1;
}

void ShadowStore::configure(uint32_t factor) {
  reset();
  m_factor = factor;
  m_grid = sampleGrid(factor);
  if (factor == 1 && m_buffer.buffer) m_device.destroyBuffer(m_buffer);
}

void ShadowStore::reset() {
  if (m_buffer.buffer) m_device.waitIdle();
  m_shadows.clear();
  m_usedBytes = 0;
  m_full = false;
}

bool ShadowStore::find(uint32_t block, uint32_t bufferWidth, ShadowKind kind, Shadow& out) const {
  for (const Shadow& s : m_shadows)
    if (s.block == block && s.bufferWidth == bufferWidth && s.kind == kind) {
      out = s;
      return true;
    }
  return false;
}

bool ShadowStore::grow(uint64_t neededBytes) {
  const uint64_t limit = capacityLimit(m_device);
  if (neededBytes > limit) return false;
  uint64_t capacity = std::max<uint64_t>(m_buffer.size, std::min(kFirstBytes, limit));
  while (capacity < neededBytes) capacity = std::min(capacity * 2, limit);
  if (capacity <= m_buffer.size) return true;
  // The device may be reading or drawing the old buffer: it finishes first.
  if (m_buffer.buffer) m_device.waitIdle();
  VulkanBuffer larger;
  if (!m_device.createBuffer(larger, capacity, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)) return false;
  if (m_buffer.buffer) {
    m_device.invalidateBuffer(m_buffer);
    std::memcpy(larger.mapped, m_buffer.mapped, m_usedBytes);
    m_device.flushBuffer(larger, 0, m_usedBytes);
    m_device.destroyBuffer(m_buffer);
  }
  m_buffer = larger;
  return true;
}

bool ShadowStore::ensure(uint32_t block, uint32_t bufferWidth, ShadowKind kind, uint32_t rowsNeeded, Shadow& out) {
  if (m_factor == 1 || bufferWidth == 0) return false;
  Shadow* existing = nullptr;
  for (Shadow& s : m_shadows)
    if (s.block == block && s.bufferWidth == bufferWidth && s.kind == kind) existing = &s;
  if (existing && existing->rows >= rowsNeeded) {
    out = *existing;
    return true;
  }
  if (m_full) return false;
  // Rows up to the end of GS memory, at least the usual display's.
  const uint32_t pagesLeft = 512 - std::min(512u, block >> 5);
  const uint32_t rowsInMemory = pagesLeft / bufferWidth * 32;
  const uint32_t needed = roundUp(rowsNeeded, 32);
  const uint32_t rows = std::max(needed, std::min(kUsualRows, rowsInMemory));
  const uint64_t bytes = uint64_t(bufferWidth) * 64 * rows * m_factor * 4;
  if (!grow(m_usedBytes + bytes)) {
    m_full = true;
    return false;
  }
  // A fresh region (nothing the device was given uses it): all zeros.
  std::memset(m_buffer.mapped + m_usedBytes, 0, bytes);
  m_device.flushBuffer(m_buffer, m_usedBytes, bytes);
  Shadow shadow{block, bufferWidth, kind, rows, m_usedBytes / 4};
  m_usedBytes += bytes;
  // A shadow moved to a larger region starts afresh: its samples are taken
  // again from GS memory where it is drawn next.
  if (existing)
    *existing = shadow;
  else
    m_shadows.push_back(shadow);
  out = shadow;
  return true;
}
