#pragma once
// GsGifWorker: the "GS GIF" thread that parses GIF packets while the EE goes on.
//
// The EE thread copies each packet into an 8 MiB byte ring and continues; the
// worker takes records out in order and hands packets to GS::processGIFPacket.
// Display changes travel through the same ring so they stay ordered with the
// drawing. Any later GS entry from a thread that queued work first waits until
// the worker has caught up (waitForEe), so GS results keep program order.
//
// One worker belongs to one GS and is started on the first queued packet. Its
// destructor lets the worker drain every queued record and joins it, so no
// record outlives the GS it names. Producers are serialised by a mutex (the
// GIF path and display changes both come from the EE thread, but nothing else
// guarantees there is only one).

#include "gs_raster_backend.h"

#include "core/gs_time_total.h"
#include "core/host_worker_wait.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class GS;

// Total time EE-side threads spent waiting for the GS (ring room and EE waits),
// read by the game layer's performance report; the process's GS time total.
extern std::atomic<uint64_t>& gsEeWaitNanoseconds;

// True on a "GS GIF" worker thread.
bool isGsGifWorkerThread();

struct GsEeWaitStatistic {
  std::string name;
  uint64_t count = 0;
  uint64_t nanoseconds = 0;
};

class GsGifWorker {
public:
  static constexpr uint64_t kRingBytes = 0x80'0000;
  static constexpr uint64_t kRingMask = kRingBytes - 1;
  static constexpr uint32_t kMaxPacketBytes = 0x1F'FFF0;
  static constexpr uint32_t kWrapMarker = 0xFFFF'FFFF;
  static constexpr uint32_t kDisplayChangeMarker = 0xFFFF'FFFE;
  static constexpr uint32_t kDisplayChangeRecordBytes = 144;
  static constexpr uint32_t kWaitTableEntries = 31;

  explicit GsGifWorker(GS& gs, bool statisticsOn);
  ~GsGifWorker();  // stop()
  GsGifWorker(const GsGifWorker&) = delete;
  GsGifWorker& operator=(const GsGifWorker&) = delete;

  // Copies the packet into the ring; false for packets above kMaxPacketBytes.
  bool enqueue(const uint8_t* data, uint32_t bytes);
  // False when the worker was never started.
  bool queueDisplayChange(const GsDisplayRequest& request);
  // The EE wait: returns once every record queued so far is processed. Does
  // nothing on the worker itself or on a thread that never queued work here.
  void waitForEe(const char* name);
  // The same wait for a guest read of a status the worker produces (CSR's
  // FINISH and SIGNAL, SIGLBLID), bounded in host time so that a poll loop
  // never turns the worker's latency into guest cycles nor hangs on a stuck
  // worker. False when the bound ended it; then later reads do not wait
  // until the worker has caught up with that wait. The bound is a parameter
  // for tests, which must not depend on how fast a loaded machine runs.
  bool waitForStatusRead(uint64_t boundNanoseconds = velk::kHostWorkerWaitBoundNanoseconds);
  // Lets the worker process every queued record, then joins it. Call it with
  // no producer left; later packets would start a new thread.
  void stop();
  bool started() const { return m_started.load(std::memory_order_acquire); }
  // Whether the calling thread has queued work to this worker.
  bool callerHasQueuedWork() const;

  // Per-name wait counts and times of the current period (statistics on only).
  std::vector<GsEeWaitStatistic> waitStatistics() const;
  uint64_t producedPosition() const { return m_produced.load(); }
  uint64_t consumedPosition() const { return m_consumed.load(); }

private:
  void start();
  void run();
  void wakeWorker();
  uint64_t reserve(uint64_t size, uint64_t& writePosition);
  void publish(uint64_t end);
  void countWait(const char* name, uint64_t nanoseconds);
  void processRecords(uint64_t until);
  // Waits until every record queued so far is processed (0: without bound).
  bool waitForQueuedWork(const char* name, uint64_t boundNanoseconds);

  GS& m_gs;
  const uint64_t m_serial;
  const bool m_statisticsOn;
  std::unique_ptr<uint8_t[]> m_ring;
  std::atomic<bool> m_started{false};
  std::atomic<uint64_t> m_produced{0};
  std::atomic<uint64_t> m_consumed{0};
  std::atomic<uint64_t> m_statusGaveUpAt{0};  // the produced position when a status wait last ran out
  std::atomic<bool> m_sleeping{false};
  std::atomic<bool> m_stop{false};
  std::mutex m_producerMutex;  // one producer at a time
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  std::thread m_thread;

  mutable std::mutex m_statisticsMutex;
  struct WaitEntry {
    const char* name = nullptr;
    uint64_t count = 0;
    uint64_t nanoseconds = 0;
  };
  WaitEntry m_waits[kWaitTableEntries];
  uint64_t m_periodStart = 0;  // steady-clock ns; 0 before the first counted wait
};
