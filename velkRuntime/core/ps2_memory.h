#pragma once
// PS2Memory: the emulated EE address space. It owns guest RAM, the scratchpad,
// the GS local memory, the four VU memories and the hardware-register state,
// decodes guest addresses and performs every guest load and store that does
// not take the inline RAM path of translated code.
//
// The guest address map (window = guest address range; offset = buffer index):
//
// | region              | window                                  | offset / physical             | size   |
// |---------------------|-----------------------------------------|-------------------------------|--------|
// | scratchpad          | 0x7000'0000-0x7000'3FFF, 0xF000'0000-.. | a - 0x7000'0000               | 16 KB  |
// | RAM, direct         | 0x0000'0000-0x03FF'FFFF                 | a                             | 64 MB  |
// | RAM, mirrors        | 0x2000'0000-0x3FFF'FFFF                 | a & 0x03FF'FFFF (wraps 64 MB) |        |
// | KSEG0 / KSEG1       | 0x8000'0000-0xBFFF'FFFF                 | a & 0x1FFF'FFFF, physical     |        |
// | IO window           | physical 0x1000'0000-0x1000'FFFF        | register address              | 64 KB  |
// | VU0 micro memory    | physical 0x1100'0000-0x1100'0FFF        | a - 0x1100'0000               | 4 KB   |
// | VU0 data memory     | physical 0x1100'4000-0x1100'4FFF        | a - 0x1100'4000               | 4 KB   |
// | VU1 micro memory    | physical 0x1100'8000-0x1100'BFFF        | a - 0x1100'8000               | 16 KB  |
// | VU1 data memory     | physical 0x1100'C000-0x1100'FFFF        | a - 0x1100'C000               | 16 KB  |
// | GS privileged       | 0x1200'0000-0x1200'1FFF (exactly)       | slot table (io_registers.cpp) | 8 KB   |
// | BIOS window         | physical 0x1FC0'0000-0x1FFF'FFFF        | not backed: reads 0, drops    | 4 MB   |
// | TLB-mapped          | 0xC000'0000-0xFFFF'FFFF (not scratchpad)| TLB result; a miss throws     |        |
// | everything else     | 0x0400'0000-0x0FFF'FFFF, 0x4000'0000-.. | not backed: reads 0, drops    |        |
//
// Special 128-bit addresses (after translation): 0x1000'4000 VIF0 FIFO (write),
// 0x1000'5000 VIF1 FIFO (write), 0x1000'7000 IPU output FIFO (read),
// 0x1000'7010 IPU input FIFO (write).

#include "neighbour_services.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

class GifPacketQueue;
union GuestQuad;

// Sizes of the buffers.
inline constexpr uint32_t kRdramSize = 0x0400'0000;      // 64 MB
inline constexpr uint32_t kRdramMask = 0x03FF'FFFF;
// Zeroed bytes past the 64 MB of RAM: host code that masks only a record's
// start address (the game layer's records, up to a few KB) stays inside the
// buffer when the record sits at the top of RAM.
inline constexpr uint32_t kRdramGuardTail = 0x1'0000;
inline constexpr uint32_t kScratchpadSize = 0x4000;      // 16 KB
inline constexpr uint32_t kScratchpadBase = 0x7000'0000;
inline constexpr uint32_t kGsVramSize = 0x40'0000;       // 4 MB
inline constexpr uint32_t kVu0MicroSize = 0x1000;
inline constexpr uint32_t kVu0DataSize = 0x1000;
inline constexpr uint32_t kVu1MicroSize = 0x4000;
inline constexpr uint32_t kVu1DataSize = 0x4000;
inline constexpr uint32_t kTlbEntryCount = 48;

