#pragma once
// GSGpuBackend: the GS backend that hands GS work to the GPU bridge
// libvantor.so (vantor/include/vantor/pgs.h) instead of drawing on the CPU.
//
// The GS passes every GIF packet in raw form to gifTransfer and every
// single-register write to forwardRegister; the bridge's renderer draws them.
// All bridge calls run on the backend's "GS GPU" worker: the emulation threads
// only append commands to a byte queue, and the operations that need an answer
// run a closure on the worker and wait for it. Reads of GS memory go through a
// host copy refreshed whenever commands were queued since the last refresh;
// writes map the bridge's memory and run the software GS's own code on it.
// Pictures arrive a few frames late, read back from the GPU, and are
// published for presentation.
//
// Implemented in:
//   gpu_loader.cpp          choice from the environment, loading the bridge, the current backend
//   gpu_queue.cpp           the command queue, closures, the worker and its statistics
//   gpu_pipeline_cache.cpp  vulkan-pipelines.bin: format, loading, the saver thread
//   gpu_quality.cpp         super-sampling and high-resolution settings
//   gpu_raster.cpp          the backend slots, raw GIF input and VRAM coherence
//   gpu_scanout.cpp         display requests, scan-out calls, frame delivery
//   gpu_trace.cpp           the pixel trace (VEXRA_GS_GPU_TRAZA)

#include "gs/gs_raster_backend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PgsDeviceIdentity;

// The quality in force or wanted.
struct GSGpuQuality {
  uint32_t superSampling = 1;  // 1, 2, 4, 8 or 16
  bool highResolution = false;
  bool textureSuperSampling = false;
  bool operator==(const GSGpuQuality&) const = default;
};

// A CLUT load the GS asked of the bridge: TEX0 (CLD 4 and 5, which loaded,
// as CLD 2 and 3, which do the same unconditionally), TEXCLUT, and the CLUT
// buffer's blocks it wrote (clutLoadBlocks).
struct GsClutLoad {
  GsTex0 tex0;
  GsTexClut texclut;
  uint32_t blocks = 0;
};

class GSGpuBackend final : public GSRasterBackend {
 public:
  struct Impl;
  explicit GSGpuBackend(std::unique_ptr<Impl, void (*)(Impl*)> impl);
  ~GSGpuBackend() override;
  GSGpuBackend(const GSGpuBackend&) = delete;
  GSGpuBackend& operator=(const GSGpuBackend&) = delete;

  // GSRasterBackend slots (gpu_raster.cpp; ScanOutFrame in gpu_scanout.cpp).
  void Initialize(uint8_t* vram, uint32_t vramBytes) override;
  void Reset() override;
  void DrawPrimitive(const GsPrimitive&) override {}
  // The bridge loads the CLUT from the GIF data; the loads are kept for a
  // software GS that takes over (clutLoads).
  void LoadClut(const GsTex0& tex0, const GsTexClut& texclut) override;
  void BeginTransfer(const GsTransferSetup& setup) override;
  void WriteTransferData(const uint8_t*, uint32_t) override {}
  void Flush() override {}
  void TextureFlush() override {}
  void Synchronize(int32_t) override {}
  GsDisplayFrame* ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest& request) override;
  bool ClearFramebuffer(const GSContext& context, uint32_t colour) override;
  uint32_t ConsumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes) override;
  uint32_t ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) override;
  void WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) override;
  void CopyVram(std::vector<uint8_t>& out) override;
  GsTransferState* GetTransferState(GsTransferState* out) override;

  // Raw GS input, from any thread (gpu_raster.cpp).
  void gifTransfer(const uint8_t* data, uint32_t bytes);
  void forwardRegister(uint32_t reg, uint64_t value);

  // Display (gpu_scanout.cpp). The block is the GS privileged-register block
  // (SMODE1 is its second word).
  void setPrivilegedRegisters(const uint64_t* block);
  void requestScanOut(const GsDisplayRequest& request);
  void latestFrame(GsDisplayFrame& out);

  // Quality (gpu_quality.cpp): SetQuality blocks until the worker applied it.
  GSGpuQuality GetQuality() const;
  GSGpuQuality SetQuality(const GSGpuQuality& wanted);

  // The device is lost (the bridge said so at a scan-out): nothing more is
  // drawn or delivered, and the GS hands its work to a software backend.
  bool deviceLost() const;
  // The CLUT loads that made the bridge's CLUT buffer and its CBP0 and CBP1,
  // in order: each that still shows in the buffer, and the last that set
  // CBP0 and CBP1. Made again in order from GS memory, they load the
  // taking-over software GS's buffer and CBP0 / CBP1 alike.
  std::vector<GsClutLoad> clutLoads() const;

  // Returns once every command queued before it has run (gpu_queue.cpp).
  void WaitIdle() const;

  const std::string& deviceName() const;
  Impl& impl() const { return *m_impl; }

 private:
  std::unique_ptr<Impl, void (*)(Impl*)> m_impl;
};

