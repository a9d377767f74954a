// The EE hardware-register window (physical 0x1000'0000-0x1000'FFFF) and the
// GS privileged window (0x1200'0000-0x1200'1FFF).
//
// Most registers are plain storage in one map; the few with behaviour are:
//
// | address                 | register            | width | read                          | write                                   |
// |-------------------------|---------------------|-------|-------------------------------|-----------------------------------------|
// | 0x1000'0000 + 0x800 * n | Tn COUNT/MODE/COMP/HOLD | 16/12 | catch up, masked (ee_timers.h) | catch up, masked, lazy state reset   |
// | 0x1000'0200-0x1000'02FF | none                | 32    | 0                             | stored                                  |
// | 0x1000'2000-0x1000'2030 | IPU_CMD/CTRL/BP/TOP | 32    | the IPU model                 | CMD (then IPU_FROM drain), CTRL         |
// | 0x1000'3020             | GIF_STAT            | 32    | composed: GIF_MODE, GIF_CTRL, PATH3 mask | stored                       |
// | 0x1000'3800 / 0x1000'3C00 | VIF0 / VIF1 block | 32    | the register block            | VIF1: masked fields; FBRST RST, STC     |
// | channel bases (CHCR)    | Dn_CHCR             | 32    | stored with STR (bit 8) clear, written back | stored; STR starts the channel (dma.cpp) |
// | 0x1000'E010             | D_STAT              | 32    | stored                        | status, BEIS W1C; mask toggle; bit 31  |
// | 0x1000'F230 / 0x1000'F240 | SBUS              | 32    | 0x0006'0000 / 0xF000'0002     | stored                                  |
// | 0x1200'0000-0x1200'1FFF | GS privileged       | 64    | slot (CSR atomic); CSR, SIGLBLID once the GIF worker caught up | slot merge, flip count, CSR rule |
//
// The CHCR rule applies to the ten channel bases only: D_CTRL (0x1000'E000)
// also has a zero low byte, but its bit 8 belongs to the RCYC field and must
// not be cleared by a read.

#include "neighbour_services.h"
#include "ps2_memory.h"

#include <atomic>

