// The VIF1 command interpreter: PS2Memory::processVif1 hands it each block
// of the VIF1 stream (a gathered DMA chain, a stretch of RAM or scratchpad, a
// 16-byte FIFO store, the bytes a stall held), which it interprets at once on
// the game thread. It keeps the VIF1 registers, uploads micro-code (MPG),
// unpacks vectors into VU1 data memory, sends DIRECT data to the GIF as
// PATH2, masks PATH3 and starts or continues VU1 through the runtime's
// callbacks, which run the program to its end before the next command is
// read, so PATH1 packets of the program reach the GIF between the PATH2
// packets of the stream in stream order. A command whose data runs past the
// block goes on with the next block (vif_stream.h). A command with the
// interrupt bit is carried out in full, then the stream stops in front of
// the next command until the guest writes FBRST.STC (vif1_stall.cpp).
//
// There is no timing: FLUSH* wait for nothing, MSCALF acts as MSCAL, the
// FIFO never fills, ERR and FBRST's FBK and STP do nothing.

#include "vif_commands.h"
#include "vif_process_state.h"
#include "vif_stream.h"
#include "vif_unpack.h"
#include "vu.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kMscalLines = 40;
constexpr uint32_t kMpgLines = 40;
constexpr uint32_t kInterruptLines = 32;

uint32_t loadWord(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// MSCAL, MSCALF and MSCNT hand VU1 TOPS as TOP and flip the double buffer:
// after OFFSET the first gives TOP = BASE, the next BASE + OFST, and so on.
void flipTops(uint32_t* r) {
  r[kVifTop] = r[kVifTops] & 0x3FF;
  r[kVifItop] = r[kVifItops] & 0x3FF;
  r[kVifTops] = ((r[kVifStat] & kVifStatDbf) ? r[kVifBase] : r[kVifBase] + r[kVifOfst]) & 0x3FF;
  r[kVifStat] ^= kVifStatDbf;
}

void logMscal(PS2Memory& memory, uint32_t start) {
  VifLogCounts& logs = vifProcessState().logs;
  if (logs.mscal >= kMscalLines) return;
  ++logs.mscal;
  uint32_t lower = 0, upper = 0;
  if (memory.vu1Micro && start + 8 <= kVu1MicroSize) {
    lower = loadWord(memory.vu1Micro + start);
    upper = loadWord(memory.vu1Micro + start + 4);
  }
  std::fprintf(stderr, "[vif1:mscal] start=0x%x code=0x%x:0x%x\n", start, upper, lower);
}

// MPG compares before it copies, so that code sent again unchanged keeps the
// VU engine's decoded blocks; only a change counts a new code generation.
void uploadMicroCode(PS2Memory& memory, uint32_t code, const uint8_t* data, uint32_t size, uint64_t available) {
  const uint32_t dest = (code & 0xFFFF) * 8;
  bool copied = false;
  if (memory.vu1Micro && dest < kVu1MicroSize) {
    const uint32_t n = dest + size > kVu1MicroSize ? kVu1MicroSize - dest : size;
    if (n <= available) copied = memory.writeVuMicro(1, dest, data, n);
  }
  VifLogCounts& logs = vifProcessState().logs;
  if (logs.mpg < kMpgLines) {
    ++logs.mpg;
    std::fprintf(stderr, "[vif1:mpg] dest=0x%x bytes=0x%x left=0x%llx %s\n", dest, size,
                 static_cast<unsigned long long>(available), copied ? "copied" : "SKIPPED");
  }
}

// Carries out a command other than DIRECT whose data lies at `data`
// (`size` bytes, `end` the end of what may be read behind it).
void runCommand(PS2Memory& memory, uint32_t code, const uint8_t* data, uint32_t size, const uint8_t* end) {
  uint32_t* r = memory.vifRegisterBlock(1).words;
  if (runVifRegisterCommand(r, code, data)) return;
  const uint32_t immediate = vifImmediate(code);
  switch (vifCommandInfo(vifCmd(code)).command) {
    case VifCommand::Offset:
      r[kVifOfst] = immediate & 0x3FF;
      r[kVifTops] = r[kVifBase];
      r[kVifStat] &= ~kVifStatDbf;
      break;
    case VifCommand::Base: r[kVifBase] = immediate & 0x3FF; break;
    case VifCommand::Mskpath3: memory.setPath3Mask(immediate & 0x8000); break;  // clearing releases held PATH3
    case VifCommand::Mscal:
    case VifCommand::Mscalf:
      logMscal(memory, immediate * 8);
      flipTops(r);
      if (memory.vu1StartCallback) memory.vu1StartCallback(immediate * 8, r[kVifTop], r[kVifItop]);
      break;
    case VifCommand::Mscnt:
      flipTops(r);
      if (memory.vu1ContinueCallback) memory.vu1ContinueCallback(r[kVifTop], r[kVifItop]);
      break;
    case VifCommand::Mpg: uploadMicroCode(memory, code, data, size, static_cast<uint64_t>(end - data)); break;
    case VifCommand::Unpack: vif1Unpack(memory, code, data, end); break;
    default: break;  // NOP, FLUSH*, codes without a meaning
  }
}

// STAT.INT, the history ring and the first log lines of an interrupt-bit code.
void noteInterruptCode(uint32_t* r, uint32_t code) {
  r[kVifStat] |= kVifStatInt;
  const uint32_t oldMark = r[kVifMark];
  recordVif1Irq(code, vifCmd(code) == 0x07 ? vifImmediate(code) : oldMark);
  VifLogCounts& logs = vifProcessState().logs;
  if (logs.interrupts < kInterruptLines) {
    ++logs.interrupts;
    std::fprintf(stderr, "[vif1:irq] cmd=0x%x mark=0x%x\n", code, oldMark);
  }
}

}  // namespace