// --- gpu_loader.cpp ------------------------------------------------------
// VELK_GS=gpu (any case): the GPU backend, else null and the software GS
// stays (with one line saying why, once per process).
std::unique_ptr<GSGpuBackend> createGsBackendFromEnvironment();
// VELK_GS = gpu came from the options file, not from the environment: a
// Vulkan device that is the CPU itself (the only kind on a machine without a
// graphics card) is refused, and the software GS, faster there, draws.
void refuseCpuGpuDevice(bool refuse);
// VELK_GS_GPU_DLL, else libvantor.so in the folder of the program that
// `exeLink` names; never a bare name, so the library search path is not
// consulted. Empty when that folder is unknown: nothing is then loaded from
// a relative path (createGpuGsBackend refuses an empty path).
std::string findGpuGsBridgePath(const char* exeLink = "/proc/self/exe");
std::unique_ptr<GSGpuBackend> createGpuGsBackend(const std::string& path, std::string& error);
// Whether a GPU backend is in use (from any thread; the options menu and the
// game bridge ask). No pointer to it is handed out: a lost device's hand-over
// deletes it on the GS's threads at any moment, so it is reached only through
// its GS, under the GS's locks (GS::setGpuQuality).
bool gpuBackendInUse();
// Frames published by GPU backends in this process (GS::recentGpuFrameNumber
// hands the presenter the next one's number while display changes arrive).
uint64_t gpuFramesPublished();

// --- gpu_quality.cpp -----------------------------------------------------
GSGpuQuality requestedGpuQuality();
void warnGpuQualityIgnored();

// --- gpu_pipeline_cache.cpp ----------------------------------------------
// States of a loaded cache file.
enum class PipelineCacheState : uint8_t { NoFile = 0, Damaged = 1, OtherDevice = 2, Loaded = 3 };
uint64_t pipelineCacheChecksum(const uint8_t* data, size_t bytes);
std::vector<uint8_t> buildPipelineCacheFile(const PgsDeviceIdentity& identity, const uint8_t* payload, size_t bytes);
// expected may be null (no identity check); payload and identity receive the
// file's contents when it is whole.
PipelineCacheState parsePipelineCacheFile(const std::vector<uint8_t>& file, const PgsDeviceIdentity* expected,
                                          std::vector<uint8_t>& payload, PgsDeviceIdentity* identity = nullptr);
// The program's cache folder (published by the start-up code; empty until then).
void setGpuCacheFolder(const std::string& folder);
std::string gpuCacheFolder();
// VELK_GS_GPU_CACHE: "0" is off (empty), another value the path; else the
// cache folder's vulkan-pipelines.bin, or off without a cache folder.
std::string resolvePipelineCachePath(const char* value, const std::string& cacheFolder);
bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
std::vector<uint8_t> readFileBytes(const std::string& path);

// --- gpu_trace.cpp -------------------------------------------------------
std::string describeGifPacket(const uint8_t* data, size_t bytes);