inline constexpr uint32_t kIoWindowBase = 0x1000'0000;
inline constexpr uint32_t kIoWindowSize = 0x1'0000;
inline constexpr uint32_t kVuWindowBase = 0x1100'0000;
inline constexpr uint32_t kVuWindowSize = 0x1'0000;
inline constexpr uint32_t kGsPrivilegedBase = 0x1200'0000;
inline constexpr uint32_t kGsPrivilegedSize = 0x2000;
inline constexpr uint32_t kBiosBase = 0x1FC0'0000;
inline constexpr uint32_t kBiosSize = 0x40'0000;

// One TLB line. Only EntryLo0 takes part in this model: one frame per entry.
struct TlbEntry {
  uint32_t vpn = 0;       // virtual page address, low 12 bits 0
  uint32_t pfn = 0;       // physical page number (20 bits)
  uint32_t pageMask = 0;  // bits 13-24 only
  bool valid = false;
};

// One range of guest addresses holding translated code, with one bit per
// 4-byte word that a runtime store or DMA overwrote.
struct CodeRegion {
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  std::vector<bool> modified;
  std::vector<bool> reported;  // words already logged (the log names each word once)
};

// The 20 GS privileged register slots, shared by pointer with the GS device.
// Slot 15 (CSR) is only accessed atomically; slot 16 holds the vblank count.
inline constexpr size_t kGsPrivilegedSlotCount = 20;
enum GsPrivilegedSlot : uint32_t {
  kGsSlotPmode = 0, kGsSlotSmode1 = 1, kGsSlotSmode2 = 2, kGsSlotSrfsh = 3,
  kGsSlotSynch1 = 4, kGsSlotSynch2 = 5, kGsSlotSyncv = 6, kGsSlotDispfb1 = 7,
  kGsSlotDisplay1 = 8, kGsSlotDispfb2 = 9, kGsSlotDisplay2 = 10, kGsSlotExtbuf = 11,
  kGsSlotExtdata = 12, kGsSlotExtwrite = 13, kGsSlotBgcolor = 14, kGsSlotCsr = 15,
  kGsSlotVblankCount = 16, kGsSlotImr = 17, kGsSlotBusdir = 18, kGsSlotSiglblid = 19,
};
struct GsPrivilegedRegisters {
  std::atomic<uint64_t> slots[kGsPrivilegedSlotCount];
};

// The register file of one VIF, kept current by the VIF interpreters.
enum VifRegisterIndex : uint32_t {
  kVifStat, kVifFbrst, kVifErr, kVifMark, kVifCycle, kVifMode, kVifNum, kVifMask,
  kVifCode, kVifItops, kVifBase, kVifOfst, kVifTops, kVifItop, kVifTop,
  kVifR0, kVifR1, kVifR2, kVifR3, kVifC0, kVifC1, kVifC2, kVifC3,
  kVifRegisterCount,
};
struct VifRegisterBlock {
  uint32_t words[kVifRegisterCount] = {};
};

// One EE timer (the counting rules live in ee_timers.cpp).
struct EeTimer {
  uint32_t count = 0;       // only 0-0xFFFF occur
  uint32_t mode = 0;        // MODE: CLKS 0-1, gate 2-5, ZRET 6, CUE 7, CMPE 8, OVFE 9, EQUF 10, OVFF 11
  uint32_t comp = 0;        // 0-0xFFFF
  uint32_t hold = 0;        // T0 and T1 only; stored, no effect
  uint64_t remainder = 0;   // part of a tick not yet counted: (cycles x ticks/s) mod EE clock
};

