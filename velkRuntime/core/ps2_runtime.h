#pragma once
// PS2Runtime: the one object that owns the emulated machine and the state the
// host side shares with it. Every translated function and library handler
// receives a pointer to it and reaches every other unit through it.
//
// This is the chief header of the core: it declares PS2Runtime and brings in
// R5900Context (r5900_context.h) and PS2Memory (ps2_memory.h).

#include "display_presenter.h"
#include "gif_packet_queue.h"
#include "guest_types.h"
#include "neighbour_services.h"
#include "ps2_memory.h"
#include "r5900_context.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velk::host {
class Window;
class AudioDevice;
}  // namespace velk::host

// The records of the EE-IOP link (velkRuntime/iop/iop.h).
namespace velk::iop {
struct IopRpcRequest;
struct IopRpcResult;
struct RpcArgumentCandidates;
struct IopModuleLoadResult;
struct SifTransferNotice;
struct IopStatusSnapshot;
}  // namespace velk::iop

// Asks the running loop to end as if the window had been closed; safe to call
// from a signal handler (run_loop.cpp).
void requestRunLoopClose();

// A host-UI callback (options menu set-up, per-frame, teardown).
using HostUiCallback = void (*)(PS2Runtime* runtime, void* userData);
// Sees every raw window event (a `const SDL_Event*`), for the host UI's Dear ImGui.
using HostEventHook = void (*)(const void* sdlEvent);

// The picture's aspect; the names, in this order, are "auto", "4:3", "16:9",
// "pixel".
enum AspectMode : int32_t {
  kAspectAuto = 0,   // follow the game's own widescreen option
  kAspect4x3 = 1,
  kAspect16x9 = 2,
  kAspectPixel = 3,  // the picture's own width over height
};

// An exit handler registered by a guest thread.
struct ExitHandlerEntry {
  uint32_t function = 0;
  uint32_t argument = 0;
};

// One block of the runtime guest heap (bookkeeping on the host side only).
struct GuestHeapBlock {
  uint32_t address = 0;
  uint32_t size = 0;
  bool free = true;
};

// One image placed by the ELF loader.
struct GuestImageInfo {
  std::string name;          // file-name component of the load path
  uint32_t baseAddress = 0;  // lowest segment address
  uint64_t size = 0;         // highest segment end minus the base
  bool loaded = false;
  uint32_t crc32 = 0;        // CRC-32 of the whole file
};

// Guest heap and stack constants.
inline constexpr uint32_t kDefaultHeapBase = 0x10'0000;
inline constexpr uint32_t kHeapLimit = 0x1F0'0000;
inline constexpr uint32_t kStackAreaTop = 0x200'0000;

class PS2Runtime {
 public:
  PS2Runtime();
  ~PS2Runtime();
  PS2Runtime(const PS2Runtime&) = delete;
  PS2Runtime& operator=(const PS2Runtime&) = delete;

  // --- ps2_runtime.cpp: life -------------------------------------------------
  void setHostCallbacks(HostUiCallback init, HostUiCallback frame, HostUiCallback shutdown, void* userData);
  // Set by the host-UI init callback; the run loop's event pump calls it.
  void setHostEventHook(HostEventHook hook) { hostEventHook = hook; }
  // Guest memory, the core bindings, the window, the audio stream and the
  // presenter. False after printing the reason on standard error.
  bool initialize(const char* title);
  void requestStop();
  bool isStopRequested() const { return stopRequested.load(); }
  EeKernel* kernel() { return eeKernel.get(); }
  const EeKernel* kernel() const { return eeKernel.get(); }
  void clearMissingTargetReport() { missingTargetReported.store(false); }
  // (any thread) Hands a request to the EE kernel (eePostRequest): the
  // scheduler handles it as the timed event of that payload, a stop at once.
  void postKernelRequest(EeEventPayload request);
  velk::host::Window* hostWindow() const { return window.get(); }
  bool isAudioReady() const { return audioReady; }
  // The files dropped onto the window since the last call (UTF-8 paths, in
  // drop order), for the host UI; main thread only.
  std::vector<std::string> takeDroppedFiles() { return std::exchange(droppedFiles, {}); }

  // --- run_loop.cpp: the host main loop -----------------------------------------
  // Starts the game thread (the EE scheduler) and presents frames on the
  // calling (main) thread until a stop, the game thread's end or the window's
  // close; then joins the game thread and tears the window side down.
  void run();

  // --- runtime_sync.cpp: binding the core to guest memory ---------------------
  bool syncCoreSubsystems();
  bool gifSink(const uint8_t* data, uint32_t size);
  void vu1StartCallback(uint32_t startAddress, uint32_t top, uint32_t itop);
  void vu1ContinueCallback(uint32_t top, uint32_t itop);

