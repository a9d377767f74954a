#pragma once
// What the guest machine core calls on the units around it: the EE kernel, the
// GS device, the IOP, the vector units, sound and the IPU, storage, boot and
// the library handlers. The core holds their objects through owning pointers
// to types it only forward-declares, so this header never includes another
// unit's headers.
//
// Each group below is implemented by its own unit. Until a unit arrives, a
// minimal stand-in lives in this directory in a file named default_<unit>.cpp;
// the unit replaces that file (removing it) when it brings the real one.

#include "guest_types.h"

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct R5900Context;
struct GsPrivilegedRegisters;

// Owning pointer to an object of a neighbouring unit; the unit that defines
// the type also defines NeighbourDelete<T>::operator() for it.
template <class T>
struct NeighbourDelete {
  void operator()(T* object) const noexcept;
};
template <class T>
using Owned = std::unique_ptr<T, NeighbourDelete<T>>;

// --- EE kernel (velkRuntime/kernel) ---------------------------------------------
class EeKernel;
Owned<EeKernel> makeEeKernel(PS2Runtime* runtime);
// Makes guest thread 1 from the entry context (the game thread's first step).
void eeKernelReset(EeKernel& kernel, uint8_t* ram, const R5900Context& entryContext);
// Runs the EE scheduler until a stop is requested (the game thread's body).
void eeDispatchLoop(EeKernel& kernel);
// Wakes the scheduler so that a game thread blocked in it notices a stop.
void eeWakeDispatcher(EeKernel& kernel);
// The context of the guest thread or invocation being run, or null.
R5900Context* eeCurrentContext(EeKernel& kernel);
void eeRaiseInterrupt(EeKernel& kernel, uint32_t list, uint32_t cause);
void raiseDmacInterrupt(EeKernel& kernel, uint32_t channel);
// A kernel request: the payload of a timed event, which another host thread
// may post for the scheduler to handle as if that event were due.
enum EeTimedEventType : uint8_t {
  kEventStop = 0,
  kEventVBlankStart = 1,
  kEventVBlankEnd = 2,
  kEventKeyedWake = 4,
  kEventAlarm = 5,
};
struct EeEventPayload {
  uint8_t type = kEventStop;
  uint32_t id = 0;     // alarm id, or the key of a keyed wake
  uint64_t value = 0;  // keyed-wake value; the vblank number of a vblank end
};
// (any thread) Queues the request under the kernel's lock and wakes the
// scheduler; the scheduler's housekeeping handles requests in posting order.
// A stop request ends the scheduler's loop at once instead.
void eePostRequest(EeKernel& kernel, const EeEventPayload& payload);

// --- GS device (velkRuntime/gs) ---------------------------------------------------
class GS;
Owned<GS> makeGsDevice();  // with its CPU backend
void gsInitialize(GS& gs, uint8_t* vram, uint32_t vramSize, GsPrivilegedRegisters* privileged);
bool gsSubmitGifPacket(GS& gs, const uint8_t* data, uint32_t size);
// Scans out the displayed picture and copies it as RGBA rows, top to bottom;
// false while the guest shows no picture.
bool gsTakePresentedFrame(GS& gs, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height);
// The GS device's native GIF shortcuts, for PS2Memory::gifNative.
struct GifNativeServices;
GifNativeServices gsGifNativeServices(GS& gs);
// The frame-buffer base of DISPFB1 or DISPFB2 changed.
void notifyDisplayChanged();
// A guest read of a GS status the GIF worker produces (CSR, SIGLBLID): waits,
// in host time and bounded, until the worker has processed what the calling
// thread queued (core/host_worker_wait.h). Nothing on other threads.
void gsWaitForStatusRead();
// The GPU renderer's frame counter plus 1 while it produced a frame within
// the last 100 ms, else 0 (always 0 with the software renderers).
uint64_t recentGpuFrameNumber();