// The EE timers' lazy-tick state (ee_timers.cpp). Process-wide, not per
// PS2Memory: the system has one runtime and one game thread, which is the
// only thread that ticks, resets or touches the timer registers, so no lock.
struct EeTimerLazyTick {
  uint64_t pendingCycles = 0;    // received, not yet applied
  uint64_t nextEventCycles = 0;  // from the last application; all ones: none
  uint32_t deferredTimerMask = 0;
  // GIF_STAT's word in the register map it belongs to (node addresses of the
  // map stay valid until the map is cleared, which resetEETimers precedes).
  const void* gifStatMap = nullptr;
  uint32_t* gifStat = nullptr;
  // For the counting-only tick (PS2Memory::tickEETimersWithinWindow): the map
  // the last full tick served with verification off (null: none yet, or
  // verification on), and, when GIF_STAT was absent from it, the map's size
  // plus one. Entries are only ever added to the map or all cleared, so while
  // the size is unchanged GIF_STAT is still absent.
  const void* windowMap = nullptr;
  size_t gifStatAbsentSize = 0;
};
extern EeTimerLazyTick eeTimerLazyTick;

// One queued DMA transfer. With bytes it stands for exactly those bytes (a
// gathered chain); without, for quadwords x 16 bytes at the guest address, in
// the scratchpad when the flag is set, else in RAM (a normal-mode transfer).
struct DmaQueueEntry {
  bool scratchpad = false;
  uint32_t address = 0;
  uint32_t quadwords = 0;
  std::vector<uint8_t> bytes;
};

// The GS device's two native GIF shortcuts, installed by the runtime when it
// binds the GS; empty until then (the shortcuts then refuse every chain).
struct GifNativeServices {
  std::function<void(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir, const uint8_t* data,
                     uint32_t size)>
      uploadImage;
  std::function<bool(const uint8_t* data, uint32_t size)> processPackedPacket;
};

// A checked view of guest memory: `data` covers exactly `length` bytes inside
// one region (RAM or scratchpad), or is null when the range leaves it.
struct GuestSpan {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  explicit operator bool() const { return data != nullptr; }
  std::span<uint8_t> bytes() const { return {data, length}; }
};

// The process-wide pointer to the scratchpad of the most recently initialised
// PS2Memory (null before, and after teardown). Written only while no guest code
// runs.
extern uint8_t* scratchpadBase;

// The interrupt-pending flag: set whenever an entry is queued, taken by the EE
// kernel's housekeeping; any thread. Read inline: every full checkpoint asks.
extern std::atomic<uint8_t> guestInterruptPending;
inline bool isInterruptPending() { return guestInterruptPending.load(std::memory_order_acquire) != 0; }
bool takeInterruptPendingFlag();

// Count of guest frame-buffer flips (a write that changed DISPFB1/2 bits 0-8).
uint64_t guestFlipCount();

class PS2Memory {
 public:
  PS2Memory();
  ~PS2Memory();
  PS2Memory(const PS2Memory&) = delete;
  PS2Memory& operator=(const PS2Memory&) = delete;

  // --- memory.cpp: life ---------------------------------------------------
  // (Re)creates every buffer zeroed and resets the register state.
  bool initialize(size_t rdramSize = kRdramSize);
  uint8_t* getRDRAM() const { return rdram; }
  uint8_t* getScratchpad() const { return scratchpad; }
  uint8_t* getVRAM() const { return vram; }

