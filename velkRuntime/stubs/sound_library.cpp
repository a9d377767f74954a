// The sound library's remote calls and the software synthesizer. On the
// console sceSdRemote names a sound-library function of the IOP by command
// number; the host answers the four the game uses from a small model of the
// two transfer facilities: voice transfers finish at once, and a block
// transfer (the streaming double buffer) reports a position that moves on
// by 1,024 bytes each time the game asks for it. No request reaches the IOP.
// The synthesizer libraries have no host version: their names stay with the
// unimplemented-call reporter, except sceSSyn_SetOutputMode, which succeeds.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/neighbour_services.h"

#include <array>
#include <cstring>
#include <mutex>

namespace ps2_stubs {
namespace {

constexpr uint32_t kVoiceTransfer = 0x80D0;
constexpr uint32_t kBlockTransfer = 0x80E0;
constexpr uint32_t kVoiceTransferStatus = 0x80F0;
constexpr uint32_t kBlockTransferStatus = 0x8100;

constexpr uint32_t kBlockStep = 1024;
constexpr uint32_t kSpuAddressMask = 0xFF'FFFF;
constexpr uint32_t kSecondHalfFlag = 0x100'0000;

struct SdCore {
  bool voiceTransferDone = true;
  uint32_t blockStart = 0;     // 24 bits
  uint32_t blockSize = 0;      // bytes; 0 when no block transfer is set up
  uint32_t blockPosition = 0;  // offset in the buffer
  bool blockActive = false;
  bool blockLoop = false;  // mode bit 4 at the start
};

// One per process, guarded by sdRemoteMutex: the handlers run on the game
// thread, the reset on the thread that starts a run.
struct SdRemoteState {
  std::mutex sdRemoteMutex;
  std::array<SdCore, 2> cores;
};

SdRemoteState& sdRemote() {
  static SdRemoteState state;
  return state;
}

void resetLocked(SdRemoteState& state) { state.cores.fill(SdCore{}); }

// The address the block transfer has reached; bit 24 tells which half of a
// looping buffer is playing.
uint32_t currentAddress(const SdCore& core) {
  uint32_t address = (core.blockStart + core.blockPosition) & kSpuAddressMask;
  if (core.blockLoop && core.blockSize > 1 && core.blockPosition >= core.blockSize / 2) address |= kSecondHalfFlag;
  return address;
}

}  // namespace
}  // namespace ps2_stubs

void resetSdRemoteState() {
  ps2_stubs::SdRemoteState& state = ps2_stubs::sdRemote();
  std::lock_guard<std::mutex> lock(state.sdRemoteMutex);
  ps2_stubs::resetLocked(state);
}

namespace ps2_stubs {

void sceSdRemoteInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ::resetSdRemoteState();
  setReturn(ctx, 0);
}

// Slot 1 command, slot 2 core (bit 0), slot 3 mode, then x, y, z from slots
// 4-6 or the stack words of slots 8-10.
void sceSdRemote(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t command = argWord(ctx, 1);
  const uint32_t mode = argWord(ctx, 3);
  // A variable argument arrives in its register or, when that register is
  // 0, in the stack word of its slot: both ways a va_list call can pass it.
  uint32_t xyz[3];
  for (uint32_t i = 0; i < 3; ++i) {
    xyz[i] = argWord(ctx, 4 + static_cast<int>(i));
    if (xyz[i] == 0) readGuestWord(rdram, runtime, ctx->gpr[kRegSp].u32[0] + 16 + 4 * i, xyz[i]);
  }
  const uint32_t x = xyz[0], y = xyz[1], z = xyz[2];

  SdRemoteState& state = sdRemote();
  std::lock_guard<std::mutex> lock(state.sdRemoteMutex);
  SdCore& core = state.cores[argWord(ctx, 2) & 1];
  int32_t result = 0;
  switch (command) {
    case kVoiceTransfer:
      core.voiceTransferDone = true;
      result = (mode & 8) ? 0 : static_cast<int32_t>(z);
      break;
    case kBlockTransfer:
      if ((mode & 3) == 2) {  // stop
        result = static_cast<int32_t>(currentAddress(core));
        const bool voiceDone = core.voiceTransferDone;
        core = SdCore{};
        core.voiceTransferDone = voiceDone;
      } else if (x == 0 || y == 0) {
        result = -1;
      } else {
        core.blockStart = x & kSpuAddressMask;
        core.blockSize = y;
        core.blockActive = true;
        core.blockLoop = (mode & 0x10) != 0;
        const uint32_t start = z ? z : x;
        const uint32_t offset = ((start & kSpuAddressMask) - core.blockStart) & kSpuAddressMask;
        core.blockPosition = offset < core.blockSize ? offset : 0;
      }
      break;
    case kVoiceTransferStatus:
      result = core.voiceTransferDone ? 1 : 0;
      break;
    case kBlockTransferStatus:
      if (core.blockActive && core.blockSize != 0)
        core.blockPosition = (core.blockPosition + kBlockStep) % core.blockSize;
      result = static_cast<int32_t>(currentAddress(core));
      break;
    default:
      break;
  }
  setReturn(ctx, result);
}

void sceSSyn_SetOutputMode(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }

}  // namespace ps2_stubs