void vif1ProcessStream(PS2Memory& memory, const uint8_t* block, uint32_t length) {
  if (length == 0) return;
  Vif1StallBuffer& stall = vifProcessState().stall;
  if (stall.stalled) {
    stall.held.insert(stall.held.end(), block, block + length);
    return;
  }
  VifStreams& streams = memory.vifStreamState();
  VifCarriedCommand& carried = streams.command[1];
  uint32_t* r = memory.vifRegisterBlock(1).words;
  const auto run = [&memory](uint32_t code, const uint8_t* data, uint32_t size, const uint8_t* end) {
    runCommand(memory, code, data, size, end);
  };
  uint64_t p = 0;
  bool interruptDone = false;  // a code with the interrupt bit has been carried out in full
  for (;;) {
    if (streams.direct.active) {
      continueVif1Direct(memory, streams, block, length, p);
      if (streams.direct.active) break;
      interruptDone |= streams.direct.interrupt;
    } else if (memory.vif1DirectOwed()) {
      if (!sendVif1ImageContinuation(memory, streams, block, length, p)) break;
    } else if (carried.active) {
      const bool interrupt = carried.interrupt;
      if (!continueCarriedCommand(carried, block, length, p, run)) break;
      interruptDone |= interrupt;
    } else {
      if (interruptDone) {
        vif1StallKeep(memory, block, length, static_cast<uint32_t>(p));
        return;
      }
      if (p + 4 > length) break;  // 1 to 3 bytes after the last word are ignored
      const uint32_t code = loadWord(block + p);
      p += 4;
      r[kVifCode] = code;
      r[kVifNum] = vifNum(code);
      const bool interrupt = vifInterruptBit(code);
      if (interrupt) noteInterruptCode(r, code);
      const VifCommandInfo& info = vifCommandInfo(vifCmd(code));
      if (info.size == VifDataSize::Direct) {
        startVif1Direct(memory, streams, code, interrupt, block, length, p);
        if (streams.direct.active) break;
        interruptDone |= interrupt;
        continue;
      }
      const uint32_t size = vifDataBytes(code, r[kVifCycle]);
      if (length - p < size) {
        startCarriedCommand(carried, code, size, interrupt, block, length, p);
        break;
      }
      runCommand(memory, code, block + p, size, block + length);
      p += size;
      interruptDone |= interrupt;
    }
  }
  if (interruptDone) vif1StallKeep(memory, block, length, static_cast<uint32_t>(p));
}