  // --- display_handoff.cpp: display settings between window and callers --------
  velk::DisplaySettings getDisplaySettings();
  void setDisplaySettings(const velk::DisplaySettings& settings);
  // Run loop side: takes the pending request (true when one was set).
  bool takeDisplaySettingsRequest(velk::DisplaySettings& settings);
  // Run loop side: copies the applied settings back unless a newer request came.
  void publishAppliedDisplaySettings(const velk::DisplaySettings& applied);
  void setDisplayWindowMode(int32_t windowMode);

  // --- aspect.cpp ---------------------------------------------------------------
  void requestAspectMode(std::string_view name);
  const char* aspectModeName() const;

  // --- guest_exceptions.cpp -----------------------------------------------------
  // Raises every interrupt queued by the memory model, in queue order.
  void deliverPendingInterrupts(uint8_t* rdram);

  // --- gif_native.cpp: one-call GIF chain start -----------------------------------
  // Writes D_PCR, D_STAT and GIF TADR, offers the chain to the GS shortcuts,
  // else starts the GIF channel; then delivers the pending interrupts.
  void kickGifChainDma(uint8_t* rdram, R5900Context* ctx, uint32_t dpcr, uint32_t dstat, uint32_t tadr,
                       uint32_t chcr);

  // --- elf_loader.cpp -----------------------------------------------------------
  bool loadElfFile(const std::string& path);
  bool loadElfImage(std::span<const uint8_t> bytes, const std::string& path);
  const std::vector<GuestImageInfo>& getLoadedImages() const { return loadedImages; }

  // --- guest_heap.cpp: the runtime guest heap ------------------------------------
  uint32_t guestMalloc(uint32_t size, uint32_t alignment);
  uint32_t guestCalloc(uint32_t count, uint32_t size, uint32_t alignment);
  uint32_t guestRealloc(uint32_t address, uint32_t size, uint32_t alignment);
  void guestFree(uint32_t address);
  // Rebuilds the heap over a new range. Blocks still in use inside the new
  // range stay allocated; one left outside it is named on standard error.
  void setupGuestHeap(uint32_t start, uint32_t end);
  uint32_t guestHeapBase();
  uint32_t guestHeapUsedEnd();
  uint32_t guestHeapEnd();
  std::vector<GuestHeapBlock> guestHeapBlocks();  // a copy, for tests and the debugger

  // --- guest_stack.cpp -----------------------------------------------------------
  // The initial stack pointer (16 bytes below the new stack's top), or 0.
  uint32_t allocateGuestStack(uint32_t size, uint32_t alignment);
  uint32_t guestStackFloor();
  uint32_t guestStackTop();

  // --- Guest function table, branch dispatch and syscall entry (function_table.cpp, guest_branch.cpp, syscall_entry.cpp) ---
  // function_table.cpp: the dense table of function_table.h.
  GuestFunction lookupGuestFunction(uint32_t pc);  // never null: missingFunctionHandler on a miss
  bool hasGuestFunction(uint32_t pc) const;
  bool replaceGuestFunction(uint32_t pc, GuestFunction fn);
  // guest_branch.cpp: calls, jumps and loop checkpoints of translated code.
  bool dispatchGuestBranch(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t sourcePc,
                           uint32_t returnAddress, GuestBranchKind kind, const char* op);
  bool loopCheckpoint(uint32_t cost);
  void handleMissingTarget(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t sourcePc,
                           GuestBranchKind kind, const char* op);
  void setMissingTargetPolicy(MissingTargetPolicy policy) { missingTargetPolicy = policy; }
  MissingTargetPolicy getMissingTargetPolicy() const { return missingTargetPolicy; }
  // syscall_entry.cpp: SYSCALL, the syscall vector mirror and exit handlers.
  bool executeSyscall(uint8_t* rdram, R5900Context* ctx, int32_t number);
  void setSyscallHandler(uint8_t* rdram, int32_t number, uint32_t handler);
  bool findSyscallHandler(int32_t number, uint32_t& handler);
  void restoreSyscallTable(uint8_t* rdram);
  void addExitHandler(int32_t threadId, uint32_t function, uint32_t argument);
  std::vector<ExitHandlerEntry> takeExitHandlers(int32_t threadId);
  void clearExitHandlers(int32_t threadId);
  [[noreturn]] void eeWaitVSyncTicks(uint32_t ticks, uint32_t resumePc);
  // --- end of guest function table, branch dispatch and syscall entry ---

