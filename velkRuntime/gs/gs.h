#pragma once
// GS: the emulated Graphics Synthesizer, one per runtime.
//
// It keeps the GS register file (two drawing contexts and the shared
// registers), the vertex queue, the transfer registers, the presented picture
// and a debug history, parses GIF packets (PACKED, REGLIST, IMAGE), and owns the
// one GSRasterBackend that does all work on GS local memory.
//
// Locks, in the order they may be taken: the GS lock (recursive, held by every
// register, packet, VRAM, debug and backend-replacement entry), then the backend
// lock (scan-out, debugger VRAM copy, replacement), then the display lock
// (presented picture) or the debugger-copy lock. Presentation only tries the GS
// lock.
//
// EE wait: every public entry that says so first waits until the "GS GIF"
// worker has processed everything the calling thread queued (gs_gif_worker.h),
// then takes the GS lock; so a VRAM read after queued packets sees them.
//
// What each file implements:
//   gs.cpp              construction, initialisation, reset, backend replacement
//   gs_registers.cpp    setRegister, writePackedRegister
//   gs_kick.cpp         vertex queue, drawing kick, primitive cache, preferred source
//   gs_gif.cpp          GIF packet parsing and direct image uploads
//   gs_gif_worker.cpp   the "GS GIF" worker, submitGifPacket, the EE wait
//   gs_present.cpp      presented frame and display-change notification
//   gs_vram.cpp         VRAM access, clears, local-to-host read-out, idle wait
//   gs_debug.cpp        history, snapshot, debugger VRAM copy, packet dumps
//   gs_rewrite.cpp      the game's GIF packet rewrite
//   gs_null_backend.cpp the backend used until a real one is installed

#include "gs_debug.h"
#include "gs_raster_backend.h"
#include "gs_registers.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class GsGifWorker;
class GSGpuBackend;
class GSThreadedBackend;

// The game layer's experiment mode, shared with the core (defined with the
// core's neighbour services): 0 in ordinary runs. Numbers the GS compares
// with it: 23 (kick without the primitive cache), 75/76/78 (no GIF
// worker, direct display changes), 103 (presentation never reuses a request
// without the GS lock, no display-change notifications).
extern std::atomic<int32_t> abExperimentMode;

// Makes the backend a GS starts with. The runtime installs the real factory
// (software or threaded backend); without one the GS gets a backend that keeps
// no VRAM and draws nothing (gs_null_backend.h).
using GsBackendFactory = std::unique_ptr<GSRasterBackend> (*)();
void setGsBackendFactory(GsBackendFactory factory);
std::unique_ptr<GSRasterBackend> makeGsBackend();

// The primitive attributes decoded from a PRIM or PRMODE value.
struct GsAttributes {
  uint8_t prim = 0, iip = 0, tme = 0, fge = 0, abe = 0, aa1 = 0, fst = 0, ctxt = 0, fix = 0;
  bool operator==(const GsAttributes&) const = default;
};

// The preferred display source: the texture of a full-screen fixed-factor
// blend sprite, shown in place of the frame buffer it is blended into.
struct GsPreferredSource {
  uint32_t tbp0 = 0;
  uint32_t tbw = 0;
  uint8_t psm = 0;
};

// How GIF packets from the GIF path are parsed.
enum class GsGifMode : uint8_t {
  Worker,       // on the "GS GIF" worker (default)
  Synchronous,  // on the caller's thread (VELK_GS_GIF_HILO=0)
};

// The GIF worker's switches as the program read them from its environment
// before main (app/startup_switches.h), handed over then and never changed
// afterwards: a GS takes them when it is made. Without the program (a test)
// they keep these defaults.
struct GsStartupSwitches {
  bool gifWorker = true;           // VELK_GS_GIF_HILO: packets go to the "GS GIF" worker
  bool gifWaitStatistics = false;  // VELK_GS_GIF_ESPERAS: the EE's waits timed per entry
};
// Before main, before any GS and any other thread exists.
void setGsStartupSwitches(const GsStartupSwitches& switches);

class GS {
public:
  GS();
  explicit GS(std::unique_ptr<GSRasterBackend> backend);
  ~GS();
  GS(const GS&) = delete;
  GS& operator=(const GS&) = delete;

