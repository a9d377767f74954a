// The SPU2 device on the IOP side: construction and settings, reset, the
// register window, the write queue and the staging ring, and the engine's
// lazy start and stop.

#include "spu2.h"

#include "media.h"
#include "spu2_synth.h"
#include "spu2_traces.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace velk::media;

namespace {

// Keeps the IOP's view of the chip: registers and sound RAM change here at once, while the engine
// gets the same changes through a queue whose entries are stamped with sample times. RAM contents
// travel beside the queue in a staging ring, to be emptied in queue order because an entry holds
// no staging position. Values the engine computes come back through published atomics, and reads
// correct several of them for writes still waiting in the queue. The first queued write creates
// the engine; stopThread, called by reset and the destructor, destroys it.
bool firstCharIs(const char* value, char c) { return value && value[0] == c; }

// Auto-DMA is not emulated; one line per process says so.
std::atomic<bool> g_admasReported{false};

}  // namespace

Spu2::Spu2() : Spu2(Spu2Options{}) {}

Spu2::Spu2(Spu2Options deviceOptions) : options(std::move(deviceOptions)) {
  soundRam = std::make_unique<uint16_t[]>(kSpu2RamWords);
  writeQueue = std::make_unique<Spu2WriteEntry[]>(kSpu2QueueSlots);
  stagingRam = std::make_unique<uint16_t[]>(kSpu2StagingWords);
  if (!options.ring) options.ring = &spu2OutputRing();
  // With the engine off, registers and sound RAM still work, but nothing is queued and no engine
  // is created.
  if (firstCharIs(std::getenv("VELK_SPU2"), '0')) enabled = false;
  if (const char* volume = std::getenv("VELK_VOLUMEN")) {
    const int percent = std::clamp(std::atoi(volume), 0, 100);
    // Maps percent to a scale where 256 is full volume, so 75 gives 192. Text that does not start
    // with a number reads as 0.
    setSpu2MasterVolume(percent * 256 / 100);
  }
  if (const char* latency = std::getenv("VELK_LATENCIA_AUDIO")) {
    if (auto preset = parseAudioLatency(latency)) setAudioLatency(*preset);
  }
  if (const char* mono = std::getenv("VELK_AUDIO_MONO")) setAudioMono(mono[0] == '1');
  if (const char* continuous = std::getenv("VELK_SPU2_CONTINUA")) setSpu2DcFilter(continuous[0] != '1');
  reset();
}

// Destroying a std::thread that is still joinable ends the process, so the join has to come first.
Spu2::~Spu2() { stopThread(); }

void Spu2::reset() {
  // The engine must be gone before the indexes it shares are cleared. The next queued write
  // creates a new one.
  stopThread();
  std::memset(soundRam.get(), 0, kSpu2RamWords * sizeof(uint16_t));
  queueWriteIndex.store(0);
  queueReadIndex.store(0);
  stagingWriteIndex.store(0);
  stagingReadIndex.store(0);
  publishedIopCycle.store(0);
  for (int c = 0; c < 2; ++c) {
    publishedEndx[c].store(0);
    for (int v = 0; v < kSpu2Voices; ++v) {
      publishedNax[c][v].store(0);
      publishedEnvx[c][v].store(0);
      publishedVolx[c][v].store(0);
    }
    voiceIrqQueueIndex[c].store(0);
  }
  voiceIrqFlags.store(0);
  std::memset(regs, 0, sizeof regs);
  regs[kSpu2IrqaLow >> 1] = 0x0800;
  regs[(kSpu2IrqaLow + kSpu2CoreStride) >> 1] = 0x0800;
  // These hold queue positions and must return to 0 together with the queue, or an old position
  // above the restarted read index would make its write look pending.
  std::memset(konQueueIndex, 0, sizeof konQueueIndex);
  std::memset(endxClearQueueIndex, 0, sizeof endxClearQueueIndex);
  std::memset(irqArmedIndex, 0, sizeof irqArmedIndex);
  std::memset(statx, 0, sizeof statx);
  irqStatus = 0;
  inputIrqSample[0] = inputIrqSample[1] = kSpu2Never;
  transferIrqPending[0] = transferIrqPending[1] = false;
  nextPollCycle = kSpu2Never;
}

