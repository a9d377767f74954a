#pragma once
// Spu2: the PlayStation 2 sound processor as the IOP sees it. A 2 KiB
// register window, 2 MiB of sound RAM reached through IOP DMA channels 4 and
// 7 and the data port, and the SPU2 interrupt line.
//
// The device makes no sound itself. Every register write that matters to
// sound is stamped with the IOP time at which it happened and put into a
// queue; sound-RAM data written by the IOP follows the same road through a
// staging ring. The engine (Spu2Synth, spu2_synth.h) replays the queue in
// time order on a thread of its own and renders both cores at 48,000 samples
// per second, never past the IOP time this device publishes. What the IOP
// reads back (envelope levels, current addresses, end flags) comes from
// values the engine publishes, corrected for writes still waiting in the
// queue; the interrupt combines hits the engine reports with hits the device
// predicts (the areas the chip touches every sample) or sees itself (DMA and
// the data port).
//
// Time: 36,864,000 IOP cycles per second, 768 cycles per sample. Sound-RAM
// addresses are 20-bit addresses of 16-bit words and wrap at 2^20.
//
// The register window (byte offsets after & 0x7FE; below 0x760 core 1's copy
// is at +0x400; "stored" = kept in `regs`, "queued" = also sent to the engine):
//   0x000+16v  VOLL VOLR PITCH ADSR1 ADSR2  stored, queued     read: stored
//   +0xA       ENVX                         stored, queued     read: 1 while a KON is queued, else the engine's level
//   +0xC/+0xE  VOLXL/VOLXR                  stored, queued     read: the voice's last output sample
//   0x180-0x198 PMON NON VMIXL VMIXEL VMIXR VMIXER MMIX       stored, queued
//   0x19A      ATTR   stored, queued; bit 6 clear clears the core's IRQ status bit; arms the IRQ
//   0x19C/E    IRQA   stored, queued; arms the IRQ
//   0x1A0/2    KON    stored, queued; the voices' KON is pending until applied
//   0x1A4/6    KOFF   stored, queued
//   0x1A8/A    TSA    stored only
//   0x1AC      data port: one word into sound RAM at TSA, TSA + 1
//   0x1B0      ADMAS  stored, queued; auto-DMA is not emulated (one line says so)
//   0x1C0+12v  SSA LSAX NAX                 stored, queued     read NAX: the engine's address (SSA while a KON is queued)
//   0x2E0-0x33C ESA, reverb addresses, EEA                     stored, queued
//   0x340/2    ENDX   stored, queued; any write clears the end flags of voices 0-15 / 16-23
//                     read: the engine's flags, voices with a queued KON or clear read 0
//   0x344      STATX  ignored                                  read: bit 7 after a DMA
//   0x760+0x28c MVOL EVOL AVOL BVOL MVOLX, reverb coefficients stored, queued
//   0x7C2      IRQ status (bit 2 + core)  ignored on write
//   any other  stored, queued
//
// Threads: every call comes from the thread that runs the IOP (one at a
// time). `regs`, `soundRam`, the recorded queue indices and the interrupt
// state belong to that thread; the engine has its own copies of registers
// and sound RAM and talks to the device only through the queue, the staging
// ring and the published atomics below. The queue and the staging ring are
// single-producer single-consumer rings (slot written, then the index stored
// with release; read with acquire).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace velk::media {
class Spu2Synth;
class Spu2OutputRing;

inline constexpr uint32_t kSpu2RamWords = 1u << 20;
inline constexpr uint32_t kSpu2AddressMask = kSpu2RamWords - 1;
inline constexpr uint64_t kIopCyclesPerSample = 768;
inline constexpr uint64_t kIopCyclesPerSecond = 36'864'000;
inline constexpr uint32_t kSpu2SampleRate = 48'000;
inline constexpr uint64_t kSpu2QueueSlots = 65'536;
inline constexpr uint64_t kSpu2StagingWords = 1u << 20;
inline constexpr uint32_t kSpu2StagingChunk = 524'288;
inline constexpr int kSpu2Voices = 24;
inline constexpr uint16_t kSpu2BlockEntry = 0xFFFF;  // register index of a sound-RAM block
inline constexpr uint64_t kSpu2Never = ~uint64_t{0};
// The most samples one pass of the engine renders, in whole steps: the host
// audio callback's 1,024 frames twice over, what the output ring's lowest
// target holds. An engine that falls behind (a slow or busy machine) would
// otherwise render pass after pass without a pause; at the cap its thread
// rests before the next pass, so that even with real-time turns it never
// keeps a CPU from the other threads for good.
inline constexpr uint32_t kSpu2PassSamples = 2048;