  // --- gs.cpp -----------------------------------------------------------
  // Binds the GS local-memory buffer and the privileged block (20 consecutive
  // 64-bit slots, gs_registers.h), initialises the backend and resets. Does
  // not take the GS lock. An exception from the backend's Initialize propagates.
  void initialize(uint8_t* vram, uint32_t vramBytes, uint64_t* privilegedSlots);
  template <class PrivilegedBlock>
  void initialize(uint8_t* vram, uint32_t vramBytes, PrivilegedBlock* block) {
    static_assert(sizeof(PrivilegedBlock) >= kGsPrivSlotCount * sizeof(uint64_t));
    initialize(vram, vramBytes, reinterpret_cast<uint64_t*>(block));
  }
  void reset();
  // Null installs a new default backend. VRAM survives the replacement. A
  // GPU backend is handed the privileged block (here and at initialize).
  void setRasterBackend(std::unique_ptr<GSRasterBackend> backend);
  // For tests on one thread: a lost device's hand-over on another thread
  // replaces the backend and deletes this one. Other code reaches the
  // backend only through the GS's entries, under its locks.
  GSRasterBackend* rasterBackend() const { return m_backend.get(); }
  // From any thread: whether the backend is a GPU one (its published kind).
  bool hasGpuBackend() const { return m_backendKind.load(std::memory_order_acquire) == BackendKind::Gpu; }
  // From any thread (the options menu): the GPU backend's super-sampling and
  // high resolution, its other settings kept, under the GS lock, so that a
  // lost device's hand-over cannot delete the backend meanwhile; waits for
  // the backend's worker to apply them. False, changing nothing, without a
  // GPU backend or once its device is lost (the software GS that takes over
  // has no such settings).
  bool setGpuQuality(uint32_t superSampling, bool highResolution);

  // --- gs_registers.cpp -------------------------------------------------
  // The GS library's single-register entry (EE wait "writeRegister").
  void writeRegister(uint32_t reg, uint64_t value);
  // The register file update; only the low 8 bits of reg count. GS lock held.
  void setRegister(uint32_t reg, uint64_t value);
  // One PACKED quadword; descriptor modulo 256.
  void writePackedRegister(uint32_t descriptor, uint64_t low, uint64_t high);

  // --- gs_gif.cpp -------------------------------------------------------
  void processGIFPacket(const uint8_t* data, uint32_t bytes);
  // Buffers of PACKED tags only, ending exactly at the end; false: use the
  // ordinary path (nothing was done when the buffer is malformed).
  bool processNativePackedGIFPacket(const uint8_t* data, uint32_t bytes);
  void uploadImageNative(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                         const uint8_t* pixels, uint32_t bytes);
  // The one-piece host-to-local upload form; GS lock held.
  bool tryFastImageUpload(const uint8_t* data, uint32_t bytes);

  // --- gs_gif_worker.cpp ------------------------------------------------
  // The GIF path's sink: queues the packet to the worker, or parses it here.
  void submitGifPacket(const uint8_t* data, uint32_t bytes);
  void setGifMode(GsGifMode mode) { m_gifMode.store(mode); }
  GsGifMode gifMode() const { return m_gifMode.load(); }
  // The worker; its thread and ring exist from the first queued packet on.
  GsGifWorker& gifWorker() const { return *m_worker; }

  // --- gs_present.cpp ---------------------------------------------------
  // Once per host frame, from the presenter.
  void presentGsFrame();
  bool copyPresentedFrame(std::vector<uint8_t>& out, uint32_t& width, uint32_t& height,
                          uint32_t* displayFbp = nullptr, uint32_t* sourceFbp = nullptr,
                          uint8_t* preferred = nullptr);
  // From guest memory, when a DISPFB1/DISPFB2 write changes the FBP field.
  void notifyDisplayChanged();
  // Hands a display change to the backend: a threaded backend queues an
  // asynchronous scan-out (without the GS lock; the backend lock keeps the
  // backend alive meanwhile), others ignore it.
  void deliverDisplayChange(const GsDisplayRequest& request);
  // For the presenter, from any thread: while display changes reach a GPU
  // backend (the last one less than 100 ms ago), the number of the frame it
  // publishes next; 0 otherwise, and always under experiments 103 and 112.
  uint64_t recentGpuFrameNumber() const;