// --- IOP host adapter and IOP (velkRuntime/iop) ---------------------------------
// The runtime's IOP forwarders are PS2Runtime members (ps2_runtime.h).
class PS2IopHostAdapter;
class IopFacade;
Owned<PS2IopHostAdapter> makeIopHostAdapter(PS2Runtime* runtime);
Owned<IopFacade> makeIopFacade(PS2IopHostAdapter& adapter);
// The barrier of the IOP host thread; true when it applied queued work.
bool iopSyncWithIopThread(PS2IopHostAdapter& adapter);
// Hands the IOP's host thread a slice of EE cycles (the threaded pacing).
void iopStartSlice(PS2IopHostAdapter& adapter, IopFacade& iop, uint64_t eeCycles);
void iopStopIopThread(PS2IopHostAdapter& adapter);
// The IOP host thread's counters since the last call: slices handed over,
// times the owner waited for one and for how long, the IOP thread's time in
// slices, calls from a third thread.
struct IopThreadCounters {
  uint64_t slices = 0, waits = 0, waitNs = 0, workNs = 0, foreignCalls = 0;
  uint64_t deliveriesHeld = 0;  // deliveries that found the IOP thread busy and joined the next slice
};
IopThreadCounters iopTakeThreadStats(PS2IopHostAdapter& adapter);
// The IOP back to its power-on state, under the adapter's call lock (after
// the IOP thread's slice is in), as every other IOP entry runs: nothing
// reads the facade while it is reset.
void iopFacadeReset(PS2IopHostAdapter* adapter, IopFacade& iop);
// The EE side's SIF registers and command handlers back to their power-on
// state (register 4 = 0x20000: the IOP is up).
void resetSifRegisters();

// --- VIF interpreters and vector units (velkRuntime/vu) -----------------------
struct VuState;
Owned<VuState> makeVuState(uint32_t unit);
void resetVuState(VuState& vu);
void setVuBreakEnables(VuState& vu, bool dBitEnabled, bool tBitEnabled);
bool vuStoppedByDBit(const VuState& vu);
bool vuStoppedByTBit(const VuState& vu);
void runVuProgram(VuState& vu, const uint8_t* micro, uint32_t microSize, uint8_t* data, uint32_t dataSize,
                  GS& gs, PS2Runtime* runtime, uint32_t startAddress, uint32_t top, uint32_t itop,
                  uint32_t cycleBudget);
void continueVuProgram(VuState& vu, const uint8_t* micro, uint32_t microSize, uint8_t* data, uint32_t dataSize,
                       GS& gs, PS2Runtime* runtime, uint32_t top, uint32_t itop, uint32_t cycleBudget);
// The VU0 call of macro mode (VCALLMS, VCALLMSR): the context's VU0 registers
// move into the unit, the micro-program at `startAddress` runs (4,096 cycles
// at most) and the registers move back, TPC at the pair after its end.
class PS2Memory;
void runVu0Microprogram(VuState& vu0, R5900Context& ctx, PS2Memory& memory, GS* gs, uint32_t startAddress);
// The VIF interpreters: bytes of a VIF0 / VIF1 code stream.
class PS2Memory;
void vif0ProcessStream(PS2Memory& memory, const uint8_t* data, uint32_t size);
void vif1ProcessStream(PS2Memory& memory, const uint8_t* data, uint32_t size);
// What the VIFs carry from one block to the next (a command whose data runs
// into the next block), one record per PS2Memory; a VIF reset drops its part.
struct VifStreams;
Owned<VifStreams> makeVifStreams();
void resetVifStream(VifStreams& streams, uint32_t unit);
// The VIF1 interrupt stall. A VIF1 code with the interrupt bit is carried
// out, then the stream stops in front of the next code: the rest, and every
// VIF1 block that arrives meanwhile, is held until the guest writes
// VIF1_FBRST.STC, and the VIF1 DMA completion waits while held bytes remain.
// One VIF1 per process, so the stall is process-wide; game thread only.
// Enters the stall at `position` of the block being interpreted: keeps the
// rest, sets VIF1_STAT.VIS (bit 10), queues INTC cause 5.
void vif1StallKeep(PS2Memory& memory, const uint8_t* block, uint32_t length, uint32_t position);
bool isVif1Stalled();
// Leaves the stalled state and hands out the held bytes not yet interpreted
// (valid until the next stall call); false when VIF1 is not stalled.
bool vif1StallTake(const uint8_t*& data, uint32_t& size);
// When VIF1 is not stalled, drops the held bytes.
void vif1StallClear();
// Drops the held bytes and clears the stalled and deferred-completion flags.
void vif1StallReset();
// Stalled, with held bytes still to interpret.
bool vif1StallPending();
// The deferred VIF1 DMA completion: set by the DMA controller, taken (and
// cleared) by the FBRST.STC resume.
void vif1StallSetDmaPending();
bool vif1StallTakeDmaPending();
// The deferred completion is set (not cleared by asking).
bool vif1StallDmaDeferred();
// Names the byte vector of the VIF1 DMA transfer being interpreted (null when
// none), so that a stall can take its storage over instead of copying it.
void vif1StallSetSource(std::vector<uint8_t>* source);