// Joins the thread before freeing the engine, since the thread runs on a raw pointer to it. A
// stepped engine has no thread and is simply freed.
void Spu2::stopThread() {
  if (synthThread.joinable()) {
    stopRequested.store(true);
    synthThread.join();
    stopRequested.store(false);
  }
  synth.reset();
}

uint32_t Spu2::transferAddress(int core) const {
  const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(core);
  return spu2Address(reg(base + kSpu2TsaHigh), reg(base + kSpu2TsaLow));
}

// Wraps the address and splits it over two registers: 0x12345 is stored as 1 and 0x2345. It writes
// regs directly, with no queue entry.
void Spu2::setTransferAddress(int core, uint32_t address) {
  address &= kSpu2AddressMask;
  const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(core);
  regs[(base + kSpu2TsaHigh) >> 1] = static_cast<uint16_t>(address >> 16);
  regs[(base + kSpu2TsaLow) >> 1] = static_cast<uint16_t>(address);
}

bool Spu2::irqEnabled(int core) const { return (reg(kSpu2CoreStride * core + kSpu2Attr) & 0x40) != 0; }

uint32_t Spu2::irqAddress(int core) const {
  const uint32_t base = kSpu2CoreStride * static_cast<uint32_t>(core);
  return spu2Address(reg(base + kSpu2IrqaHigh), reg(base + kSpu2IrqaLow));
}

uint16_t Spu2::readRegister(uint32_t address) {
  // Drops bit 0 and the bits above the window. Offset 0x52A, for example, is core 1 with r =
  // 0x12A, which is voice 18, field 0xA.
  const uint32_t offset = address & 0x7FE;
  publishIopTime();
  uint16_t value = regs[offset >> 1];
  if (offset == kSpu2IrqStatus) {
    value = irqStatus;
  } else if (offset < kSpu2CoreVolumes) {
    const int core = static_cast<int>(offset >> 10);
    const uint32_t r = offset & 0x3FF;
    if (r < 0x180) {
      const int voice = static_cast<int>(r >> 4);
      switch (r & 0xF) {
        case 0xA:
          // A voice whose key-on is still queued reads as 1, not as the envelope of its previous
          // sound, which may be 0. The test of enabled matters because with the engine off the
          // recorded queue position is never reached.
          value = enabled && pending(konQueueIndex[core][voice])
                      ? 1
                      : static_cast<uint16_t>(publishedEnvx[core][voice].load(std::memory_order_relaxed));
          break;
        case 0xC:
          value = static_cast<uint16_t>(publishedVolx[core][voice].load(std::memory_order_relaxed));
          break;
        case 0xE:
          value = static_cast<uint16_t>(publishedVolx[core][voice].load(std::memory_order_relaxed) >> 16);
          break;
        default:
          break;
      }
    } else if (r >= kSpu2VoiceAddresses && r < kSpu2EsaHigh) {
      // Each voice has 12 bytes of address registers, and the last 4 are computed by the engine.
      // An r 32 bytes past the base is voice 2, field 8, the high half of NAX. Lower fields return
      // the stored register.
      const int voice = static_cast<int>((r - kSpu2VoiceAddresses) / 12);
      const uint32_t field = (r - kSpu2VoiceAddresses) % 12;
      if (field >= 8) {
        uint32_t nax = publishedNax[core][voice].load(std::memory_order_relaxed);
        // Until the queued key-on is applied, the published address belongs to the previous sound,
        // so the voice's start address is returned.
        if (enabled && pending(konQueueIndex[core][voice])) {
          const uint32_t ssa = kSpu2CoreStride * core + kSpu2VoiceAddresses + 12 * voice;
          nax = spu2Address(reg(ssa), reg(ssa + 2));
        }
        value = field == 8 ? static_cast<uint16_t>((nax >> 16) & 0xF) : static_cast<uint16_t>(nax);
      }
    } else if (r == kSpu2Endx || r == kSpu2Endx + 2) {
      uint32_t endx = publishedEndx[core].load(std::memory_order_relaxed);
      if (enabled) {
        // A flag is hidden while a key-on or an ENDX write for that voice is still queued. With a
        // recorded position of 11 the bit reads 0 while applied is 10; from 11 on the engine's own
        // flag counts.
        const uint64_t applied = queueReadIndex.load(std::memory_order_acquire);
        for (int v = 0; v < kSpu2Voices; ++v)
          if (std::max(endxClearQueueIndex[core][v], konQueueIndex[core][v]) > applied) endx &= ~(1u << v);
      }
      value = r == kSpu2Endx ? static_cast<uint16_t>(endx) : static_cast<uint16_t>((endx >> 16) & 0xFF);
    } else if (r == kSpu2Statx) {
      value = statx[core];
    }
  }
  traceRegisterRead(*this, offset, value);
  return value;
}

