#pragma once
// GSThreadedBackend: the default GS backend. It owns one GSCpuBackend and runs
// it on a worker thread named "GS raster"; the GS device's calls become
// commands in a ring of 16,384 entries and return as soon as the command is
// written. The few calls whose answer depends on the software backend's state
// (pixel reads, VRAM copies, local-to-host bytes, initialisation) first drain
// the ring and then call the software backend on the caller's thread.
//
// Display scan-out is decoupled from drawing: the worker copies the displayed
// part of GS memory into a snapshot, and the presenting thread composes its
// picture from the newest finished snapshot with a software backend of its
// own; only the first picture waits for the worker. The guest's display
// changes are queued in drawing order and never dropped; a snapshot the band
// workers copy is published as soon as they finish it.
//
// FINISH (Synchronize kind 0) and the drains wait for the worker and for the
// band workers: when they return every earlier command is in GS memory.
//
// Implemented in:
//   threaded_backend.cpp          construction, destruction, slots, enqueue, requestScanOut, drain, costs
//   threaded_backend_worker.cpp   the worker loop and its statistics line
//   threaded_backend_scanout.cpp  ScanOutFrame, latestFrame, snapshots
//
// Threads: the GS device calls the slots one at a time under its GS lock (game
// thread or "GS GIF" worker); presentation calls ScanOutFrame and latestFrame
// with only the GS's backend lock; the "GS GIF" worker (or the game thread)
// calls requestScanOut under the GS lock. Every command is written under the producer spin lock.
// The destructor lets the worker execute every queued command and joins it,
// then stops the software backend's band workers: no thread outlives the
// objects it points into.

#include "gs/cpu_backend.h"
#include "gs/gs_raster_backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Times a producer woke the sleeping "GS raster" worker (all backends of the
// process), read by the game layer's performance report.
extern std::atomic<uint64_t> gsRasterWakeCount;

// Whether the "GS raster" worker, out of commands, spins on for new ones
// (else it sleeps): for 30 us, counted from the start of its spin or, when it
// follows the band threads, from the last poll that saw them still drawing
// what it queued; never longer than 1 ms in all, so lanes that stay behind
// do not keep a core spinning.
bool gsRasterSpinContinues(uint64_t spinNanoseconds, uint64_t sinceBandsDrewNanoseconds);

// The backend a GS starts with: GSCpuBackend when VELK_GS_THREAD begins with
// '0', otherwise GSThreadedBackend.
std::unique_ptr<GSRasterBackend> createGsRasterBackend();

class alignas(64) GSThreadedBackend final : public GSRasterBackend {
public:
  static constexpr uint32_t kRingEntries = 16384;
  static constexpr uint64_t kRingCostLimit = 2'000'000;
  static constexpr uint32_t kCommandOverhead = 32;
  static constexpr uint32_t kScanOutCost = 65'536;

  // The software backend gets VELK_GS_HILOS raster threads (4 when unset).
  GSThreadedBackend();
  explicit GSThreadedBackend(uint32_t rasterThreads);
  ~GSThreadedBackend() override;
  GSThreadedBackend(const GSThreadedBackend&) = delete;
  GSThreadedBackend& operator=(const GSThreadedBackend&) = delete;

