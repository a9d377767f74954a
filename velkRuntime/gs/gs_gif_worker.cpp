// The "GS GIF" worker: a byte ring of GIF packets and display changes, parsed
// in order on a thread of its own; and the EE wait.
//
// Ring records start at 16-byte aligned offsets:
// | first 4 bytes | record         | layout                                         | size              |
// |---------------|----------------|------------------------------------------------|-------------------|
// | 0xFFFFFFFF    | wrap marker    | marker word, zero word                         | rest of the lap   |
// | 0xFFFFFFFE    | display change | marker word, zero word, GsDisplayRequest        | 144               |
// | n             | GIF packet     | length word, GS pointer word, n bytes of data   | 16 + n rounded up |
#include "gs_gif_worker.h"

#include "core_placement.h"
#include "gs.h"
#include "gs_internal.h"
#include "gs_spin.h"

#include "core/host_worker_wait.h"
#include "core/signal_stack.h"

#include <pthread.h>

#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <immintrin.h>

// A second name for the GS time total, not a counter of its own: whatever is added here shows up
// there.
std::atomic<uint64_t>& gsEeWaitNanoseconds = gsTimeTotal;

namespace {

// Serials are not handed out twice, so a worker created at the address of a destroyed one is not
// mistaken for it in the threads' lists.
std::atomic<uint64_t> g_nextWorkerSerial{1};

bool& workerThreadFlag() {
  thread_local bool isWorker = false;
  return isWorker;
}

// Serials of the workers the calling thread has queued work to. A thread
// rarely talks to more than one GS.
std::vector<uint64_t>& queuedWorkerSerials() {
  thread_local std::vector<uint64_t> serials;
  return serials;
}

uint64_t nowNanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

inline void cpuPause() { _mm_pause(); }

constexpr int kProducerPauses = 2000;
constexpr int kWorkerPolls = 4000;
constexpr uint64_t kReportPeriodNanoseconds = 10'000'000'000ull;

// A display record has 16 header bytes and 128 for the request; a larger request would spill into
// the next record.
static_assert(sizeof(GsDisplayRequest) <= GsGifWorker::kDisplayChangeRecordBytes - 16);

}  // namespace

bool isGsGifWorkerThread() { return workerThreadFlag(); }

GsGifWorker::GsGifWorker(GS& gs, bool statisticsOn)
    : m_gs(gs), m_serial(g_nextWorkerSerial.fetch_add(1)), m_statisticsOn(statisticsOn) {}

GsGifWorker::~GsGifWorker() { stop(); }

void GsGifWorker::stop() {
  // Held across the join, so no producer can queue a record or start a second thread while this
  // one winds down.
  std::lock_guard<std::mutex> producer(m_producerMutex);
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    // Set under the wake mutex, so the worker either sees it in its check under that mutex or is
    // already waiting when the notification comes.
    m_stop.store(true);
  }
  m_wake.notify_one();
  m_thread.join();
  m_stop.store(false);
  m_started.store(false, std::memory_order_release);
}

bool GsGifWorker::callerHasQueuedWork() const {
  for (uint64_t serial : queuedWorkerSerials())
    if (serial == m_serial) return true;
  return false;
}

void GsGifWorker::start() {
  // A restart after stop() keeps the ring and both positions, so the new thread continues where
  // the old one ended.
  if (!m_ring) m_ring = std::make_unique<uint8_t[]>(kRingBytes);  // zero-filled
  m_thread = std::thread([this] { run(); });
  m_started.store(true, std::memory_order_release);
}

void GsGifWorker::wakeWorker() {
  // publish() stores the position and then reads m_sleeping; the worker sets m_sleeping and then
  // reads the position. In the single order of these atomics at least one sees the other, so no
  // record goes unnoticed. Taking the mutex for a moment lets a worker that is between its check
  // and its wait enter the wait before the notification.
  if (!m_sleeping.load()) return;
  { std::lock_guard<std::mutex> lock(m_wakeMutex); }
  m_wake.notify_one();
}