  // --- gs_vram.cpp ------------------------------------------------------
  uint32_t ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
  void WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
  bool clearActiveFramebuffer(uint32_t colour);
  bool clearFramebufferContext(int32_t secondContext, uint32_t colour);
  uint32_t consumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes);
  void waitIdle();

  // --- gs_kick.cpp ------------------------------------------------------
  void vertexKick(bool kick);
  void buildPrimitive(GsPrimitive& out, int32_t needed) const;
  void notePreferredSource(const GsPrimitive& primitive);
  bool getPreferredDisplaySource(GsPreferredSource& out, uint32_t& destinationFbp);

  // --- gs_debug.cpp -----------------------------------------------------
  std::vector<GsDebugHistoryEntry> getDebugHistory();
  void clearDebugHistory();
  bool isDebugHistoryPaused();
  void setDebugHistoryPaused(bool paused);
  GsDebugSnapshot getDebugSnapshot();
  // The whole local memory after one drain of the backend's queued work:
  // the bulk read for tools that read many pixels (a ReadVram per pixel
  // would drain the backend each time).
  void copyVram(std::vector<uint8_t>& out);
  void refreshDebugVramCopy();
  // Returns the copy (null and 0 when empty) with the copy lock held.
  const uint8_t* lockDebugVramCopy(uint32_t& bytes);
  void unlockDebugVramCopy();

  // Read-only views for tests and tools (GS lock taken).
  GSContext context(int index);
  GsAttributes attributesInForce();
  uint8_t ac();
  uint32_t xdir();
  int32_t vertexCount();
  GsVertex queuedVertex(int slot);
  uint64_t stateGeneration();