// Byte offsets of the window (core 0; core 1 at +0x400 below 0x760).
inline constexpr uint32_t kSpu2Pmon = 0x180, kSpu2Non = 0x184, kSpu2VmixL = 0x188, kSpu2VmixEL = 0x18C,
                          kSpu2VmixR = 0x190, kSpu2VmixER = 0x194, kSpu2Mmix = 0x198, kSpu2Attr = 0x19A,
                          kSpu2IrqaHigh = 0x19C, kSpu2IrqaLow = 0x19E, kSpu2Kon = 0x1A0, kSpu2Koff = 0x1A4,
                          kSpu2TsaHigh = 0x1A8, kSpu2TsaLow = 0x1AA, kSpu2DataPort = 0x1AC, kSpu2Admas = 0x1B0,
                          kSpu2VoiceAddresses = 0x1C0, kSpu2EsaHigh = 0x2E0, kSpu2EsaLow = 0x2E2, kSpu2Eea = 0x33C,
                          kSpu2Endx = 0x340, kSpu2Statx = 0x344, kSpu2CoreVolumes = 0x760, kSpu2IrqStatus = 0x7C2;
// The core registers from 0x760, core 1 at +0x28.
inline constexpr uint32_t kSpu2MvolL = 0x760, kSpu2MvolR = 0x762, kSpu2EvolL = 0x764, kSpu2EvolR = 0x766,
                          kSpu2AvolL = 0x768, kSpu2AvolR = 0x76A, kSpu2BvolL = 0x76C, kSpu2BvolR = 0x76E,
                          kSpu2CoreVolumeStride = 0x28;
inline constexpr uint32_t kSpu2CoreStride = 0x400;

// ((high & 0xF) << 16) | low: IRQA, TSA, SSA, LSAX, NAX and ESA.
inline constexpr uint32_t spu2Address(uint16_t high, uint16_t low) {
  return (uint32_t{high & 0xFu} << 16) | low;
}

// Stream-input statistics (counted while VEXRA_SPU2_ENTRADA is set; each
// exchanged with 0 when the statistics line prints them).
struct Spu2StreamStats {
  std::atomic<uint32_t> blocks{0};        // entradaDma
  std::atomic<uint32_t> overtaken{0};     // adelantadas: blocks that landed in the engine's lag window
  std::atomic<uint32_t> overtakenWords{0};
  std::atomic<uint32_t> maxLag{0};        // retrasoHiloMax, samples
  std::atomic<uint32_t> lead[8] = {};     // adelanto/64
};

// How the device runs its engine: on its own thread (the program), or only
// when the caller steps it with runSynthesisPass (tests and benchmarks).
enum class Spu2Engine : uint8_t { Threaded, Stepped };

struct Spu2Options {
  Spu2Engine engine = Spu2Engine::Threaded;
  Spu2OutputRing* ring = nullptr;  // null: the process's output ring
  // Each step's mixed frames (left, right interleaved; after the master
  // volume, as the WAV dump gets them), on the engine's thread.
  std::function<void(const int16_t* frames, uint32_t count)> mixProbe;
  // Steady clock of the statistics line, nanoseconds; null: the real one.
  std::function<uint64_t()> clock;
};

}  // namespace velk::media

struct Spu2WriteEntry {
  uint64_t sampleTime = 0;      // IOP cycles / 768 when queued
  uint16_t registerIndex = 0;   // byte offset / 2, core bit included; kSpu2BlockEntry: a block
  uint16_t value = 0;
  uint32_t blockAddress = 0;    // word address of a block
  uint32_t blockWords = 0;
};

class Spu2 {
 public:
  Spu2();
  explicit Spu2(velk::media::Spu2Options options);
  ~Spu2();
  Spu2(const Spu2&) = delete;
  Spu2& operator=(const Spu2&) = delete;

  // --- spu2_device.cpp ----------------------------------------------------------------
  uint16_t readRegister(uint32_t address);
  void writeRegister(uint32_t address, uint16_t value);
  // Power-on state: the engine stopped (the next queued write starts a fresh
  // one), sound RAM and registers zeroed but both IRQA low words 0x0800.
  void reset();
  void stopThread();
  // Stepped engine only: one pass of the engine's loop up to the published
  // IOP time, at most kSpu2PassSamples samples (starting the engine first
  // when none runs); true when it did work. Nothing with a threaded engine.
  bool runSynthesisPass();