// Waits for room for a record of size bytes; returns the record's position.
uint64_t GsGifWorker::reserve(uint64_t size, uint64_t& writePosition) {
  const uint64_t produced = m_produced.load();
  writePosition = produced;
  const uint64_t offset = produced & kRingMask;
  // Positions keep counting up across laps, and masking yields the ring offset. A record must not
  // straddle the ring's end: at offset 0x7FFFF0 of the first lap, one of 32 bytes moves to
  // position 0x800000 and the last 16 bytes are skipped.
  if (offset + size > kRingBytes) writePosition = (produced | kRingMask) + 1;
  // Room must cover the skipped tail as well. That tail is shorter than the record, and a record
  // is at most 2 MiB, so the sum stays below 4 MiB and fits once the worker has drained the 8 MiB
  // ring.
  if (writePosition + size - m_consumed.load() > kRingBytes) {
    const uint64_t begin = nowNanoseconds();
    for (int spins = 0; writePosition + size - m_consumed.load() > kRingBytes; ++spins) {
      wakeWorker();
      if (spins < kProducerPauses)
        cpuPause();
      else
        std::this_thread::yield();
    }
    gsEeWaitNanoseconds.fetch_add(nowNanoseconds() - begin);
  }
  // Written only after the wait, since until then the tail may hold records the worker has yet to
  // read. Record sizes are multiples of 16, so the two marker words have room.
  if (writePosition != produced) {
    uint8_t* marker = m_ring.get() + offset;
    gs_detail::storeU64(marker, kWrapMarker);
    gs_detail::storeU64(marker + 8, 0);
  }
  return writePosition;
}

void GsGifWorker::publish(uint64_t end) {
  // Comes after the record's bytes are in place, because the worker may read them as soon as it
  // sees the new position.
  m_produced.exchange(end);
  wakeWorker();
}

bool GsGifWorker::enqueue(const uint8_t* data, uint32_t bytes) {
  // A refused packet is not queued, so the caller has to process it itself, as submitGifPacket
  // does.
  if (bytes > kMaxPacketBytes || (!data && bytes)) return false;
  std::lock_guard<std::mutex> producer(m_producerMutex);
  if (!started()) start();
  // Noted before publishing, so that this thread's later GS entries wait for the packet.
  if (!callerHasQueuedWork()) queuedWorkerSerials().push_back(m_serial);

  // 100 bytes round up to 112, and the header brings the record to 128.
  const uint64_t size = ((static_cast<uint64_t>(bytes) + 15) & ~15ull) + 16;
  uint64_t position = 0;
  reserve(size, position);
  uint8_t* record = m_ring.get() + (position & kRingMask);
  gs_detail::storeU64(record, bytes);
  gs_detail::storeU64(record + 8, reinterpret_cast<uintptr_t>(&m_gs));
  if (bytes) std::memcpy(record + 16, data, bytes);
  publish(position + size);
  return true;
}

bool GsGifWorker::queueDisplayChange(const GsDisplayRequest& request) {
  if (!started()) return false;
  std::lock_guard<std::mutex> producer(m_producerMutex);
  if (!callerHasQueuedWork()) queuedWorkerSerials().push_back(m_serial);
  uint64_t position = 0;
  reserve(kDisplayChangeRecordBytes, position);
  uint8_t* record = m_ring.get() + (position & kRingMask);
  gs_detail::storeU64(record, kDisplayChangeMarker);
  gs_detail::storeU64(record + 8, 0);
  // Clears what an earlier lap left in the part of the record that the request does not fill.
  std::memset(record + 16, 0, kDisplayChangeRecordBytes - 16);
  std::memcpy(record + 16, &request, sizeof(request));
  publish(position + kDisplayChangeRecordBytes);
  return true;
}

void GsGifWorker::processRecords(uint64_t until) {
  uint64_t position = m_consumed.load();
  while (position < until) {
    const uint8_t* record = m_ring.get() + (position & kRingMask);
    const uint32_t first = static_cast<uint32_t>(gs_detail::loadU64(record));
    // Packet lengths stop at 0x1FFFF0, so none can be mistaken for a marker.
    if (first == kWrapMarker) {
      position = (position | kRingMask) + 1;
    } else if (first == kDisplayChangeMarker) {
      GsDisplayRequest request;
      std::memcpy(&request, record + 16, sizeof(request));
      m_gs.deliverDisplayChange(request);
      position += kDisplayChangeRecordBytes;
    } else {
      GS* target = reinterpret_cast<GS*>(static_cast<uintptr_t>(gs_detail::loadU64(record + 8)));
      assert(target == &m_gs);
      target->processGIFPacket(record + 16, first);
      position += ((static_cast<uint64_t>(first) + 15) & ~15ull) + 16;
    }
    // Advanced after each record's work is done, because waiters take it as proof of completion
    // and producers reuse the space behind it.
    m_consumed.store(position);
  }
}