// --- Sound (velkRuntime/media) ----------------------------------------------
class HostSoundPlayer;
Owned<HostSoundPlayer> makeHostSoundPlayer();
void setHostSoundAudioReady(HostSoundPlayer& player, bool ready);
// One remote call of the sound library (SID, rpc number, the send and receive
// buffers, null when absent), seen by the host player that plays the sound.
void hostSoundRemoteCall(HostSoundPlayer& player, uint32_t sid, uint32_t rpcNumber, const uint8_t* send,
                         uint32_t sendSize, uint8_t* receive, uint32_t receiveSize);
// The host stream's fill, on the audio thread: `frames` stereo 16-bit frames
// of the SPU2's output with the player's gain and the photo-mode and replay
// mutes, appended to the capture, then the background mute. The player's
// own sounds are added after it with mixHostSounds.
void audioStreamCallback(int16_t* samples, int frames);
void mixHostSounds(HostSoundPlayer& player, int16_t* samples, int frames);
// The background mute: the stream plays silence (the capture still records it).
void setAudioStreamMuted(bool muted);
// The capture of VELK_SALIDA_WAV, opened once per process; true when open.
bool openAudioCapture();
bool isAudioCaptureOpen();
// Completes and closes the capture and the SPU2's WAV dumps (end of the run).
void closeSoundFiles();

// --- SPU2 (velkRuntime/media) -------------------------------------------------
// The sound processor the IOP's memory bus owns: its 2 KiB register window at
// IOP 0x1F90'0000 (16-bit registers, offset = address & 0x7FE), its two DMA
// channels (IOP channels 4 and 7, one per core) and its interrupt (IOP line
// 9). Its time is the IOP clock, 36,864,000 cycles per second, read through
// the pointer the IOP hands it. Called on the thread that runs the IOP; the
// chip's own synthesis thread never calls back into the IOP.
class Spu2;
Owned<Spu2> makeSpu2();
void spu2SetClock(Spu2& spu, const uint64_t* iopCycles);
// The IOP cycle at or after which the IOP polls the chip (all ones: none
// due); the IOP reads it between instructions through this pointer, which
// stays valid for the chip's life.
const uint64_t* spu2NextEventCycle(const Spu2& spu);
uint16_t spu2ReadRegister(Spu2& spu, uint32_t address);
void spu2WriteRegister(Spu2& spu, uint32_t address, uint16_t value);
// One DMA block between IOP RAM at madr (& 0x1F'FFFF) and the core's sound
// RAM transfer address; RAM bytes it writes are not marked as written.
void spu2DmaTransfer(Spu2& spu, int core, uint8_t* iopRam, uint32_t iopRamBytes, uint32_t madr, uint32_t bytes,
                     bool toSpu);
