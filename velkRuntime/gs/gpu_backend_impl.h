#pragma once
// GSGpuBackend::Impl: the GPU backend's private state, shared by its files
// (gpu_backend.h lists them). Lock order: vramCopyMutex before queueMutex;
// the worker never takes vramCopyMutex; qualityMutex, frameMutex and
// cacheSaverMutex are leaves.

#include "gs/cpu_backend.h"
#include "gs/gpu_backend.h"
#include "vantor/pgs.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The bridge's 21 functions, resolved by name (gpu_loader.cpp).
struct PgsApi {
  void* module = nullptr;
#define VELK_PGS_MEMBER(name, result, params) name##_fn name = nullptr;
  PGS_EXPORTS(VELK_PGS_MEMBER)
#undef VELK_PGS_MEMBER
};

// Kinds of GpuGsCommand, the 16-byte header of each record in the queue.
enum : uint32_t { kGpuCommandGif = 0, kGpuCommandRegister = 1, kGpuCommandScanOut = 2, kGpuCommandClosure = 3 };

struct GpuGsCommand {
  uint32_t kind;
  uint32_t value;
  uint64_t argument;
};
static_assert(sizeof(GpuGsCommand) == 16);

// The 128-byte payload of a scan-out: the 15 request words, then SMODE1.
struct GpuScanOutPayload {
  uint64_t words[16];
};
static_assert(sizeof(GpuScanOutPayload) == 128);

inline constexpr uint64_t kGpuQueueLimitBytes = 64ull << 20;
// How many display changes the guest may queue before the worker reaches
// them: a device slower than the guest would otherwise fall further behind
// with every frame, showing pictures seconds old.
inline constexpr uint64_t kGpuFlipsAhead = 2;

using GpuClock = std::chrono::steady_clock;

struct alignas(64) GSGpuBackend::Impl {
  PgsApi api;
  PgsContext* context = nullptr;
  std::string deviceName;
  PgsDeviceIdentity deviceIdentity{};
  std::string path;  // the bridge library, for messages

  // vulkan-pipelines.bin (gpu_pipeline_cache.cpp)
  std::string cachePath;
  PipelineCacheState cacheState = PipelineCacheState::NoFile;
  uint64_t savedCacheSize = 0;
  std::thread cacheSaver;
  std::mutex cacheSaverMutex;
  std::condition_variable cacheSaverWake;
  bool cacheSaverStop = false;
  std::vector<uint8_t> loadedCache;
  PgsDeviceIdentity loadedIdentity{};

  // the queue and the worker (gpu_queue.cpp)
  std::thread worker;
  std::mutex queueMutex;
  std::condition_variable workAvailable, spaceAvailable, workerSignal;
  std::vector<uint8_t> pendingCommands, executingCommands;
  bool stopping = false, started = false;
  std::string error;
  std::atomic<uint64_t> vramGeneration{0};

  const uint64_t* privilegedRegisters = nullptr;

  // quality (gpu_quality.cpp)
  GSGpuQuality requestedQuality;
  mutable std::mutex qualityMutex;
  GSGpuQuality currentQuality;
  bool dynamicSupersampling = true;
  bool refuseCpuDevice = false;  // refuseCpuGpuDevice, at creation
  std::atomic<uint32_t> scanOutFlags{PGS_SCAN_DEFAULT};
  bool scanOutFromVram = false, normaliseDisplay = true, gpuCompose = true, cpuCompose = false, mergeScanOuts = true;

  // merged scan-outs (gpu_scanout.cpp)
  bool scanOutPending = false;
  GpuScanOutPayload pendingScanOut{};
  GpuClock::time_point pendingSince{};
  uint64_t scanOutsExecuted = 0;
  std::atomic<uint64_t> scanOutsExecutedPublished{0};
  // Display changes queued, and those the worker has reached (under
  // queueMutex): the guest is held back while it is kGpuFlipsAhead flips
  // ahead of the worker (holdDisplayChanges).
  uint64_t flipsQueued = 0, flipsReached = 0;
  uint32_t flipWaiters = 0;  // producers waiting in holdDisplayChanges now

  // Set once by the worker when the bridge answers PGS_DEVICE_LOST.
  std::atomic<bool> deviceLost{false};
  // The CLUT loads (LoadClut, under the GS's lock): CBP0 / CBP1 as the
  // bridge keeps them, and the loads that made its buffer.
  GsClutLoadControl clutControl;
  std::vector<GsClutLoad> clutLoads;