void GsGifWorker::run() {
  // Makes EE waits on this thread return at once; otherwise it could wait for its own progress.
  workerThreadFlag() = true;
  pthread_setname_np(pthread_self(), "GS GIF");
  velk::installThreadSignalStack();  // so that a fault here still reaches the crash report
  int32_t placementClass = 0;
  uint32_t batches = 0, batchesOnEfficiency = 0;
  for (;;) {
    uint64_t produced = m_produced.load();
    if (produced == m_consumed.load()) {
      // The spin ends on a stop request too, so that stop() joins at once.
      for (int poll = 0; poll < kWorkerPolls && produced == m_consumed.load() && !m_stop.load(std::memory_order_relaxed);
           ++poll) {
        gsSpinPause(uint32_t(poll));
        produced = m_produced.load();
      }
      if (produced == m_consumed.load()) {
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        m_sleeping.exchange(true);
        // A second look after announcing sleep, the worker's half of the handshake in
        // wakeWorker().
        produced = m_produced.load();
        if (produced == m_consumed.load()) {
          // Everything queued is processed: a stop request ends the thread.
          if (m_stop.load()) {
            m_sleeping.store(false);
            return;
          }
          m_wake.wait_for(lock, std::chrono::milliseconds(1));
        }
        m_sleeping.store(false);
        continue;
      }
    }
    applyGsCoreSelection(placementClass, batches, batchesOnEfficiency, false);
    processRecords(produced);
  }
}

void GsGifWorker::waitForEe(const char* name) { waitForQueuedWork(name, 0); }

bool GsGifWorker::waitForStatusRead(uint64_t boundNanoseconds) {
  // After a wait that ran out, later reads answer at once until the worker has
  // caught up with it: the worker may be waiting on something the guest does
  // at its checkpoints (a vblank), and the guest's polls must pass them.
  if (m_consumed.load() < m_statusGaveUpAt.load(std::memory_order_relaxed)) return false;
  if (waitForQueuedWork("estado", boundNanoseconds)) return true;
  // The position is read afresh, so records that other threads queued during the wait must also be
  // processed before status reads wait again.
  m_statusGaveUpAt.store(m_produced.load(), std::memory_order_relaxed);
  return false;
}

bool GsGifWorker::waitForQueuedWork(const char* name, uint64_t boundNanoseconds) {
  if (isGsGifWorkerThread() || !started() || !callerHasQueuedWork()) return true;
  // Fixed at entry, so records queued by other threads meanwhile do not prolong the wait.
  const uint64_t target = m_produced.load();
  if (m_consumed.load() >= target) return true;
  const uint64_t begin = nowNanoseconds();
  const bool caughtUp = velk::waitForHostWorker(
      [&] {
        if (m_consumed.load() >= target) return true;
        wakeWorker();
        return false;
      },
      boundNanoseconds);
  const uint64_t elapsed = nowNanoseconds() - begin;
  gsEeWaitNanoseconds.fetch_add(elapsed);
  if (m_statisticsOn) countWait(name, elapsed);
  return caughtUp;
}

void GsGifWorker::countWait(const char* name, uint64_t nanoseconds) {
  std::lock_guard<std::mutex> lock(m_statisticsMutex);
  // Entries fill from the front and keep the name's pointer, so names must outlive the worker, as
  // string literals do. Once all 31 are taken, a further name goes uncounted.
  for (WaitEntry& entry : m_waits) {
    if (!entry.name) entry.name = name;
    if (std::strcmp(entry.name, name) == 0) {
      ++entry.count;
      entry.nanoseconds += nanoseconds;
      break;
    }
  }
  const uint64_t now = nowNanoseconds();
  if (m_periodStart == 0) m_periodStart = now;
  // Checked only when a wait is counted, so a quiet spell postpones the line and stretches the
  // period.
  if (now - m_periodStart < kReportPeriodNanoseconds) return;
  std::string line = "[gs:gif] esperas del EE en 10 s:";
  for (WaitEntry& entry : m_waits) {
    if (!entry.name) break;
    char part[160];
    std::snprintf(part, sizeof part, " %s=%llu/%.1fms", entry.name,
                  static_cast<unsigned long long>(entry.count), entry.nanoseconds / 1e6);
    line += part;
    entry.count = 0;
    entry.nanoseconds = 0;
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
  m_periodStart = now;
}

std::vector<GsEeWaitStatistic> GsGifWorker::waitStatistics() const {
  std::lock_guard<std::mutex> lock(m_statisticsMutex);
  std::vector<GsEeWaitStatistic> result;
  for (const WaitEntry& entry : m_waits) {
    if (!entry.name) break;
    result.push_back({entry.name, entry.count, entry.nanoseconds});
  }
  return result;
}

void GS::submitGifPacket(const uint8_t* data, uint32_t bytes) {
  const int32_t experiment = abExperimentMode.load(std::memory_order_relaxed);
  const bool direct = experiment == 75 || experiment == 76 || experiment == 78;
  if (m_gifMode.load() == GsGifMode::Worker && !direct && !isGsGifWorkerThread() && data &&
      bytes >= 16 && m_worker->enqueue(data, bytes))
    return;
  // Direct calls still keep their place behind packets this thread has queued, because
  // processGIFPacket takes the EE wait first.
  processGIFPacket(data, bytes);
}