void Spu2::writeRegister(uint32_t address, uint16_t value) {
  const uint32_t offset = address & 0x7FE;
  if (offset == kSpu2IrqStatus) return;
  traceRegisterWrite(*this, offset, value);
  if (offset >= kSpu2CoreVolumes) {
    regs[offset >> 1] = value;
    queueRegisterWrite(static_cast<uint16_t>(offset >> 1), value);
    return;
  }
  const int core = static_cast<int>(offset >> 10);
  const uint32_t r = offset & 0x3FF;
  if (r == kSpu2DataPort) {
    const uint32_t a = transferAddress(core);
    // The word must be in soundRam before queueRamBlock runs, because that copies it from there.
    // Each write then moves the transfer address on by one word.
    soundRam[a] = value;
    queueRamBlock(a, 1);
    noteTransferIrq(a, 1);
    setTransferAddress(core, a + 1);
    return;
  }
  if (r == kSpu2Statx) return;
  // Stored before the switch because scheduleIrqChecks reads ATTR and IRQA back from regs.
  regs[offset >> 1] = value;
  switch (r) {
    case kSpu2Attr:
      if ((value & 0x40) == 0) irqStatus &= static_cast<uint16_t>(~(1u << (2 + core)));
      // One past the write index is the read index once this write, queued at the end of the
      // method, has been applied: 41 when the write index is 40. pollInterrupts ignores voice hits
      // recorded at an earlier position.
      irqArmedIndex[core] = queueWriteIndex.load(std::memory_order_relaxed) + 1;
      scheduleIrqChecks();
      traceIrqSetup(*this, core, "attr", value);
      break;
    case kSpu2IrqaHigh:
    case kSpu2IrqaLow:
      irqArmedIndex[core] = queueWriteIndex.load(std::memory_order_relaxed) + 1;
      scheduleIrqChecks();
      traceIrqSetup(*this, core, "irqa", value);
      break;
    case kSpu2Kon:
    case kSpu2Kon + 2: {
      // Lines the bits up with voice numbers, so bit 0 of the second register is voice 16. Bits
      // beyond the last voice are ignored.
      const uint32_t voices = r == kSpu2Kon ? value : uint32_t{value} << 16;
      for (int v = 0; v < kSpu2Voices; ++v) {
        if ((voices >> v) & 1) {
          konQueueIndex[core][v] = queueWriteIndex.load(std::memory_order_relaxed) + 1;
          traceKeyOn(*this, core, v);
        }
      }
      break;
    }
    case kSpu2Endx:
    case kSpu2Endx + 2: {
      // The written value does not matter: any write clears the flags of the whole half, voices
      // 0-15 or 16 and up.
      const int first = r == kSpu2Endx ? 0 : 16;
      const int last = r == kSpu2Endx ? 16 : kSpu2Voices;
      for (int v = first; v < last; ++v)
        endxClearQueueIndex[core][v] = queueWriteIndex.load(std::memory_order_relaxed) + 1;
      break;
    }
    case kSpu2Admas:
      if (value != 0 && !g_admasReported.exchange(true))
        std::fprintf(stderr, "[spu2] AutoDMA (ADMAS=%x) sin emular\n", value);
      break;
    case kSpu2TsaHigh:
    case kSpu2TsaLow:
      return;  // stored only: the engine never needs it
    default:
      break;
  }
  queueRegisterWrite(static_cast<uint16_t>(offset >> 1), value);
}

