// The GIF packet queue: path ordering of one batch and its replay to the GS.

#include "gif_packet_queue.h"

#include "neighbour_services.h"

#include <cstring>
#include <utility>

namespace {

// Packets are copied into records, ordered and replayed to the sink at flush, and their buffers
// then refill a thread-local free list that push draws from. A packet bypasses the records only
// while none are waiting, so it cannot overtake a queued one. The constants bound the free list
// and set the run length that orderRecords sorts by insertion before merging.
constexpr size_t kSpareBufferLimit = 16;
constexpr size_t kSpareBufferCapacityLimit = 1u << 20;  // 1 MiB
constexpr size_t kInsertionRun = 32;

// Lives for the life of its thread; no lock needed.
thread_local std::vector<std::vector<uint8_t>> t_spareBuffers;

// Insertion over [first, last): a record that goes before the first moves to
// the front, otherwise back past each predecessor it goes before.
void insertionOrder(std::vector<GifPacketRecord>& records, size_t first, size_t last) {
  for (size_t i = first + 1; i < last; ++i) {
    GifPacketRecord moving = std::move(records[i]);
    size_t j = i;
    // The first record is tested first because the ordering is not transitive. For DIRECTHL, plain
    // PATH2, PATH3 image, the image goes before DIRECTHL and moves to the front; stepping back one
    // at a time would stop it at the plain PATH2 record.
    if (GifPacketQueue::goesBefore(moving, records[first])) {
      for (; j > first; --j) records[j] = std::move(records[j - 1]);
    } else {
      for (; j > first + 1 && GifPacketQueue::goesBefore(moving, records[j - 1]); --j)
        records[j] = std::move(records[j - 1]);
    }
    records[j] = std::move(moving);
  }
}

}  // namespace

bool GifPacketQueue::goesBefore(const GifPacketRecord& a, const GifPacketRecord& b) {
  if (a.directHl != b.directHl || a.image != b.image) {
    // These two lines make PATH3 image against DIRECTHL one-sided; by path number alone, 2 < 3
    // would put DIRECTHL first.
    if (a.image && b.directHl) return true;
    if (a.directHl && b.image) return false;
  }
  return a.path < b.path;
}

void GifPacketQueue::orderRecords(std::vector<GifPacketRecord>& records) {
  const size_t count = records.size();
  if (count <= kInsertionRun) {
    insertionOrder(records, 0, count);
    return;
  }
  for (size_t first = 0; first < count; first += kInsertionRun)
    insertionOrder(records, first, first + kInsertionRun < count ? first + kInsertionRun : count);
  std::vector<GifPacketRecord> merged(count);
  // For 70 records the runs are 32, 32 and 6; the first pass gives 64 and 6, the second 70. A tie
  // takes the left record, so equal neighbours keep their arrival order.
  for (size_t run = kInsertionRun; run < count; run *= 2) {
    size_t out = 0;
    for (size_t left = 0; left < count; left += 2 * run) {
      const size_t middle = left + run < count ? left + run : count;
      const size_t end = left + 2 * run < count ? left + 2 * run : count;
      size_t i = left, j = middle;
      while (i < middle && j < end)
        merged[out++] = goesBefore(records[j], records[i]) ? std::move(records[j++]) : std::move(records[i++]);
      while (i < middle) merged[out++] = std::move(records[i++]);
      while (j < end) merged[out++] = std::move(records[j++]);
    }
    records.swap(merged);
  }
}

size_t GifPacketQueue::spareBufferCount() { return t_spareBuffers.size(); }

void GifPacketQueue::push(uint32_t path, const uint8_t* data, uint32_t size, bool directHl) {
  if (!data || size < 16 || !m_sink) return;
  if (path == 1 && m_records.empty()) {
    // Experiments 78 and 79 queue PATH1 packets like the others.
    const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
    if (mode != 78 && mode != 79) {
      ++m_directPath1;
      m_sink(data, size);
      return;
    }
  }
  GifPacketRecord record;
  record.path = static_cast<uint8_t>(path);
  record.directHl = path == 2 && directHl;
  if (path == 3) {
    uint64_t tag;
    std::memcpy(&tag, data, 8);
    record.image = ((tag >> 58) & 3) == 2;
  }
  if (!t_spareBuffers.empty()) {
    record.bytes = std::move(t_spareBuffers.back());
    t_spareBuffers.pop_back();
  }
  record.bytes.resize(size);
  std::memcpy(record.bytes.data(), data, size);
  m_records.push_back(std::move(record));
}

bool GifPacketQueue::passThrough(const uint8_t* data, uint32_t size) {
  if (!m_records.empty() || !m_sink) return false;
  // A null or short packet is dropped here but still returns true, so the caller does not push it.
  if (data && size >= 16) {
    ++m_passedThrough;
    m_sink(data, size);
  }
  return true;
}

void GifPacketQueue::flush() {
  if (!m_sink) return;
  orderRecords(m_records);
  // The sink must not push to this queue during the loop: push_back could move the records being
  // read.
  for (const GifPacketRecord& record : m_records)
    if (!record.bytes.empty()) m_sink(record.bytes.data(), static_cast<uint32_t>(record.bytes.size()));
  for (GifPacketRecord& record : m_records) {
    const size_t capacity = record.bytes.capacity();
    // Capacity, not size, is tested because it is the memory a kept buffer holds; buffers turned
    // away are freed by the clear below.
    if (capacity != 0 && capacity <= kSpareBufferCapacityLimit && t_spareBuffers.size() < kSpareBufferLimit) {
      record.bytes.clear();
      t_spareBuffers.push_back(std::move(record.bytes));
    }
  }
  m_records.clear();
}