  // --- iop/runtime_iop.cpp: the IOP forwarders ----------------------------------------
  // Every EE-side call into the IOP goes through one of these. Each passes
  // the IOP host thread's barrier first (except isIopRangeValid, which reads
  // only the fixed memory map); the calls that can run IOP code hold the IOP
  // host adapter's call guard for the one facade call. Without a facade the
  // memory calls answer 0 or false.
  void advanceIop(uint64_t eeCycles);
  uint32_t allocIopMemory(uint32_t size, uint32_t alignment);
  bool freeIopMemory(uint32_t address);
  bool readIopMemory(uint32_t address, void* destination, uint64_t length);
  bool writeIopMemory(uint32_t address, const void* source, uint64_t length);
  bool zeroIopMemory(uint32_t address, uint64_t length);
  bool isIopRangeValid(uint32_t address, uint64_t length) const;
  bool iopServesSid(uint32_t sid);
  int32_t iopRpcArgumentLayout(const velk::iop::RpcArgumentCandidates& candidates);
  // Stores the guard's call id in the request before the facade sees it.
  velk::iop::IopRpcResult callIopRpc(uint8_t* rdram, R5900Context* context, velk::iop::IopRpcRequest& request);
  velk::iop::IopModuleLoadResult loadIopModule(std::string_view path, const uint8_t* arguments, int32_t length);
  velk::iop::IopModuleLoadResult loadIopModuleBuffer(uint32_t address, const uint8_t* arguments, int32_t length);
  bool stopIopModule(int32_t id, int32_t* stopResult);
  void notifyIopTransfer(uint8_t* rdram, const velk::iop::SifTransferNotice& notice);
  velk::iop::IopStatusSnapshot iopStatusSnapshot();
  void resetIop();

  // Members, in construction order (destruction runs in reverse).
  PS2Memory memory;
  GifPacketQueue gifQueue;
  Owned<GS> gs;
  Owned<PS2IopHostAdapter> iopHost;
  Owned<IopFacade> iop;
  Owned<HostSoundPlayer> soundPlayer;
  Owned<velk::RomFileTable> romFiles;
  Owned<OpenFileTable> openFiles;
  Owned<VuState> vu0;
  Owned<VuState> vu1;
  R5900Context mainContext;
  Owned<EeKernel> eeKernel;

  std::mutex kernelTableMutex;  // guards the three tables below
  std::unordered_map<int32_t, std::vector<ExitHandlerEntry>> exitHandlers;
  std::unordered_map<int32_t, uint32_t> syscallOverrides;
  std::unordered_set<uint32_t> patchedSyscallWords;

  std::mutex heapMutex;   // guards the heap fields
  std::mutex stackMutex;  // guards stackFloor and stackTop
  std::vector<GuestHeapBlock> heapBlocks;
  uint32_t heapBase = kDefaultHeapBase;
  uint32_t heapUsedEnd = kDefaultHeapBase;
  uint32_t heapEnd = kStackAreaTop;
  uint32_t configuredHeapBase = kDefaultHeapBase;
  bool heapInitialized = false;
  uint32_t stackFloor = kHeapLimit;
  uint32_t stackTop = kStackAreaTop;

  MissingTargetPolicy missingTargetPolicy = MissingTargetPolicy::Continue;
  std::atomic<bool> missingTargetReported{false};
  std::atomic<bool> stopRequested{false};

  HostUiCallback hostInitCallback = nullptr;
  HostUiCallback hostFrameCallback = nullptr;
  HostUiCallback hostShutdownCallback = nullptr;
  void* hostUserData = nullptr;
  bool hostCallbacksArmed = false;
  HostEventHook hostEventHook = nullptr;
  std::vector<std::string> droppedFiles;  // main thread: filled by run's event pump

  std::mutex displayMutex;  // guards displaySettings and displaySettingsChanged
  velk::DisplaySettings displaySettings;
  bool displaySettingsChanged = false;

  // The window owns the GL context the presenter draws with, so it is declared
  // first and outlives the presenter.
  std::unique_ptr<velk::host::Window> window;
  std::unique_ptr<velk::DisplayPresenter> presenter;
  std::unique_ptr<velk::host::AudioDevice> audioDevice;
  bool audioReady = false;

  std::atomic<int32_t> pendingAspectRequest{-1};
  std::atomic<int32_t> aspectMode{kAspectAuto};

  // Last guest state dispatched: written by the scheduler on the game thread,
  // read by the main thread's messages and the debugger, hence atomic.
  std::atomic<uint32_t> lastGuestPc{0};
  std::atomic<uint32_t> lastGuestRa{0};
  std::atomic<uint32_t> lastGuestSp{0};
  std::atomic<uint32_t> lastGuestGp{0};

  std::vector<GuestImageInfo> loadedImages;
  uint8_t* syncedRdram = nullptr;
  uint8_t* syncedVram = nullptr;

 private:
  // guest_heap.cpp, called with heapMutex held.
  void initGuestHeap(uint32_t start, uint32_t end);
  void ensureGuestHeapInitialized();
  uint32_t allocateHeapBlock(uint32_t size, uint32_t alignment);
  int32_t findUsedHeapBlock(uint32_t address) const;
  void releaseHeapBlock(uint32_t address);
  void coalesceGuestHeap();
  void openAudioStream(bool background);
  void closeAudioStream();
};