private:
  friend class GsGifWorker;
  class EntryLock;  // EE wait + GS lock

  // gs.cpp: installs the backend (GS lock held); its VRAM comes back first.
  void replaceBackendLocked(std::unique_ptr<GSRasterBackend> backend);
  // GS lock held: when the GPU backend's device is lost, a software backend
  // takes over its GS memory and CLUT from here on.
  void takeOverFromLostGpu();
  // GS lock held, at a GIF packet (gpu the backend): a program that has not
  // flipped for a while since the device was lost is handed over at its
  // first packet after a vblank (true: the software GS draws this packet).
  bool takeOverFromLostGpuAtVblank(GSGpuBackend& gpu);

  // gs_registers.cpp
  void queueVertex(float x, float y, double z, uint8_t fog, bool kick);
  void applyAttributesInForce();
  uint64_t privileged(uint32_t slot) const;
  void setPrivileged(uint32_t slot, uint64_t value);
  void orPrivileged(uint32_t slot, uint64_t bits);
  void mergePrivilegedWord(uint32_t slot, bool high, uint32_t id, uint32_t mask);

  // gs_gif.cpp
  void parseTags(const uint8_t* data, uint32_t bytes);
  void processPackedTags(const uint8_t* data, uint32_t bytes);
  bool offerRewrite(const uint8_t* data, uint32_t bytes);

  // gs_present.cpp
  GsDisplayRequest buildDisplayRequest() const;
  void readPrivilegedIntoRequest(GsDisplayRequest& request) const;
  void clearPresentedPicture();

  // gs_debug.cpp
  void fillHistoryState(GsDebugHistoryEntry& entry);
  void addHistoryEntry(GsDebugHistoryEntry& entry);
  void addRegisterHistory(uint8_t reg, uint64_t value);
  void addTagHistory(uint32_t bytes, uint32_t nloop, uint8_t flg, uint8_t nreg);
  void addDrawHistory(int32_t needed);
  void addTransferHistory();
  void addPresentHistory(const GsDisplayFrame& frame);
  void resetHistoryLocked();
  void runPacketDumps(const uint8_t* data, uint32_t bytes);

  uint8_t* m_vram = nullptr;
  uint32_t m_vramBytes = 0;
  std::atomic<uint64_t*> m_privileged{nullptr};

  mutable std::recursive_mutex m_gsLock;
  std::mutex m_backendLock;
  mutable std::mutex m_displayLock;

  GSContext m_contexts[2];
  GsAttributes m_inForce;
  GsAttributes m_primFields;
  GsAttributes m_prmodeFields;

  // current vertex values
  uint8_t m_r = 0x80, m_g = 0x80, m_b = 0x80, m_a = 0x80;
  float m_q = 1.0f, m_s = 0.0f, m_t = 0.0f;
  uint16_t m_u = 0, m_v = 0;
  uint8_t m_fog = 0;
  uint8_t m_fogcolR = 0, m_fogcolG = 0, m_fogcolB = 0;
  uint8_t m_ac = 1;
  uint8_t m_pabe = 0;
  uint64_t m_scanmsk = 0, m_dimx = 0, m_dthe = 0, m_colclamp = 0;
  uint8_t m_ta0 = 0, m_aem = 0, m_ta1 = 0;
  GsTexClut m_texclut;
  GsTransferSetup m_transfer;  // BITBLTBUF, TRXPOS, TRXREG and xdir

  std::array<GsVertex, 6> m_vertices{};
  int32_t m_vertexCount = 0;
  // Moves on every register write that can change the drawing state, and on
  // every reset; the primitive cache is valid while it stands still.
  uint64_t m_stateGeneration = 0;

  struct PrimitiveCache {
    GsPrimitive primitive;
    const GSRasterBackend* backend = nullptr;
    GSThreadedBackend* threaded = nullptr;  // the backend, when it is a threaded one
    uint64_t generation = 0;
    bool valid = false;
  } m_primitiveCache;

  GsPreferredSource m_preferred;
  uint32_t m_preferredDestFbp = 0;
  uint8_t m_preferredValid = 0;

  // presented picture, under the display lock
  struct PresentedPicture {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0, rowPitch = 0, displayFbp = 0, sourceFbp = 0;
    uint8_t preferred = 0, hasFrame = 0;
  } m_presented;
  // last display request, under the request lock
  std::mutex m_requestLock;
  GsDisplayRequest m_lastRequest;
  bool m_requestSaved = false;
  bool m_previousNotificationSkipped = false;
  uint32_t m_blackRun = 0;
  uint8_t m_previousHasFrame = 1;
  uint32_t m_presentLogCount = 0;
  // steady-clock ns of the last display change a backend took; 0 for never
  std::atomic<uint64_t> m_lastDisplayChangeNs{0};

  const uint32_t m_lastDisplayBaseBytes = 0;

  // debug history (GS lock)
  std::array<GsDebugHistoryEntry, kGsHistoryEntries> m_history{};
  uint32_t m_historyWrite = 0;
  uint32_t m_historyCount = 0;
  uint64_t m_historyNextSequence = 1;
  uint32_t m_historyFrame = 0;
  uint64_t m_historyLastVsync = 0;
  bool m_historyHasLastVsync = false;
  bool m_historyPaused = true;

  std::mutex m_debugCopyLock;
  std::vector<uint8_t> m_debugVramCopy;

  // packet dumps (GS lock)
  struct PacketDumpState;
  std::unique_ptr<PacketDumpState> m_dumps;

  std::vector<uint8_t> m_rewriteBuffer;

  std::unique_ptr<GSRasterBackend> m_backend;
  // What m_backend is, for the readers that do not take the GS lock (the
  // guest's display-change notification, the presenter's GPU frame number)
  // and for the drawing kick: set with m_backend, under the GS and backend
  // locks, by publishBackendKind.
  enum class BackendKind : uint8_t { None, Gpu, Other };
  std::atomic<BackendKind> m_backendKind{BackendKind::None};
  void publishBackendKind();
  // A GPU backend reads the display registers from the privileged block at
  // its scan-outs: given it where the backend is installed or the block bound.
  void bindGpuDisplayRegisters();
  // takeOverFromLostGpuAtVblank: the vblank count when a packet first saw
  // the lost device, and at the last packet since.
  bool m_gpuLossSeen = false;
  uint64_t m_gpuLossVblank = 0, m_gpuLossPacketVblank = 0;
  std::atomic<GsGifMode> m_gifMode;
  std::unique_ptr<GsGifWorker> m_worker;  // made in the constructor; drained and joined first in ~GS
};
