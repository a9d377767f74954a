// The DMA library: channel handles, the controller environment, sends and
// syncs. The handlers drive the EE DMA controller only through its register
// interface, as a program drives the hardware, and then let the DMA model
// run: a send starts the channel, the model moves its data at once, and the
// DMAC interrupts that completion produced are raised before the send
// returns. A channel handle is the channel's register base.
//
// sceDmaSync answers from a per-channel count of sends, so that a caller that
// polls sees one busy answer after each send and a caller that waits returns
// at once (the transfer has already run).

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/dma.h"
#include "core/ps2_runtime.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ps2_stubs {
namespace {

constexpr uint32_t kDSqwc = 0x1000'E030;
constexpr uint32_t kDRbsr = 0x1000'E040;
constexpr uint32_t kDRbor = 0x1000'E050;
constexpr uint32_t kDStadr = 0x1000'E060;

constexpr uint32_t kChcrTte = 0x40;
constexpr uint32_t kChcrNormalSend = 0x181;  // DIR from memory, TIE, STR
constexpr uint32_t kChcrChainSend = 0x185;   // and MOD chain

constexpr uint32_t kDmaEnvironmentBytes = 20;
constexpr uint32_t kIntcList = 0;  // the kernel's INTC handler list (eeRaiseInterrupt)
constexpr uint32_t kSendLogLimit = 64;

// Channel numbers 0-9 as D_CTRL codes (STS bits 4-5, STD bits 6-7, MFD bits 2-3).
constexpr std::array<uint8_t, 10> kStallSourceCode = {0, 0, 0, 3, 0, 1, 0, 0, 2, 0};
constexpr std::array<uint8_t, 10> kStallDrainCode = {0, 1, 2, 0, 0, 0, 3, 0, 0, 0};
constexpr std::array<uint8_t, 10> kMfifoDrainCode = {0, 2, 3, 0, 0, 0, 0, 0, 0, 0};

// The library's process-wide state: the environment last accepted by
// sceDmaPutEnv (under environmentMutex), the pending-send counts per channel
// base and the number of sends traced so far (under sendMutex). The two locks
// are never held together, nor while interrupts are raised.
struct DmaLibraryState {
  std::mutex environmentMutex;
  std::array<uint8_t, kDmaEnvironmentBytes> savedEnvironment{};
  std::mutex sendMutex;
  std::unordered_map<uint32_t, uint32_t> pendingSends;
  uint32_t sendLogCount = 0;
};

DmaLibraryState& dmaLibrary() {
  static DmaLibraryState state;
  return state;
}

bool isChannelBase(uint32_t value) {
  for (uint32_t base : kDmaChannelBase)
    if (base == value) return true;
  return false;
}

// Channel number 0-2 of VIF0, VIF1 and GIF, the channels whose completion
// always raises an interrupt; -1 for the others.
int queuedChannelNumber(uint32_t base) {
  for (int channel = 0; channel < 3; ++channel)
    if (kDmaChannelBase[channel] == base) return channel;
  return -1;
}

// The channel a handler argument names: a register base, a channel number,
// an address inside a channel's registers, or a guest pointer to a descriptor
// whose first or second word is a base; 0 when none.
uint32_t resolveDmaChannel(uint8_t* rdram, uint32_t value) {
  if (isChannelBase(value)) return value;
  if (value < 10) return kDmaChannelBase[value];
  if (isChannelBase(value & ~0xFFu)) return value & ~0xFFu;
  if (GuestSpan span = stubGuestSpan(rdram, value, 8)) {
    uint32_t words[2];
    std::memcpy(words, span.data, 8);
    if (isChannelBase(words[0])) return words[0];
    if (isChannelBase(words[1])) return words[1];
  } else if (GuestSpan first = stubGuestSpan(rdram, value, 4)) {
    uint32_t word;
    std::memcpy(&word, first.data, 4);
    if (isChannelBase(word)) return word;
  }
  return 0;
}

// Only the form with bit 31 set (0xF000'0000 up) names the scratchpad; an
// address in the 0x7000'0000 window is masked like any other.
uint32_t dmaAddress(uint32_t address) {
  const uint32_t low = address & 0x7FFF'FFFFu;
  if ((address & 0x8000'0000u) && low - kScratchpadBase < kScratchpadSize) return low;
  return address & 0x1FFF'FFFFu;
}

std::string sendTrace(uint8_t* rdram, uint32_t base, uint32_t madr, uint32_t qwc, uint32_t tadr, uint32_t chcr,
                      bool chain) {
  std::string text = "[sceDmaSend] ch=0x" + hexText(base) + " madr=0x" + hexText(madr) + " qwc=0x" + hexText(qwc) +
                     " tadr=0x" + hexText(tadr) + " chcr=0x" + hexText(chcr) + "\n";
  if (!chain || (base != kDmaChannelBase[1] && base != kDmaChannelBase[2])) return text;
  if (GuestSpan tag = stubGuestSpan(rdram, tadr, 16)) {
    uint32_t w[4];
    std::memcpy(w, tag.data, 16);
    text += "[sceDmaSend:head] ch=0x" + hexText(base) + " tagQwc=0x" + hexText(w[0] & 0xFFFF) + " id=0x" +
            hexText((w[0] >> 28) & 7) + " irq=0x" + hexText(w[0] >> 31) + " addr=0x" + hexText(w[1] & 0x7FFF'FFFF) +
            " w2=0x" + hexText(w[2]) + " w3=0x" + hexText(w[3]) + "\n";
  }
  return text;
}

void send(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool chain) {
  const uint32_t base = runtime ? resolveDmaChannel(rdram, argWord(ctx, 0)) : 0;
  if (!base) return setReturn(ctx, -1);
  PS2Memory& memory = runtime->memory;
  const uint32_t address = dmaAddress(argWord(ctx, 1));
  const uint32_t tte = memory.readIoRegister(base + kDmaChcr) & kChcrTte;
  uint32_t qwc = 0, madr = 0, chcr = kChcrChainSend | tte;
  if (!chain) {
    const uint32_t size = argWord(ctx, 2);
    qwc = size <= 0xFFFF ? size : std::min<uint32_t>(size / 16 + (size % 16 != 0), 0xFFFF);
    madr = address;
    chcr = kChcrNormalSend | tte;
  }
  memory.writeIoRegister(base + kDmaQwc, qwc & 0xFFFF);
  memory.writeIoRegister(base + kDmaMadr, madr);
  memory.writeIoRegister(base + kDmaTadr, address);
  memory.writeIoRegister(base + kDmaChcr, chcr);  // starts the channel
  memory.processDmaQueues();
  std::vector<uint32_t> interrupts = memory.takePendingInterrupts();
  // A transfer that finished without the model recording its completion
  // still raises the channel's interrupt, as the hardware's does.
  const int number = queuedChannelNumber(base);
  if (interrupts.empty() && number >= 0 && !(memory.readIoRegister(base + kDmaChcr) & kChcrStr))
    interrupts.push_back(static_cast<uint32_t>(number));

  DmaLibraryState& state = dmaLibrary();
  std::string trace;
  {
    std::lock_guard<std::mutex> lock(state.sendMutex);
    state.pendingSends[base] = 1;
    if (state.sendLogCount < kSendLogLimit) {
      trace = sendTrace(rdram, base, madr, qwc & 0xFFFF, address, chcr, chain);
      ++state.sendLogCount;
    }
  }
  if (!trace.empty()) traceStub(trace);
  if (EeKernel* kernel = runtime->kernel()) {
    for (uint32_t entry : interrupts) {
      if (entry & 0x8000'0000u) {
        eeRaiseInterrupt(*kernel, kIntcList, entry & 0x7FFF'FFFFu);
      } else {
        raiseDmacInterrupt(*kernel, entry);
      }
    }
  }
  setReturn(ctx, 0);
}

void sync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t base = runtime ? resolveDmaChannel(rdram, argWord(ctx, 0)) : 0;
  if (!base) return setReturn(ctx, -1);
  const bool poll = argWord(ctx, 1) != 0;
  DmaLibraryState& state = dmaLibrary();
  {
    std::lock_guard<std::mutex> lock(state.sendMutex);
    auto pending = state.pendingSends.find(base);
    if (pending != state.pendingSends.end() && pending->second != 0) {
      if (!poll) {
        state.pendingSends.erase(pending);
        return setReturn(ctx, 0);
      }
      if (--pending->second == 0) state.pendingSends.erase(pending);
      return setReturn(ctx, 1);
    }
  }
  setReturn(ctx, poll && (runtime->memory.readIoRegister(base + kDmaChcr) & kChcrStr) ? 1 : 0);
}

}  // namespace

void DmaAddr(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturnU32(ctx, argWord(ctx, 0)); }

void sceDmaGetChan(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setReturnU32(ctx, resolveDmaChannel(rdram, argWord(ctx, 0)));
}

void sceDmaReset(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime) {
    PS2Memory& memory = runtime->memory;
    for (uint32_t reg : {kDmaCtrlAddress, kDmaPcrAddress, kDSqwc, kDRbor, kDRbsr, kDStadr})
      memory.writeIoRegister(reg, 0);
    memory.writeIoRegister(kDmaCtrlAddress, 1);  // DMAE
  }
  DmaLibraryState& state = dmaLibrary();
  {
    std::lock_guard<std::mutex> lock(state.environmentMutex);
    state.savedEnvironment.fill(0);
  }
  setReturn(ctx, 0);
}

// The environment record: sts, std, mfd and rcycle bytes, then the words for
// D_PCR, D_SQWC, D_RBOR and D_RBSR. Out-of-range fields are refused before
// any register is written.
void sceDmaPutEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GuestSpan record = stubGuestSpan(rdram, argWord(ctx, 0), kDmaEnvironmentBytes);
  if (!rdram || !runtime || !record) return setReturn(ctx, -1);
  std::array<uint8_t, kDmaEnvironmentBytes> environment;
  std::memcpy(environment.data(), record.data, environment.size());
  const uint8_t stallSource = environment[0], stallDrain = environment[1], mfifoDrain = environment[2];
  const uint8_t rcycle = environment[3];
  if (stallSource >= 10) return setReturn(ctx, -1);
  if (stallDrain >= 10) return setReturn(ctx, -2);
  if (mfifoDrain >= 10) return setReturn(ctx, -3);
  if (rcycle >= 7) return setReturn(ctx, -4);

  PS2Memory& memory = runtime->memory;
  uint32_t control = memory.readIoRegister(kDmaCtrlAddress) & ~0xFCu;
  control |= static_cast<uint32_t>(kStallSourceCode[stallSource]) << 4 |
             static_cast<uint32_t>(kStallDrainCode[stallDrain]) << 6 |
             static_cast<uint32_t>(kMfifoDrainCode[mfifoDrain]) << 2;
  control &= ~0x702u;  // RCYC, RELE
  if (rcycle != 0) control |= static_cast<uint32_t>(rcycle - 1) << 8 | 0x2u;
  memory.writeIoRegister(kDmaCtrlAddress, control);
  uint32_t words[4];
  std::memcpy(words, environment.data() + 4, sizeof words);
  memory.writeIoRegister(kDmaPcrAddress, words[0]);
  memory.writeIoRegister(kDSqwc, words[1]);
  memory.writeIoRegister(kDRbor, words[2]);
  memory.writeIoRegister(kDRbsr, words[3]);
  DmaLibraryState& state = dmaLibrary();
  {
    std::lock_guard<std::mutex> lock(state.environmentMutex);
    state.savedEnvironment = environment;
  }
  setReturn(ctx, 0);
}

void sceDmaGetEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t address = argWord(ctx, 0);
  if (GuestSpan buffer = stubGuestSpan(rdram, address, kDmaEnvironmentBytes)) {
    DmaLibraryState& state = dmaLibrary();
    std::lock_guard<std::mutex> lock(state.environmentMutex);
    std::memcpy(buffer.data, state.savedEnvironment.data(), kDmaEnvironmentBytes);
  }
  setReturnU32(ctx, address);
}

void sceDmaPutStallAddr(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  const uint32_t previous = runtime->memory.readIoRegister(kDStadr);
  if (argWord(ctx, 0) != 0xFFFF'FFFFu) runtime->memory.writeIoRegister(kDStadr, argWord(ctx, 0));
  setReturnU32(ctx, previous);
}

void sceDmaSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { send(rdram, ctx, runtime, true); }
void sceDmaSendI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { send(rdram, ctx, runtime, true); }
void sceDmaSendM(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { send(rdram, ctx, runtime, true); }
void sceDmaSendN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { send(rdram, ctx, runtime, false); }
void sceDmaSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { sync(rdram, ctx, runtime); }
void sceDmaSyncN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { sync(rdram, ctx, runtime); }

uint32_t dmaSendsTraced() {
  DmaLibraryState& state = dmaLibrary();
  std::lock_guard<std::mutex> lock(state.sendMutex);
  return state.sendLogCount;
}

}  // namespace ps2_stubs