namespace {

std::atomic<uint64_t> g_flipCount{0};

constexpr uint32_t kGifCtrl = 0x1000'3000;
constexpr uint32_t kGifMode = 0x1000'3010;
constexpr uint32_t kGifStat = 0x1000'3020;
constexpr uint32_t kVif0Window = 0x1000'3800;
constexpr uint32_t kVif1Window = 0x1000'3C00;
constexpr uint32_t kDStat = 0x1000'E010;

constexpr uint32_t kDmaChannelBases[] = {
    0x1000'8000, 0x1000'9000, 0x1000'A000, 0x1000'B000, 0x1000'B400,
    0x1000'C000, 0x1000'C400, 0x1000'C800, 0x1000'D000, 0x1000'D400,
};

bool isDmaChannelBase(uint32_t address) {
  for (uint32_t base : kDmaChannelBases)
    if (address == base) return true;
  return false;
}

// Offset within a VIF window -> register index, or -1.
int vifRegisterIndex(uint32_t offset) {
  if (offset < 0xF0 && (offset & 0xF) == 0) return static_cast<int>(offset >> 4);  // STAT..TOP
  if (offset >= 0x100 && offset < 0x180 && (offset & 0xF) == 0)
    return kVifR0 + static_cast<int>((offset - 0x100) >> 4);  // R0-R3, C0-C3
  return -1;
}

// Timer register -> (timer, register 0 COUNT, 1 MODE, 2 COMP, 3 HOLD), or false.
bool timerRegister(uint32_t address, uint32_t& timer, uint32_t& reg) {
  if (address - 0x1000'0000u >= 0x2000u) return false;
  uint32_t offset = address - 0x1000'0000u;
  timer = offset >> 11;
  uint32_t inside = offset & 0x7FF;
  if (inside & 0xF || inside > 0x30) return false;
  reg = inside >> 4;
  if (reg == 3 && timer >= 2) return false;  // only T0 and T1 have HOLD
  return true;
}

// Slot of a GS privileged address (CSR excluded), or -1.
int gsPrivilegedSlot(uint32_t address) {
  uint32_t offset = (address - kGsPrivilegedBase) & ~7u;
  if (offset <= 0xE0 && (offset & 0xF) == 0) return static_cast<int>(offset >> 4);
  switch (offset) {
    case 0x1010: return kGsSlotImr;
    case 0x1040: return kGsSlotBusdir;
    case 0x1080: return kGsSlotSiglblid;
    default: return -1;
  }
}

bool isCsr(uint32_t address) { return ((address - kGsPrivilegedBase) & ~7u) == 0x1000; }

}  // namespace

uint64_t guestFlipCount() { return g_flipCount.load(); }

uint32_t PS2Memory::ioRegisterValue(uint32_t address) const {
  auto found = ioRegisters.find(address);
  return found == ioRegisters.end() ? 0 : found->second;
}

uint32_t PS2Memory::readGsPrivileged32(uint32_t address) const {
  return static_cast<uint32_t>(readGsPrivileged64(address & ~7u) >> (8 * (address & 7)));
}

uint64_t PS2Memory::readGsPrivileged64(uint32_t address) const {
  // CSR's SIGNAL and FINISH and SIGLBLID are set by the GS GIF worker once it
  // has processed (and, for FINISH, drawn) what came before: a guest polling
  // them waits for the worker in host time rather than spinning guest cycles.
  if (isCsr(address)) {
    gsWaitForStatusRead();
    return gsPrivileged.slots[kGsSlotCsr].load();
  }
  int slot = gsPrivilegedSlot(address);
  if (slot == kGsSlotSiglblid) gsWaitForStatusRead();
  return slot < 0 ? 0 : gsPrivileged.slots[slot].load();
}

void PS2Memory::storeGsSlot(uint32_t slot, uint64_t oldValue, uint64_t newValue) {
  gsPrivileged.slots[slot].store(newValue);
  // A flip: the GS is told once the new frame buffer is in place, so the
  // scan-out it asks for shows the buffer the guest flipped to (told before
  // the store, it would read the registers as they were and show the buffer
  // the guest has just left, one flip late), and the count moves with it.
  if ((slot == kGsSlotDispfb1 || slot == kGsSlotDispfb2) && ((oldValue ^ newValue) & 0x1FF)) {
    g_flipCount.fetch_add(1);
    notifyDisplayChanged();
  }
}

void PS2Memory::writeGsPrivileged32(uint32_t address, uint32_t value) {
  uint32_t shift = 8 * (address & 7);
  if (isCsr(address)) {
    // Other threads set SIGNAL/FINISH and FIELD, so CSR changes by CAS only.
    auto& csr = gsPrivileged.slots[kGsSlotCsr];
    uint64_t old = csr.load();
    uint64_t next;
    do {
      if (shift == 0) {
        next = ((old & 0xFFFF'FFFF'0000'0003ull) | (value & 0xFFFF'FFFCull)) & ~static_cast<uint64_t>(value & 3);
      } else {
        next = (static_cast<uint64_t>(value) << shift) | (old & ~(0xFFFF'FFFFull << shift));
      }
    } while (!csr.compare_exchange_weak(old, next));
    return;
  }
  int slot = gsPrivilegedSlot(address);
  if (slot < 0) return;
  uint64_t old = gsPrivileged.slots[slot].load();
  uint64_t next = (old & ~(0xFFFF'FFFFull << shift)) | (static_cast<uint64_t>(value) << shift);
  storeGsSlot(static_cast<uint32_t>(slot), old, next);
}

void PS2Memory::writeGsPrivileged64(uint32_t address, uint64_t value) {
  if (isCsr(address)) {
    auto& csr = gsPrivileged.slots[kGsSlotCsr];
    uint64_t old = csr.load();
    uint64_t next;
    do {
      next = (((old ^ value) & ~3ull) ^ old) & ~(value & 3);
    } while (!csr.compare_exchange_weak(old, next));
    return;
  }
  int slot = gsPrivilegedSlot(address);
  if (slot < 0) return;
  storeGsSlot(static_cast<uint32_t>(slot), gsPrivileged.slots[slot].load(), value);
}

uint32_t PS2Memory::readIoRegister(uint32_t address) {
  if (isDmaChannelBase(address)) {
    auto found = ioRegisters.find(address);
    if (found == ioRegisters.end()) return 0;
    // The model's transfers finish at once, except a VIF1 transfer whose
    // completion an interrupt stall holds back.
    if (address != kDmaChannelBases[1] || !vif1StallDmaDeferred()) found->second &= ~0x100u;
    return found->second;
  }
  return peekIoRegister(address);
}

uint32_t PS2Memory::peekIoRegister(uint32_t address) {
  if (address - kVif1Window < 0x200) {
    int index = vifRegisterIndex(address - kVif1Window);
    if (index >= 0) return index == kVifFbrst ? 0 : vifRegisters[1].words[index];
  }
  if (address - kVif0Window < 0x200) {
    int index = vifRegisterIndex(address - kVif0Window);
    if (index >= 0) return index == kVifFbrst ? 0 : vifRegisters[0].words[index];
  }
  uint32_t timer = 0, reg = 0;
  if (timerRegister(address, timer, reg)) return readTimerRegister(timer, reg);
  if (isGsPrivilegedAddress(address)) return readGsPrivileged32(address);
  if (address - 0x1000'2000u <= 0x30) {
    switch (address) {
      case 0x1000'2000: return ipuReadCmd();
      case 0x1000'2010: return ipuReadCtrl();
      case 0x1000'2020: return ipuReadBp();
      case 0x1000'2030: return ipuReadTop();
      // The upper words of the 64-bit IPU_CMD and IPU_TOP: BUSY in bit 63.
      case 0x1000'2004:
      case 0x1000'2034: return ipuReadCtrl() & 0x8000'0000u;
      default: return 0;
    }
  }
  if (address == kGifStat) {
    return (ioRegisterValue(kGifStat) & ~0xFu) | (ioRegisterValue(kGifMode) & 0x5) |
           (ioRegisterValue(kGifCtrl) & 0x8) | (path3Masked ? 0x2 : 0);
  }
  if (isDmaChannelBase(address)) {
    const uint32_t chcr = ioRegisterValue(address);
    return address != kDmaChannelBases[1] || !vif1StallDmaDeferred() ? chcr & ~0x100u : chcr;
  }
  if (address - 0x1000'0200u < 0x100) return 0;
  if (address == 0x1000'F230) return 0x0006'0000;
  if (address == 0x1000'F240) return 0xF000'0002;
  if (address - 0x1000'F200u <= 0x60) return 0;
  return ioRegisterValue(address);
}

// VIF1_FBRST. RST puts the VIF1 side state back to its reset values, drops
// a stalled stream and whatever command was still receiving data, and
// releases PATH3 packets held by a mask. A VIF1 DMA completion the stall held
// back happens then, as the DMAC finishes a transfer into a VIF that accepts
// data again, unless the guest has stopped the channel itself (CHCR.STR
// clear): either way the channel is not left busy. STC clears the stall bits
// of STAT and resumes a stream stopped by an interrupt bit; once nothing of
// it is held any more, the deferred completion happens now. FBK and STP have
// no effect in this model.
void PS2Memory::writeVif1Fbrst(uint32_t value) {
  VifRegisterBlock& vif1 = vifRegisters[1];
  const uint32_t d1Chcr = kDmaChannelBases[1];
  if (value & 1) {
    const bool wasMasked = path3Masked;
    const bool completionHeld = vif1StallDmaDeferred();
    vif1 = VifRegisterBlock{};
    vif1DirectOwedQuadwords = 0;
    vif1DirectHl = false;
    path3Masked = false;
    resetVifStream(*vifStreams, 1);
    vif1StallReset();
    if (wasMasked) flushHeldPath3Packets(true);
    if (completionHeld && (ioRegisterValue(d1Chcr) & 0x100)) completeQueuedChannel(1);
  }
  if (!(value & 8)) return;
  vif1.words[kVifStat] &= ~0x3F00u;
  const uint8_t* held = nullptr;
  uint32_t size = 0;
  if (!vif1StallTake(held, size)) return;
  if (size) processVif1(held, size);
  vif1StallClear();
  if (vif1StallPending()) return;  // stopped again at a later interrupt bit
  if (vif1StallTakeDmaPending() && (ioRegisterValue(d1Chcr) & 0x100)) completeQueuedChannel(1);
}

void PS2Memory::writeDStat(uint32_t value) {
  uint32_t old = ioRegisterValue(kDStat);
  uint32_t status = (old & 0x3FF) & ~(value & 0x3FF);
  uint32_t mask = ((old >> 16) & 0x3FF) ^ ((value >> 16) & 0x3FF);
  // BEIS (bit 15, a DMA bus error) is cleared by writing 1 and, having no
  // mask bit, holds the interrupt line while set.
  uint32_t busError = old & 0x8000u & ~value;
  uint32_t kept = old & 0x7C00'7C00u;
  uint32_t next = status | (mask << 16) | kept | busError | ((status & mask) || busError ? 0x8000'0000u : 0);
  ioRegisters[kDStat] = next;
}

bool PS2Memory::writeIoRegister(uint32_t address, uint32_t value) {
  uint32_t timer = 0, reg = 0;
  if (timerRegister(address, timer, reg)) {
    writeTimerRegister(timer, reg, value);
    return true;
  }
  if (isGsPrivilegedAddress(address)) {
    writeGsPrivileged32(address, value);
    return true;
  }
  if (address - 0x1000'2000u <= 0x30) {
    if (address == 0x1000'2000) {
      ipuExecuteCommand(value);
      drainIpuFromDma();  // a running IPU_FROM transfer collects the new output
    }
    if (address == 0x1000'2010) ipuWriteCtrl(value);
    return true;
  }
  if (address == kDStat) {
    writeDStat(value);
    return true;
  }
  if (!isIoAddress(address)) return false;
  ioRegisters[address] = value;
  if (address - kVif1Window < 0x200) {
    VifRegisterBlock& vif1 = vifRegisters[1];
    switch (address - kVif1Window) {
      case 0x10: writeVif1Fbrst(value); break;
      case 0x30:
        vif1.words[kVifMark] = value & 0xFFFF;
        vif1.words[kVifStat] &= ~0x40u;
        break;
      case 0x40: vif1.words[kVifCycle] = value & 0xFFFF; break;
      case 0x50: vif1.words[kVifMode] = value & 0x3; break;
      case 0x60: vif1.words[kVifNum] = value & 0xFF; break;
      case 0x70: vif1.words[kVifMask] = value; break;
      case 0x80: vif1.words[kVifCode] = value; break;
      case 0x90: vif1.words[kVifItops] = value & 0x3FF; break;
      case 0xA0: vif1.words[kVifBase] = value & 0x3FF; break;
      case 0xB0: vif1.words[kVifOfst] = value & 0x3FF; break;
      case 0xC0: vif1.words[kVifTops] = value & 0x3FF; break;
      case 0xD0: vif1.words[kVifItop] = value & 0x3FF; break;
      case 0xE0: vif1.words[kVifTop] = value & 0x3FF; break;
      default: break;
    }
    return true;
  }
  if (address - kVif0Window < 0x200) {
    // The VIF0 registers stay as they are; a reset only drops a command that
    // was still receiving data.
    if (address == kVif0Window + 0x10 && (value & 1)) resetVifStream(*vifStreams, 0);
    return true;
  }
  if (address - 0x1000'8000u < 0x7000) {
    // D_CTRL (0x1000'E000) has a zero low byte too but is no channel.
    if ((value & 0x100) && isDmaChannelBase(address)) startDmaChannel(address, value);
    return true;
  }
  if (address < 0x1000'0100u) return true;
  return address - 0x1000'0200u < 0x100 || address - 0x1000'2000u <= 0x30;
}