  // GSRasterBackend slots.
  void Initialize(uint8_t* vram, uint32_t vramBytes) override;
  void Reset() override;
  void DrawPrimitive(const GsPrimitive& primitive) override;
  void LoadClut(const GsTex0& tex0, const GsTexClut& texclut) override;
  void BeginTransfer(const GsTransferSetup& setup) override;
  void WriteTransferData(const uint8_t* data, uint32_t bytes) override;
  void Flush() override;
  void TextureFlush() override;
  void Synchronize(int32_t kind) override;
  GsDisplayFrame* ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest& request) override;
  bool ClearFramebuffer(const GSContext& context, uint32_t colour) override;
  uint32_t ConsumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes) override;
  uint32_t ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) override;
  void WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                 uint32_t value) override;
  void CopyVram(std::vector<uint8_t>& out) override;
  GsTransferState* GetTransferState(GsTransferState* out) override;

  // The drawing kick's entry when no state register changed since the last
  // primitive: queues only the vertices when it can.
  void drawSameContext(const GsPrimitive& primitive);
  // Asynchronous scan-out of a display change of the guest: queued in drawing
  // order, it waits for room like a draw, so that no shown picture is
  // dropped (a full ring holds the GS device's caller, as a draw would).
  void requestScanOut(const GsDisplayRequest& request);
  // The newest composed picture, without queueing anything.
  GsDisplayFrame* latestFrame(GsDisplayFrame* out);
  // Lets the software backend finish display copies on its band workers.
  void enableAsynchronousDisplayCopy();

  // Pixel estimate of a primitive, at most 4,000,000 (without the overhead).
  static uint32_t estimatePrimitiveCost(const GsPrimitive& primitive);

  // Counters for tests and the statistics line.
  struct Counters {
    uint64_t written = 0;       // commands written
    uint64_t draws = 0;         // Draw commands written
    uint64_t drawVertices = 0;  // DrawVertices commands written
    uint64_t fullWaits = 0;     // producers that found the ring full
    uint64_t drainWaits = 0;    // drains that had to wait
    uint64_t scanOutsExecuted = 0;
    uint64_t scanOutsSkipped = 0;
  };
  Counters counters() const;

  // Tests only: the worker finishes every command queued so far (this call
  // returns when it has), then takes none queued later until resumed, so that
  // the ring holds exactly what the test queues meanwhile and can be filled to
  // its limit; a hold while held lets the worker catch up the same way. Call
  // it with no other producer running. And a clock for the 33 ms scan-out rule.
  void holdWorkerForTest(bool hold);
  using Clock = uint64_t (*)();
  void setClockForTest(Clock clock) { m_clock = clock; }

