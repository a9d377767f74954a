// The VIF0 command interpreter: register commands, MPG into VU0 micro memory
// and UNPACK into VU0 data memory (256 quadwords: a target past them is
// dropped, its data still consumed), one handed-over block at a time on the
// game thread, with a command's data carried into the next block as VIF1
// does. VU0 programs are started from EE code, never from here, so the
// VIF1-only commands (OFFSET, BASE, MSKPATH3, MSCAL*, MSCNT, DIRECT*) and the
// codes without a meaning end the block: the rest of it is dropped. VIF0 has
// no stall: an interrupt bit raises INTC cause 4 at once and the stream goes
// on.

#include "vif_commands.h"
#include "vif_stream.h"
#include "vif_unpack.h"

#include <velkRuntime/core/neighbour_services.h>
#include <velkRuntime/core/ps2_memory.h>

#include <cstring>

namespace {

uint32_t loadWord(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// MPG into the 4 KiB of VU0 micro memory; code that reaches past its end is
// cut there.
void uploadMicroCode(PS2Memory& memory, uint32_t code, const uint8_t* data, uint32_t size) {
  const uint32_t dest = (code & 0x1FF) * 8;
  const uint32_t n = dest + size > kVu0MicroSize ? kVu0MicroSize - dest : size;
  memory.writeVuMicro(0, dest, data, n);  // unchanged code keeps its generation
}

void runCommand(PS2Memory& memory, uint32_t code, const uint8_t* data, uint32_t size, const uint8_t* end) {
  if (runVifRegisterCommand(memory.vifRegisterBlock(0).words, code, data)) return;
  switch (vifCommandInfo(vifCmd(code)).command) {
    case VifCommand::Mpg: uploadMicroCode(memory, code, data, size); break;
    case VifCommand::Unpack: vif0Unpack(memory, code, data, end); break;
    default: break;  // NOP, FLUSHE, FLUSH, FLUSHA
  }
}

}  // namespace

void vif0ProcessStream(PS2Memory& memory, const uint8_t* block, uint32_t length) {
  VifCarriedCommand& carried = memory.vifStreamState().command[0];
  uint32_t* r = memory.vifRegisterBlock(0).words;
  const auto run = [&memory](uint32_t code, const uint8_t* data, uint32_t size, const uint8_t* end) {
    runCommand(memory, code, data, size, end);
  };
  uint64_t p = 0;
  if (carried.active && !continueCarriedCommand(carried, block, length, p, run)) return;
  while (p + 4 <= length) {
    const uint32_t code = loadWord(block + p);
    p += 4;
    r[kVifCode] = code;
    r[kVifNum] = vifNum(code);
    if (vifInterruptBit(code)) {
      r[kVifStat] |= kVifStatInt;
      memory.queueInterrupt(kIntcVif0Entry);
    }
    if (!vifCommandInfo(vifCmd(code)).vif0) return;
    const uint32_t size = vifDataBytes(code, r[kVifCycle]);
    if (length - p < size) {
      startCarriedCommand(carried, code, size, false, block, length, p);
      return;
    }
    runCommand(memory, code, block + p, size, block + length);
    p += size;
  }
}
