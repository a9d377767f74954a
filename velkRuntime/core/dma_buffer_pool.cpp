// DmaBufferPool: spare gathering buffers for chain walks, so that steady
// traffic reuses a few large vectors instead of allocating per start.

#include "dma.h"
#include "neighbour_services.h"

#include <mutex>

namespace {

constexpr size_t kPoolLimit = 4;

// Process-wide; chain walks run on the game thread, but library handlers on
// other threads may start channels too, hence the mutex.
std::mutex g_poolMutex;
std::vector<std::vector<uint8_t>> g_pool;

}  // namespace

std::vector<uint8_t> takeDmaBuffer() {
  if (abExperimentMode.load(std::memory_order_relaxed) == 6) return {};  // experiment: no pool
  std::lock_guard<std::mutex> lock(g_poolMutex);
  if (g_pool.empty()) return {};
  std::vector<uint8_t> buffer = std::move(g_pool.back());
  g_pool.pop_back();
  return buffer;
}

void returnDmaBuffer(std::vector<uint8_t>&& buffer) {
  if (buffer.capacity() == 0) return;
  buffer.clear();
  std::lock_guard<std::mutex> lock(g_poolMutex);
  if (g_pool.size() < kPoolLimit) g_pool.push_back(std::move(buffer));
}

size_t dmaBufferPoolSize() {
  std::lock_guard<std::mutex> lock(g_poolMutex);
  return g_pool.size();
}
