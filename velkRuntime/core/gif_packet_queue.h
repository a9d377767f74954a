#pragma once
// GifPacketQueue: the ordering buffer between the three GIF paths and the GS
// device. It collects one batch of packets, puts them into path priority
// order (PATH1, PATH2, PATH3; a PATH3 image transfer ahead of a DIRECTHL
// packet) and replays them to its sink, the GS device's packet intake.
// Everything here runs on the game thread; spare packet buffers come from a
// per-thread free list (at most 16 kept, each at most 1 MiB).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct GifPacketRecord {
  uint8_t path = 0;       // 1, 2 or 3
  bool directHl = false;  // a path-2 packet sent by DIRECTHL
  bool image = false;     // a path-3 packet whose first GIFtag has FLG = 2 (IMAGE)
  std::vector<uint8_t> bytes;
};

class GifPacketQueue {
 public:
  // The sink's result is not used.
  using Sink = std::function<bool(const uint8_t* data, uint32_t size)>;

  void setSink(Sink sink) { m_sink = std::move(sink); }
  bool hasSink() const { return static_cast<bool>(m_sink); }
  bool empty() const { return m_records.empty(); }
  size_t size() const { return m_records.size(); }

  // --- gif_packet_queue.cpp -------------------------------------------------
  // Queues a copy; a PATH1 packet finding the queue empty goes straight to
  // the sink. Null, short (< 16 bytes) packets and an empty sink: ignored.
  void push(uint32_t path, const uint8_t* data, uint32_t size, bool directHl);
  // Straight to the sink when nothing is queued (true), else false.
  bool passThrough(const uint8_t* data, uint32_t size);
  // Orders, replays and empties the queue (nothing without a sink).
  void flush();

  // Whether record a goes before record b. Not a strict weak ordering when
  // flagged and plain records of different paths mix, so orderRecords fixes
  // the steps that decide such batches.
  static bool goesBefore(const GifPacketRecord& a, const GifPacketRecord& b);
  // Up to 32 records: insertion; more: runs of 32 by insertion, merged
  // pairwise, taking from the right-hand run only when its head goes first.
  static void orderRecords(std::vector<GifPacketRecord>& records);
  // Spare buffers on this thread's free list.
  static size_t spareBufferCount();
  // Packets that went straight to the sink: by passThrough, and PATH1
  // packets that found the queue empty.
  uint64_t passedThroughCount() const { return m_passedThrough; }
  uint64_t directPath1Count() const { return m_directPath1; }

 private:
  Sink m_sink;
  std::vector<GifPacketRecord> m_records;
  uint64_t m_passedThrough = 0;
  uint64_t m_directPath1 = 0;
};