  // --- spu2_dma_irq.cpp ---------------------------------------------------------------
  // One block between IOP RAM at madr (& 0x1F'FFFF) and sound RAM at the
  // core's TSA; toSpu: IOP RAM to sound RAM. TSA advances by the words moved.
  void dmaTransfer(int core, uint8_t* iopRam, uint32_t iopRamSize, uint32_t madr, uint32_t bytes, bool toSpu);
  // True when an SPU2 interrupt must be raised now (IOP line 9).
  bool pollInterrupts();

  // The TSA of a core, from the stored registers.
  uint32_t transferAddress(int core) const;
  uint16_t reg(uint32_t offset) const { return regs[(offset & 0x7FE) >> 1]; }

  // --- Members (see the unit header for who writes what) ------------------------------
  std::unique_ptr<uint16_t[]> soundRam;
  std::unique_ptr<Spu2WriteEntry[]> writeQueue;
  std::atomic<uint64_t> queueWriteIndex{0};
  std::atomic<uint64_t> queueReadIndex{0};
  std::unique_ptr<uint16_t[]> stagingRam;
  std::atomic<uint64_t> stagingWriteIndex{0};
  std::atomic<uint64_t> stagingReadIndex{0};
  std::atomic<uint64_t> publishedIopCycle{0};
  // Published by the engine after each pass.
  std::atomic<uint32_t> publishedEndx[2] = {};
  std::atomic<uint32_t> publishedNax[2][velk::media::kSpu2Voices] = {};
  std::atomic<uint32_t> publishedEnvx[2][velk::media::kSpu2Voices] = {};
  std::atomic<uint32_t> publishedVolx[2][velk::media::kSpu2Voices] = {};  // left low, right high
  std::atomic<uint32_t> voiceIrqFlags{0};  // bit c: a voice fetched the block at core c's IRQA
  std::atomic<uint32_t> inputDmaCount[2] = {};
  std::atomic<uint64_t> voiceIrqQueueIndex[2] = {};  // queueReadIndex when the engine saw the hit
  std::atomic<uint64_t> synthSampleTime{0};
  // Rests the engine's thread took after a pass that stopped at
  // kSpu2PassSamples with samples still due (engine's thread; read anywhere).
  std::atomic<uint64_t> synthRests{0};
  velk::media::Spu2StreamStats streamStats;
  std::atomic<bool> stopRequested{false};
  std::unique_ptr<velk::media::Spu2Synth> synth;
  std::thread synthThread;
  bool enabled = true;  // false when VELK_SPU2 begins with "0"
  const uint64_t* iopCycles = nullptr;  // the IOP core's cycle counter; absent: time 0
  uint16_t regs[0x400] = {};
  uint64_t konQueueIndex[2][velk::media::kSpu2Voices] = {};
  uint64_t endxClearQueueIndex[2][velk::media::kSpu2Voices] = {};
  uint64_t irqArmedIndex[2] = {};
  uint16_t irqStatus = 0;
  uint16_t statx[2] = {};
  uint64_t inputIrqSample[2] = {velk::media::kSpu2Never, velk::media::kSpu2Never};
  bool transferIrqPending[2] = {};
  // The IOP cycle at or after which the IOP calls pollInterrupts.
  uint64_t nextPollCycle = velk::media::kSpu2Never;
  velk::media::Spu2Options options;

 private:
  uint64_t now() const { return iopCycles ? *iopCycles : 0; }
  void queueRegisterWrite(uint16_t index, uint16_t value);
  void queueRamBlock(uint32_t address, uint32_t words);
  void waitForQueueSlot(uint64_t index);
  void startSynthesis();
  void publishIopTime() { publishedIopCycle.store(now(), std::memory_order_release); }
  void scheduleIrqChecks();
  void noteTransferIrq(uint32_t address, uint32_t words);
  void setTransferAddress(int core, uint32_t address);
  bool irqEnabled(int core) const;
  uint32_t irqAddress(int core) const;
  bool pending(uint64_t recordedIndex) const {
    return recordedIndex > queueReadIndex.load(std::memory_order_acquire);
  }
  // spu2_traces.cpp
  void streamInput(uint32_t tsa, uint32_t words);
};