// Brings the chip's interrupt state up to the IOP clock; true when a core's
// interrupt was raised (the IOP then raises line 9).
bool spu2PollInterrupts(Spu2& spu);
// Sound RAM, registers, voices, DMA and interrupt state cleared (IOP reset).
void spu2Restart(Spu2& spu);

// --- IPU and MPEG (velkRuntime/media) -------------------------------------------
// The IPU as the memory map and the IPU DMA channels reach it.
void ipuWriteInFifo(const uint8_t* data, uint32_t size);
uint32_t ipuOutFifoBytes();
uint32_t ipuReadOutFifo(uint8_t* destination, uint32_t size);
void ipuExecuteCommand(uint32_t command);
void ipuWriteCtrl(uint32_t value);
uint32_t ipuReadCmd();
uint32_t ipuReadCtrl();
uint32_t ipuReadBp();
uint32_t ipuReadTop();
// The MPEG player's view of the CD stream that feeds it (game thread):
// a stream starts, a chunk of it was read (end: the chunk reached the end of
// the streamed file), the stream is over (the player drains its decoders and
// releases the threads waiting on them).
void mpegResetForStream(PS2Runtime* runtime);
void mpegNoteStreamBytes(uint32_t bytes, bool end);
void mpegFinishStream(PS2Runtime* runtime);
// Every handle, callback and stream counter cleared (the start of a run).
void mpegResetAll();

// --- Disc and memory-card storage (velkRuntime/storage) -------------------------
class OpenFileTable;
Owned<OpenFileTable> makeOpenFileTable();  // next descriptor 3

// --- Input devices (velkRuntime/input) -------------------------------------------
namespace velk::host {
class KeyboardState;
}
namespace velk::input {
// The window's key state after each event poll, for the game's pad reads.
void publishHostKeyboard(const velk::host::KeyboardState& keys);
// True while the options window holds the input (the game's pad is neutral).
bool isPadInputBlocked();
}  // namespace velk::input

// --- Boot (app/boot_services.cpp, library vexra_boot) -----------------------------
// The "rom0:" file table (app/rom_profiles.h) and the host path set.
namespace velk {
class RomFileTable;
}
Owned<velk::RomFileTable> makeRomFileTable();  // holds its default "ROMVER" entry
// The bytes and the size of a "rom0:" file, by its name below the device
// ("ROMVER"; letter case does not matter); false when the table lacks it.
bool romFileRead(const velk::RomFileTable& table, std::string_view name, std::vector<uint8_t>& bytes);
bool romFileSize(const velk::RomFileTable& table, std::string_view name, uint64_t& size);
struct RomProfileKey {
  std::string elfName;
  uint32_t entry = 0;
  uint32_t crc32 = 0;
};
// Lays the best-matching registered profile over the defaults; false, with
// the reason, for an ambiguous match.
bool findRomProfile(velk::RomFileTable& table, const RomProfileKey& key, std::string& error);
// Sets the guest's host folders from the ELF's host path and mounts the disc
// VELK_ISO names, if any.
void configureHostPathsWithIso(const std::string& elfPath, const std::wstring& memoryCardBase,
                               const std::wstring& modsFolder);

// --- Game layer (game/experiment_mode.cpp) ----------------------------------------
// The A/B experiment mode that the game layer sets from its VEXRA_AB*
// switches; 0 in ordinary runs, where no variant applies. Read without a lock
// on the thread that uses it. Numbers the core honours: 6 (no DMA buffer
// pool; a VIF1 stall copies the rest instead of taking the transfer's bytes
// over), 28 (the EE timers advance at every tick instead of lazily), 78 and 79
// (no GIF pass-through and no direct PATH1), 174 (no GIF pass-through and no
// contiguous tag-and-data copy in a chain walk).
extern std::atomic<int32_t> abExperimentMode;

// --- Library handlers (velkRuntime/stubs) -----------------------------------------
// Reports a call of a library function without a host implementation.
void reportUnimplementedStub(const char* name, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Puts the sound library's transfer model back to its start (every run start).
void resetSdRemoteState();