// Indexes count up without wrapping and only the slot number is taken modulo the size, so their
// difference is the number of entries in use.
void Spu2::waitForQueueSlot(uint64_t index) {
  while (index - queueReadIndex.load(std::memory_order_acquire) >= kSpu2QueueSlots) {
    // A stepped engine only moves when its caller steps it; a full queue
    // there means the caller wrote more than the queue holds between passes.
    if (options.engine == Spu2Engine::Stepped && synth) {
      runSynthesisPass();
      continue;
    }
    std::this_thread::yield();
  }
}

void Spu2::queueRegisterWrite(uint16_t index, uint16_t value) {
  if (!enabled) return;
  // The caller has already stored the value in regs, so a new engine starts with a register copy
  // that includes it.
  startSynthesis();
  const uint64_t i = queueWriteIndex.load(std::memory_order_relaxed);
  publishIopTime();
  waitForQueueSlot(i);
  Spu2WriteEntry& entry = writeQueue[i % kSpu2QueueSlots];
  entry.sampleTime = now() / kIopCyclesPerSample;
  entry.registerIndex = index;
  entry.value = value;
  entry.blockAddress = 0;
  entry.blockWords = 0;
  // The release store comes last, so an engine that sees the new index also sees the filled entry.
  queueWriteIndex.store(i + 1, std::memory_order_release);
}

void Spu2::queueRamBlock(uint32_t address, uint32_t words) {
  if (!enabled) return;
  startSynthesis();
  publishIopTime();
  while (words > 0) {
    const uint32_t chunk = std::min(words, kSpu2StagingChunk);
    for (;;) {
      // Counts the words in use with this chunk added. A chunk must not be larger than the staging
      // ring, or the loop would not end.
      const uint64_t used = stagingWriteIndex.load(std::memory_order_relaxed) + chunk -
                            stagingReadIndex.load(std::memory_order_acquire);
      if (used <= kSpu2StagingWords) break;
      if (options.engine == Spu2Engine::Stepped && synth) runSynthesisPass();
      else std::this_thread::yield();
    }
    const uint64_t staging = stagingWriteIndex.load(std::memory_order_relaxed);
    // Takes a snapshot, so a later write to the same sound RAM address does not change what this
    // entry delivers.
    for (uint32_t j = 0; j < chunk; ++j)
      stagingRam[(staging + j) % kSpu2StagingWords] = soundRam[(address + j) & kSpu2AddressMask];
    // Published before the queue entry, so the words are there when the engine reaches the entry
    // that announces them.
    stagingWriteIndex.store(staging + chunk, std::memory_order_release);
    const uint64_t i = queueWriteIndex.load(std::memory_order_relaxed);
    waitForQueueSlot(i);
    Spu2WriteEntry& entry = writeQueue[i % kSpu2QueueSlots];
    entry.sampleTime = now() / kIopCyclesPerSample;
    entry.registerIndex = kSpu2BlockEntry;
    entry.value = 0;
    entry.blockAddress = address & kSpu2AddressMask;
    entry.blockWords = chunk;
    queueWriteIndex.store(i + 1, std::memory_order_release);
    address = (address + chunk) & kSpu2AddressMask;
    words -= chunk;
  }
}

void Spu2::startSynthesis() {
  if (!enabled || synth) return;
  synth = std::make_unique<Spu2Synth>(*this);
  synth->copyRegisters(regs);
  // The engine begins at the current IOP time rather than at sample 0.
  synth->sampleTime = now() / kIopCyclesPerSample;
  if (std::getenv("VELK_SPU2_WAV"))
    std::fprintf(stderr, "[spu2] sintesis desde s=%llu (primera muestra del volcado WAV)\n",
                 static_cast<unsigned long long>(synth->sampleTime));
  stopRequested.store(false);
  if (options.engine == Spu2Engine::Threaded) {
    synthThread = std::thread([engine = synth.get()] {
      pthread_setname_np(pthread_self(), "SPU2");
      engine->threadMain();
    });
  }
}

// Returns true when the pass did something. A threaded engine is refused here, since its own
// thread drives it.
bool Spu2::runSynthesisPass() {
  if (options.engine != Spu2Engine::Stepped || !synth) return false;
  return synth->runPass() != Spu2Pass::Idle;
}