  // VRAM coherence (gpu_raster.cpp)
  std::mutex vramCopyMutex;
  std::vector<uint8_t> vramCopy;
  uint64_t vramCopyGeneration = ~uint64_t(0);
  GSCpuBackend cpuView;
  GsTransferState transferState;
  bool localToHostActive = false, localToHostFetched = false;
  std::vector<uint8_t> localToHostBytes;
  uint64_t localToHostReadPos = 0;

  // frames (gpu_scanout.cpp)
  std::mutex frameMutex;
  GsDisplayFrame latest;
  std::vector<uint8_t> sparePixels;  // the worker's: the pixels latest held before its last publication
  uint64_t lastFrameSerial = 0;
  GsDisplayRequest lastDisplay;
  GsDisplayRequest displayHistory[8];
  uint64_t scanSequence = 0;
  uint32_t loggedScans = 0, loggedFrames = 0;
  uint64_t lastLoggedRegisters[11] = {};
  bool haveLoggedRegisters = false;
  uint32_t lastFrameWidth = 0, lastFrameHeight = 0, lastFrameMask = ~0u;

  // statistics: shared ones atomic, the rest the worker's
  std::atomic<uint64_t> gifPackets{0}, gifBytes{0}, scanOuts{0}, framesReceived{0}, vramReads{0}, vramRefreshes{0},
      vramSnapshots{0}, localToHostReads{0}, localToHostBytesRead{0}, waitNs{0}, enqueueNs{0};
  uint64_t mergedScanOuts = 0, scanOutNs = 0, frameNs = 0, busyNs = 0;
  GpuClock::time_point lastReportTime{};
  bool reportStarted = false;

  // pixel trace (gpu_trace.cpp)
  struct Trace {
    bool on = false;
    uint32_t x = 0, y = 0;
    GpuClock::time_point startTime{};
    uint32_t remaining = 0, packetNumber = 0;
    uint32_t last[2] = {};
    bool havePrevious = false;
    std::vector<uint8_t> vram;
    GSCpuBackend cpu;
  } trace;

  GpuClock::time_point workerStart{};

  // gpu_queue.cpp
  void queueCommand(uint32_t kind, uint32_t value, uint64_t argument, const void* payload, size_t bytes);
  void runOnWorker(std::function<void()> function);
  void workerLoop();
  void executeCommands(const std::vector<uint8_t>& buffer);
  void holdDisplayChanges();
  void reportStatistics(GpuClock::time_point now);
  void stop();

  // gpu_pipeline_cache.cpp
  void loadPipelineCache(PgsCreateInfo& info);
  void checkLoadedCache(double readMs, double deviceMs);
  void startCacheSaver();
  void stopCacheSaver();
  void saveVulkanPipelineCache();
  void cacheSaverLoop();

  // gpu_quality.cpp
  GSGpuQuality applyQuality(const GSGpuQuality& wanted, uint32_t factor);

  // gpu_raster.cpp
  bool editVram(const std::function<void(GSCpuBackend&)>& edit);
  void refreshCacheLocked();

  // gpu_scanout.cpp
  void executeScanOut(const GpuScanOutPayload& payload);
  void flushPendingScanOut();
  void pollFrame();
  void publishFrame(GsDisplayFrame&& frame);

  // gpu_trace.cpp
  void parseTrace(const char* value);
  void tracePacket(const uint8_t* data, size_t bytes);
};

// Whether the calling thread is a "GS GPU" worker.
bool onGsGpuWorker();
void setOnGsGpuWorker(bool on);

// gpu_scanout.cpp, exposed for the tests.
uint64_t standardSmode1(uint64_t smode1, uint32_t dh);
uint64_t standardDisplayRegister(uint64_t display, bool pal);
void displayCircuitSize(uint64_t display, uint32_t& width, uint32_t& height);
bool buildComposeInfo(const GsDisplayRequest& request, PgsComposeInfo& out);
GsDisplayFrame composeSeparateCircuits(const GsDisplayRequest& request, const uint8_t* pixels, uint32_t mask,
                                       uint32_t width, uint32_t circuitHeight);
// A picture of the bridge as the presenter takes it.
bool convertSingleFrame(const PgsFrame& frame, const GsDisplayRequest* request, const GsDisplayRequest& lastDisplay,
                        GsDisplayFrame& out);