  // --- memory_map.cpp: decoding -------------------------------------------
  // A scratchpad offset for the two scratchpad windows, else a physical
  // address. Throws std::runtime_error on a TLB miss.
  uint32_t translateAddress(uint32_t address) const;
  // Where an ELF segment at `address` is placed, the one rule of both ELF
  // loaders (the runtime's and the kernel's SifLoadElfPart): the scratchpad
  // for either scratchpad window (0x70000000 and its mirror at 0xF0000000),
  // else RDRAM at the physical address; each loader refuses a segment that
  // does not fit its place. Throws as translateAddress does.
  struct SegmentPlace {
    bool scratchpad = false;
    uint32_t offset = 0;  // into the scratchpad, or the physical address
  };
  SegmentPlace segmentPlace(uint32_t address) const;
  // The VU memory holding all of [physical, physical + length), or null;
  // for reading (stores go through the loads-and-stores path below).
  const uint8_t* vuMemoryRegion(uint32_t physical, uint32_t length, uint32_t& offset, uint32_t& regionSize) const;
  // DMA addressing: bit 31 selects the scratchpad (address & 0x3FF0), else RAM
  // (address & 0x3FF'FFF0). Null when the range does not fit.
  uint8_t* dmaMemoryPointer(uint32_t address, uint32_t length) const;
  // Checked host view of [address, address + length) in RAM or the scratchpad.
  GuestSpan guestSpan(uint32_t address, uint32_t length) const;
  // Offset into the scratchpad for either scratchpad window (0x7000'0000 and
  // its mirror at 0xF000'0000), or -1 for every other address.
  static int64_t scratchpadOffset(uint32_t address) {
    if (address - kScratchpadBase < kScratchpadSize) return address - kScratchpadBase;
    const uint32_t unmirrored = address & 0x7FFF'FFFFu;
    if ((address & 0x8000'0000u) && unmirrored - kScratchpadBase < kScratchpadSize) return unmirrored - kScratchpadBase;
    return -1;
  }
  static bool isScratchpadAddress(uint32_t address) { return scratchpadOffset(address) >= 0; }
  static bool isIoAddress(uint32_t address) { return address - kIoWindowBase < kIoWindowSize; }
  static bool isGsPrivilegedAddress(uint32_t address) { return address - kGsPrivilegedBase < kGsPrivilegedSize; }

  // --- tlb.cpp ------------------------------------------------------------
  bool setTlbEntry(uint32_t index, uint32_t vpn, uint32_t pfn, uint32_t pageMask, bool valid);
  bool readTlbEntry(uint32_t index, uint32_t& vpn, uint32_t& pfn, uint32_t& pageMask, bool& valid) const;
  uint32_t probeTlb(uint32_t address) const;  // 0xFFFFFFFF when nothing matches
  uint32_t tlbEntryCount() const { return static_cast<uint32_t>(tlb.size()); }

  // --- memory_access.cpp: loads and stores ---------------------------------
  // Failures throw std::runtime_error with the exact texts of the address map.
  uint8_t read8(uint32_t address);
  uint16_t read16(uint32_t address);
  uint32_t read32(uint32_t address);
  uint64_t read64(uint32_t address);
  void read128(uint32_t address, GuestQuad& value);
  void write8(uint32_t address, uint8_t value);
  void write16(uint32_t address, uint16_t value);
  void write32(uint32_t address, uint32_t value);
  void write64(uint32_t address, uint64_t value);
  void write128(uint32_t address, const GuestQuad& value);
  // The way into a unit's micro memory for everything but guest stores into
  // its window (VIF MPG, host tools, tests): copies `size` bytes to `offset`
  // of VU0 (unit 0) or VU1 micro memory. Bytes that differ from what is there
  // move the unit's code generation; the same bytes again leave it, so code
  // sent twice keeps the vector unit's decoded programs. False, writing
  // nothing, when the unit has no micro memory or the range does not fit.
  bool writeVuMicro(uint32_t unit, uint32_t offset, const void* bytes, uint32_t size);

  // --- io_registers.cpp: the IO window and the GS privileged window --------
  uint32_t readIoRegister(uint32_t address);
  // The value a guest read of an IO register gives, without the read's own
  // effect (a finished DMA channel's STR bit is cleared by the read).
  uint32_t peekIoRegister(uint32_t address);
  bool writeIoRegister(uint32_t address, uint32_t value);
  // The stored register-map word (0 when absent), without side effects.
  uint32_t ioRegisterValue(uint32_t address) const;
  bool hasIoRegister(uint32_t address) const { return ioRegisters.count(address) != 0; }
  GsPrivilegedRegisters& gsPrivilegedRegisters() { return gsPrivileged; }
  uint32_t readVifRegister(uint32_t unit, uint32_t index) const { return vifRegisters[unit].words[index]; }
  bool isPath3Masked() const { return path3Masked; }

  // --- ee_timers.cpp: the four EE timers, advanced lazily -------------------
  // Feeds EE cycles; bit i of the result: timer i raised its interrupt. With
  // 0 cycles only brings the timers up to date (always 0).
  uint32_t tickEETimers(uint64_t cycles);
  // The common tick, inline for the EE kernel's full checkpoint: when no timer
  // can raise an interrupt within the cycles already pending plus these, it
  // counts them and drains GIF_STAT.FQC, exactly as tickEETimers(cycles) would
  // (which then answers 0), and answers true. False, with nothing changed, when
  // tickEETimers must run instead: a timer may be due, cycles is 0, no full
  // tick has served this map yet, verification is on, or GIF_STAT may have
  // appeared. Not for experiment mode 28 (eager ticks): the caller checks it.
  bool tickEETimersWithinWindow(uint64_t cycles) {
    constexpr uint32_t kGifStatFqcBits = 0x1F00'0000;  // GIF_STAT bits 24-28
    EeTimerLazyTick& lazy = eeTimerLazyTick;
    const uint64_t total = lazy.pendingCycles + cycles;
    if (lazy.windowMap != &ioRegisters || cycles == 0 || total >= lazy.nextEventCycles) return false;
    if (lazy.gifStat)
      *lazy.gifStat &= ~kGifStatFqcBits;
    else if (lazy.gifStatAbsentSize != ioRegisters.size() + 1)
      return false;
    lazy.pendingCycles = total;
    return true;
  }
  // EE cycles to the earliest possible timer interrupt (at least 1), or all ones.
  uint64_t cyclesToNextTimerEvent();
  void resetEETimers();

  // --- dma.cpp: the DMA controller -------------------------------------------
  // Runs and empties the GIF, VIF0 and VIF1 transfer queues, then completes them.
  void processDmaQueues();
  // STR cleared, the channel's D_STAT bit set (bit 31 updated), DMAC interrupt queued.
  void completeDmaChannel(uint32_t channelBase, uint32_t channel);
  // Sets D_STAT bit `channel` and updates bit 31.
  void setDmaInterruptStatus(uint32_t channel);
  // Moves finished IPU output to guest memory while IPU_FROM is armed.
  void drainIpuFromDma();
  // The waiting transfers of channel 0 (VIF0), 1 (VIF1) or 2 (GIF).
  const std::vector<DmaQueueEntry>& dmaTransferQueue(uint32_t channel) const { return dmaQueues[channel]; }
  // The VIF interpreters over guest RAM bytes (the length clipped to RAM).
  void vif0Transfer(uint32_t offset, uint32_t length);
  void vif1Transfer(uint32_t offset, uint32_t length);

  // --- interrupts.cpp: the pending-interrupt queue --------------------------
  // An entry is a DMAC channel 0-9, or 0x80000000 | INTC cause.
  void queueInterrupt(uint32_t entry);
  std::vector<uint32_t> takePendingInterrupts();

  // --- code_regions.cpp: translated-code ranges ---------------------------
  void registerCodeRegion(uint32_t start, uint32_t end);
  void markModifiedCode(uint32_t address, uint32_t length);
  bool isCodeAddress(uint32_t address) const;
  bool isModifiedCode(uint32_t address, uint32_t length) const;
  void clearModifiedCode(uint32_t address, uint32_t length);
  // Forgets every range: a program loaded afresh into this memory brings its own.
  void clearCodeRegions() { codeRegions.clear(); }
  static bool codeRegionContains(uint32_t address, const CodeRegion& region);
  const std::vector<CodeRegion>& getCodeRegions() const { return codeRegions; }

  // --- gif_paths.cpp: GIF packet intake --------------------------------------
  void setGifPacketQueue(GifPacketQueue* queue) { attachedGifQueue = queue; }
  // Hands one GIF packet of `path` (1-3) towards the GS.
  void sendGifPacket(uint32_t path, const uint8_t* data, uint32_t size, bool passThrough, bool directHl);
  // Sends the held PATH3 packets once PATH3 is unmasked.
  void flushHeldPath3Packets(bool flushQueue);
  // The VIF1 MSKPATH3 command: sets the mask; clearing a set mask releases
  // the held packets and flushes the queue.
  void setPath3Mask(bool masked);
  size_t heldPath3PacketCount() const { return heldPath3Packets.size(); }
  GifPacketQueue* gifPacketQueue() const { return attachedGifQueue; }
  // The GS device's native shortcuts (gif_native.cpp uses them).
  GifNativeServices gifNative;

  // --- memory_access.cpp: the VIF FIFOs (interpreters belong to the VIF unit) ---
  void processVif0(const uint8_t* data, uint32_t size);
  void processVif1(const uint8_t* data, uint32_t size);
  // The VIF interpreters' side of the VIF state, which they keep current.
  VifRegisterBlock& vifRegisterBlock(uint32_t unit) { return vifRegisters[unit]; }
  // What the VIF interpreters carry from one block to the next.
  VifStreams& vifStreamState() { return *vifStreams; }
  // Quadwords still owed to a GIF IMAGE packet that a VIF1 DIRECT/DIRECTHL
  // cut off at the end of its block, and whether DIRECTHL sent it.
  uint32_t vif1DirectOwed() const { return vif1DirectOwedQuadwords; }
  bool vif1DirectOwedHl() const { return vif1DirectHl; }
  void setVif1DirectOwed(uint32_t quadwords, bool directHl) {
    vif1DirectOwedQuadwords = quadwords;
    vif1DirectHl = directHl;
  }

  // Code-generation words: incremented by every write into VU0 (VU1) micro
  // memory and by every initialize; a VU start that finds the word it saw
  // last knows its micro memory is unchanged without reading it.
  std::atomic<uint64_t> vu0CodeGeneration{0};
  std::atomic<uint64_t> vu1CodeGeneration{0};

  // VU1 micro-program start and continue, installed by the runtime.
  std::function<void(uint32_t start, uint32_t top, uint32_t itop)> vu1StartCallback;
  std::function<void(uint32_t top, uint32_t itop)> vu1ContinueCallback;
  // Receives GIF packets when no queue is attached (the runtime leaves it empty).
  std::function<void(const uint8_t* data, uint32_t size)> gifFallbackSink;

  // The four VU memories, shared with the VU units. Micro memory is read-only
  // here: it changes through writeVuMicro and guest stores only, which both
  // move its code generation.
  const uint8_t* vu0Micro = nullptr;
  uint8_t* vu0Data = nullptr;
  const uint8_t* vu1Micro = nullptr;
  uint8_t* vu1Data = nullptr;

  EeTimer eeTimers[4];

 private:
  void freeBuffers();
  void resetRegisterState();
  uint32_t readGsPrivileged32(uint32_t address) const;
  uint64_t readGsPrivileged64(uint32_t address) const;
  void writeGsPrivileged32(uint32_t address, uint32_t value);
  void writeGsPrivileged64(uint32_t address, uint64_t value);
  void storeGsSlot(uint32_t slot, uint64_t oldValue, uint64_t newValue);
  void writeDStat(uint32_t value);
  uint32_t readTimerRegister(uint32_t timer, uint32_t reg);
  void writeTimerRegister(uint32_t timer, uint32_t reg, uint32_t value);
  void writeVif1Fbrst(uint32_t value);
  // dma.cpp, dma_chain.cpp, dma_scratchpad_ipu.cpp
  void startDmaChannel(uint32_t channelBase, uint32_t chcr);
  bool startScratchpadDma(uint32_t channelBase, uint32_t chcr);
  void startIpuDma(uint32_t channelBase, uint32_t chcr);
  void walkIpuChain(uint32_t chcr, uint32_t& madr);
  bool walkDmaChain(uint32_t channelBase, uint32_t channel, uint32_t chcr, std::vector<uint8_t>& gathered);
  void resetDmaQueues();
  // False for a bus error: the entry's address lies outside guest memory.
  bool sendGifDmaEntry(const DmaQueueEntry& entry);
  bool sendVifDmaEntry(uint32_t unit, DmaQueueEntry& entry);
  bool dmaEntryOffset(const DmaQueueEntry& entry, uint32_t& offset) const;
  // D_STAT.BEIS set and the DMAC line raised; the channel completes as usual.
  void raiseDmaBusError();
  // The end of a queued GIF, VIF0 or VIF1 transfer: completeDmaChannel, QWC 0.
  void completeQueuedChannel(uint32_t channel);
  // memory_access.cpp: the scratchpad, RAM and VU memory behind an access.
  enum class PlainStore : uint8_t { Load, Plain, MarkingCode };
  uint8_t* plainAccess(uint32_t address, uint32_t bytes, const char* op, uint32_t& physical, PlainStore store);
  // The one place micro memory is made writable: every writer (guest stores,
  // writeVuMicro, initialize) passes here, and here the unit's code
  // generation moves. Null when the unit has no micro memory.
  uint8_t* vuMicroForWrite(uint32_t unit);
  [[noreturn]] static void throwUnaligned(uint32_t bits, bool write, uint32_t address);
  [[noreturn]] static void throwOutOfBounds(const char* region, uint32_t address);

  // Member order follows the hardware description: buffers first, register
  // state after, bookkeeping last.
  uint8_t* rdram = nullptr;
  uint8_t* scratchpad = nullptr;
  std::unordered_map<uint32_t, uint32_t> ioRegisters;
  GsPrivilegedRegisters gsPrivileged;
  uint8_t* vram = nullptr;
  VifRegisterBlock vifRegisters[2];
  std::vector<TlbEntry> tlb;
  GifPacketQueue* attachedGifQueue = nullptr;
  bool path3Masked = false;
  uint32_t vif1DirectOwedQuadwords = 0;
  bool vif1DirectHl = false;
  Owned<VifStreams> vifStreams;
  std::vector<std::vector<uint8_t>> heldPath3Packets;
  std::vector<DmaQueueEntry> dmaQueues[3];  // by channel: 0 VIF0, 1 VIF1, 2 GIF
  mutable std::mutex pendingInterruptMutex;
  std::vector<uint32_t> pendingInterrupts;
  std::vector<CodeRegion> codeRegions;
};

// Translated code evaluates this before every memory access whose address is
// not known when translating: false means the access may go straight to RAM at
// (address & 0x3FF'FFFF). True for every window that is not plain RAM: the IO
// window, the whole VU window 0x1100'0000-0x1100'FFFF, the GS privileged window,
// the BIOS window, the scratchpad, unbacked ranges, and the TLB-mapped space.
constexpr bool needsRuntimeAccess(uint32_t address) {
  if (address < kRdramSize) return false;       // plain RAM
  if (address >= 0xC000'0000u) return true;     // TLB-mapped and the 0xF000'0000 scratchpad view
  uint32_t physical = address;
  if (address >= 0x8000'0000u) {
    physical = address & 0x1FFF'FFFFu;           // KSEG0 / KSEG1
  } else if (address >= 0x2000'0000u && address < 0x4000'0000u) {
    return false;                                // uncached RAM mirrors: wrap at 64 MB
  }
  return physical >= kRdramSize;                 // anything above the 64 MB of RAM
}

// Host pointer into guest memory for callers that need a raw pointer (the rule
// of the historic accessor: RAM or scratchpad, every other address lands in RAM
// at the masked physical offset). Prefer PS2Memory::guestSpan, which checks a
// length against one region.
uint8_t* guestPointer(uint8_t* rdramBase, uint32_t address);