private:
  enum class CommandKind : int8_t {
    Draw = 0,
    LoadClut = 1,
    BeginTransfer = 2,
    TransferData = 3,
    TextureFlush = 4,
    Clear = 5,
    WriteVram = 6,
    ScanOut = 7,
    DrawVertices = 8,
  };
  struct ClutPayload {
    GsTex0 tex0;
    GsTexClut texclut;
  };
  struct ClearPayload {
    GSContext context;
    uint32_t colour;
  };
  struct WriteVramPayload {
    uint32_t psm, bp, bw, x, y, value;
  };
  struct VerticesPayload {
    GsVertex vertices[3];
    uint8_t vertexCount;
  };
  // One ring record: the payload of its kind (only TransferData owns memory,
  // kept outside the union), the kind and the cost including the overhead.
  struct GsCommand {
    union Payload {
      Payload() : draw() {}
      GsPrimitive draw;
      ClutPayload clut;
      GsTransferSetup transfer;
      ClearPayload clear;
      WriteVramPayload writeVram;
      GsDisplayRequest scanOut;
      VerticesPayload vertices;
    } payload;
    std::vector<uint8_t> data;
    CommandKind kind = CommandKind::Draw;
    uint32_t cost = 0;
  };
  template <class Fill>
  void enqueue(CommandKind kind, uint64_t cost, bool urgent, Fill&& fill);
  void queueDraw(const GsPrimitive& primitive);
  void queueScanOut(const GsDisplayRequest& request);  // waits for room, not urgent
  bool tryQueueScanOut(const GsDisplayRequest& request, uint64_t cost);
  bool ringFull(uint64_t cost) const;
  void writeCommand(GsCommand& command, CommandKind kind, uint64_t cost, bool urgent);
  void wakeAfterWrite(bool urgent);
  void drain();
  bool drawingSwitchedOff() const;

  // threaded_backend_worker.cpp
  void workerLoop();
  void execute(uint64_t sequence, GsCommand& command);
  // Executes the command at sequence, or the run of same-state triangles
  // starting there (up to end); adds their costs to cost and returns the
  // sequence after them.
  uint64_t executeFrom(uint64_t sequence, uint64_t end, uint64_t& cost);
  void recycle(std::vector<uint8_t>&& buffer);

  // threaded_backend_scanout.cpp
  void executeScanOut(uint64_t sequence, const GsDisplayRequest& request);
  void publishSnapshot(const GsDisplayRequest& request);
  void publishFinishedCopy();
  void pollDisplayCopy();
  GsDisplayFrame takeLatestFrame();
  void finishScanOut();

  uint64_t now() const { return m_clock(); }
  static uint64_t steadyNanoseconds();

  std::unique_ptr<GSCpuBackend> m_inner;
  std::unique_ptr<GsCommand[]> m_ring;

  // Producer side, guarded by m_producerLock. Each side's own fields start
  // a line of their own: the worker reads the pointers above for every
  // command, and a line both write moves between their cores every time.
  alignas(64) std::atomic<uint8_t> m_producerLock{0};
  uint64_t m_writeIndex = 0;
  uint64_t m_producedCost = 0;
  uint64_t m_cachedCompleted = 0;
  uint64_t m_cachedConsumedCost = 0;
  uint32_t m_wakeCounter = 0;
  uint32_t m_lastWokenSleep = 0;
  // Draw slots only (serialised by the GS lock).
  GsDrawState m_lastContext;
  bool m_contextValid = false;
  // The worker's own.
  alignas(64) GsPrimitive m_workerPrimitive;

  alignas(64) std::atomic<uint64_t> m_publishedIndex{0};
  alignas(64) std::atomic<uint64_t> m_completedIndex{0};
  std::atomic<uint64_t> m_consumedCost{0};
  std::atomic<bool> m_workerBusy{false};
  alignas(64) std::atomic<bool> m_workerSleeping{false};
  std::atomic<uint32_t> m_sleepCount{0};
  std::atomic<uint32_t> m_waitingProducers{0};
  // Drains blocked on m_workerIdle: the worker tells them when a batch
  // leaves it idle, not only when it goes to sleep after its spin.
  std::atomic<uint32_t> m_waitingDrains{0};
  std::atomic<bool> m_stopRequested{false};
  // The worker spins instead of sleeping while band threads draw what it
  // queued (threaded_backend_worker.cpp): only with a core to spare for it.
  bool m_spinWhileBandsDraw = false;
  // Tests only: the worker takes no command at or past this index (~0: not held).
  std::atomic<uint64_t> m_holdIndex{~0ull};
  std::mutex m_mutex;
  std::condition_variable m_workerWake;
  std::condition_variable m_spaceFreed;
  std::condition_variable m_workerIdle;
  std::atomic<uint64_t> m_fullWaits{0};
  std::atomic<uint64_t> m_drainWaits{0};
  std::atomic<uint64_t> m_producerWaitNs{0};
  std::atomic<uint64_t> m_written{0}, m_draws{0}, m_drawVertices{0};
  std::atomic<uint64_t> m_scanOutsExecuted{0}, m_scanOutsSkipped{0};

  std::mutex m_poolMutex;
  std::vector<std::vector<uint8_t>> m_bufferPool;

  // Scan-out (threaded_backend_scanout.cpp).
  std::atomic<uint64_t> m_latestScanOutIndex{~0ull};
  uint64_t m_lastScanOutTime = 0;  // worker only
  bool m_scanOutExecuted = false;  // worker only
  std::mutex m_frameMutex;
  // The in-flight snapshot is the worker's while no copy is pending; the
  // pending job, its snapshot and the published one change only under
  // frameMutex (the job is read without it to see whether to look).
  std::vector<uint8_t> m_inflightBytes;
  std::atomic<uint64_t> m_pendingCopyJob{0};
  GsDisplayRequest m_inflightRegisters;
  std::vector<uint8_t> m_publishedBytes;
  GsDisplayRequest m_publishedRegisters;
  uint64_t m_publishedSequence = 0;
  std::mutex m_scanOutMutex;
  std::vector<uint8_t> m_consumerBytes;
  GsDisplayRequest m_consumerRegisters;
  uint64_t m_consumerSequence = 0;
  GsDisplayFrame m_cachedFrame;

  Clock m_clock = &GSThreadedBackend::steadyNanoseconds;
  std::thread m_worker;  // last: started when everything above exists
};
