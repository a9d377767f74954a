// The IPU library calls the game makes: sceIpuInit resets the unit through
// its registers as the library's own code does; the DMA and sync calls have
// nothing to do, since every IPU command is over when its register write
// returns.

#include "video.h"

#include "ipu.h"
#include "mpeg_guest.h"

#include "core/ps2_runtime.h"

namespace ps2_stubs {

using namespace velk::media;

namespace {

constexpr uint32_t kIpuCmd = 0x1000'2000;
constexpr uint32_t kIpuCtrl = 0x1000'2010;

}  // namespace

void sceIpuInit(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime == nullptr) return;
  if (runtime->memory.getRDRAM() == nullptr &&
      (!runtime->memory.initialize(kRdramSize) || !runtime->syncCoreSubsystems())) {
    ctx->gpr[kRegV0].s64[0] = -1;
    ctx->gpr[kRegV0].u64[1] = 0;
    return;
  }
  PS2Memory& memory = runtime->memory;
  memory.write32(kIpuCtrl, kIpuCtrlRst);
  memory.write32(kIpuCmd, 0);  // BCLR
  ipuReset();
  memory.write32(kIpuCmd, 0x9000'0000u);  // SETTH 0, 0
  memory.write32(kIpuCtrl, kIpuCtrlRst);
  memory.write32(kIpuCmd, 0);
  mpegSetResult(ctx, 0);
}

void sceIpuRestartDMA(uint8_t*, R5900Context* ctx, PS2Runtime*) { mpegSetResult(ctx, 0); }
void sceIpuStopDMA(uint8_t*, R5900Context* ctx, PS2Runtime*) { mpegSetResult(ctx, 0); }
void sceIpuSync(uint8_t*, R5900Context* ctx, PS2Runtime*) { mpegSetResult(ctx, 0); }

}  // namespace ps2_stubs
