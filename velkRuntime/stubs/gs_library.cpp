// The GS library: video mode reset, the default display and drawing
// environments, double-buffer records and their swap, and the vblank and
// path synchronisation calls (image records, loads and stores:
// gs_library_images.cpp).
// Each call takes one road to the GS, and which one is part of its contract:
//
// | road        | what the handler does                                   | calls                      |
// |-------------|---------------------------------------------------------|----------------------------|
// | record only | fills a record in guest memory, sends nothing           | sceGsSetDef*, sceGszbufaddr|
// | direct      | privileged registers through the machine's store path,  | PutDispEnv, PutDrawEnv,    |
// |             | drawing registers through GS::writeRegister, clears     | SwapDBuff, SwapDBuffDc     |
// | GIF kick    | a GIF packet in a guest-heap block, the GIF DMA channel | ResetGraph, Exec*Image     |
// |             | started on it and the DMA queues run at once            |                            |
//
// Every road that touches the GS first binds the GS to guest memory
// (PS2Runtime::syncCoreSubsystems) and skips its GS step when that fails.

#include "gs_library.h"

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/ps2_runtime.h"
#include "gs/gs.h"
#include "gs/gs_gif_worker.h"
#include "kernel/ee_kernel.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace ps2_stubs {
namespace gs_library {
namespace {

// The parameter block of the graph library: four 16-bit fields (interlace,
// output mode, field/frame, version) and two words the host leaves 0. The
// host copy is the one the handlers read; the guest copy, in a block of the
// runtime's guest heap, is what sceGsGetGParam hands out. Guarded by mutex.
struct GraphParams {
  std::mutex mutex;
  std::array<uint16_t, 4> fields = {1, 2, 1, 3};  // interlaced, NTSC, frame mode, version 3
  PS2Runtime* blockRuntime = nullptr;
  uint32_t block = 0;
  uint32_t swapTraces = 0;
};

constexpr uint32_t kGraphParamsBytes = 16;
constexpr uint32_t kSwapTraceLimit = 8;
// How long sceGsSyncPath(0) waits for the paths before it answers -1: far
// longer than any frame's drawing, short enough that a path stuck for good
// shows as a failure and not as a hang.
constexpr std::chrono::milliseconds kSyncPathTimeout{1000};

GraphParams& graphParams() {
  static GraphParams params;
  return params;
}

bool heapBlockLive(PS2Runtime& runtime, uint32_t address) {
  for (const GuestHeapBlock& block : runtime.guestHeapBlocks())
    if (block.address == address && !block.free) return true;
  return false;
}

// The guest copy of the parameters, brought up to date; a block is taken
// from the guest heap the first time one is asked for (allocate). Its
// address, or 0 when there is none. Called with the mutex held.
uint32_t publishGraphParams(GraphParams& params, uint8_t* rdram, PS2Runtime* runtime, bool allocate) {
  if (!runtime) return 0;
  const bool owned = params.blockRuntime == runtime && params.block && heapBlockLive(*runtime, params.block);
  if (!owned) {
    params.block = 0;
    params.blockRuntime = nullptr;
    if (!allocate) return 0;
    keepHeapAboveLoadedImages(runtime);
    params.block = runtime->guestMalloc(kGraphParamsBytes, 16);
    params.blockRuntime = params.block ? runtime : nullptr;
  }
  if (!params.block) return 0;
  uint8_t bytes[kGraphParamsBytes] = {};
  std::memcpy(bytes, params.fields.data(), sizeof params.fields);
  writeGuestBytes(rdram, runtime, params.block, bytes, sizeof bytes);
  return params.block;
}

}  // namespace

uint64_t smode2Value() {
  GraphParams& params = graphParams();
  std::lock_guard<std::mutex> lock(params.mutex);
  return static_cast<uint64_t>((params.fields[2] & 1) << 1 | (params.fields[0] & 1));
}

bool interlaced() {
  GraphParams& params = graphParams();
  std::lock_guard<std::mutex> lock(params.mutex);
  return (params.fields[0] & 1) != 0;
}

// Interlaced in field mode: each field is drawn on its own, so a frame
// buffer holds half the lines and the Z buffer follows a single buffer.
bool fieldMode() {
  GraphParams& params = graphParams();
  std::lock_guard<std::mutex> lock(params.mutex);
  return params.fields[0] == 1 && params.fields[2] == 0;
}

int32_t bufferPages(uint32_t psm, uint32_t width, uint32_t height) {
  const int32_t w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
  const auto ceilDiv = [](int32_t value, int32_t by) { return value >= 0 ? (value + by - 1) / by : -(-value / by); };
  int32_t pages = ceilDiv(w, 64) * ceilDiv(h, (psm & 2) ? 64 : 32);
  if (!fieldMode()) pages *= 2;
  return static_cast<int16_t>(pages);
}

int32_t bytesPerRow(uint32_t psm, int32_t width) {
  switch (psm & 0xFF) {
    case 2:
    case 10:
      return width < 0 ? -1 : 2 * width;  // PSMCT16, PSMCT16S
    case 19:
      return width;  // PSMT8
    case 20:
      return (width + 1) >> 1;  // PSMT4
    default:
      return width >= 0x4000'0000 ? -1 : 4 * width;
  }
}

bool syncCore(PS2Runtime* runtime) { return runtime && runtime->syncCoreSubsystems(); }

void writePrivileged(PS2Runtime& runtime, uint32_t slot, uint64_t value) {
  runtime.memory.write64(kGsPrivilegedBase + 0x10 * slot, value);
}

bool gifKick(uint8_t* rdram, PS2Runtime& runtime, const uint8_t* packet, uint32_t bytes) {
  keepHeapAboveLoadedImages(&runtime);
  const uint32_t block = runtime.guestMalloc(bytes, 16);
  if (!block) return false;
  const GuestSpan span = stubGuestSpan(rdram, block, bytes);
  if (span) {
    std::memcpy(span.data, packet, bytes);
    PS2Memory& memory = runtime.memory;
    memory.writeIoRegister(kGifMadr, block);
    memory.writeIoRegister(kGifQwc, (bytes / 16) & 0xFFFF);
    memory.writeIoRegister(kGifChcr, 0x101);  // from memory, STR: normal mode
    memory.processDmaQueues();
  }
  runtime.guestFree(block);
  return static_cast<bool>(span);
}

void extraArgs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t* values, int count) {
  bool allZero = true;
  for (int i = 0; i < count; ++i) {
    values[i] = argWord(ctx, 4 + i);
    allZero &= values[i] == 0;
  }
  if (!allZero) return;
  uint32_t stack[3] = {};
  bool stackSet = false;
  for (int i = 0; i < count; ++i) {
    readGuestWord(rdram, runtime, ctx->gpr[kRegSp].u32[0] + 16 + 4 * static_cast<uint32_t>(i), stack[i]);
    stackSet |= stack[i] != 0;
  }
  if (stackSet) std::copy(stack, stack + count, values);
}

}  // namespace gs_library

namespace {

using namespace gs_library;

// Drawing-register addresses of the two contexts.
struct ContextRegisters {
  uint64_t frame, zbuf, xyoffset, scissor, test;
};
constexpr ContextRegisters kContext[2] = {{0x4C, 0x4E, 0x18, 0x40, 0x47}, {0x4D, 0x4F, 0x19, 0x41, 0x48}};
constexpr uint64_t kPrmodecont = 0x1A, kColclamp = 0x46, kDthe = 0x45;
constexpr uint64_t kPrim = 0x00, kRgbaq = 0x01, kXyz2 = 0x05;

constexpr uint32_t kDispEnvBytes = 40;
constexpr uint32_t kDrawEnvBytes = 128;
constexpr uint32_t kClearBytes = 96;
constexpr uint32_t kDBuffBytes = 560;
constexpr uint32_t kDBuffDcBytes = 816;
constexpr uint64_t kDBuffPmode = 0x8007;  // both read circuits, alpha 0x80

struct Screen {
  int32_t width, height;
};

uint64_t frameWidthField(int32_t width) { return std::max<int32_t>(1, (width + 63) >> 6) & 0x3F; }

uint64_t dispfbValue(uint32_t fbp, int32_t width, uint32_t psm) {
  return (fbp & 0x1FF) | frameWidthField(width) << 9 | static_cast<uint64_t>(psm & 0x1F) << 15;
}

uint64_t dbuffDisplayValue(Screen s) {
  return static_cast<uint64_t>((s.height - 1) & 0x7FF) << 44 | static_cast<uint64_t>((s.width - 1) & 0xFFF) << 32 |
         0x2027C;
}

uint64_t testValue(uint32_t ztest) { return (ztest & 3) ? 0x10000 | static_cast<uint64_t>(ztest & 3) << 17 : 0x30000; }

// The eight A+D pairs of one context's drawing environment.
struct DrawEnv {
  uint32_t context = 0;
  uint32_t fbp = 0, psm = 0, zbp = 0, zpsm = 0, ztest = 0;
  uint64_t dthe = 0;
  Screen screen{640, 448};

  void write(uint8_t* out) const {
    const ContextRegisters& r = kContext[context];
    const int32_t w = screen.width, h = screen.height;
    // clang-format off
    const uint64_t pairs[16] = {
        (fbp & 0x1FF) | frameWidthField(w) << 16 | static_cast<uint64_t>(psm & 0x3F) << 24, r.frame,
        (zbp & 0x1FF) | static_cast<uint64_t>(zpsm & 0xF) << 24 | static_cast<uint64_t>((ztest & 3) == 0) << 32,
        r.zbuf,
        static_cast<uint64_t>((2048 - w / 2) << 4) | static_cast<uint64_t>((2048 - h / 2) << 4) << 32, r.xyoffset,
        static_cast<uint64_t>((w - 1) & 0x7FF) << 16 | static_cast<uint64_t>((h - 1) & 0x7FF) << 48, r.scissor,
        1, kPrmodecont,
        1, kColclamp,
        dthe, kDthe,
        testValue(ztest), r.test,
    };
    // clang-format on
    std::memcpy(out, pairs, sizeof pairs);
  }
};

void writeDispEnv(uint8_t* out, uint32_t fbp, Screen s, uint32_t psm) {
  const uint64_t words[5] = {kDBuffPmode, smode2Value(), dispfbValue(fbp, s.width, psm), dbuffDisplayValue(s), 0};
  std::memcpy(out, words, sizeof words);
}

// Six A+D pairs for a full-screen sprite of colour 0 in context c.
void writeClear(uint8_t* out, uint32_t context, Screen s, uint32_t ztest) {
  const uint64_t x = static_cast<uint64_t>((2048 - s.width / 2) << 4) & 0xFFFF;
  const uint64_t y = static_cast<uint64_t>((2048 - s.height / 2) << 4) & 0xFFFF;
  const uint64_t x1 = static_cast<uint64_t>((2048 - s.width / 2 + s.width) << 4) & 0xFFFF;
  const uint64_t y1 = static_cast<uint64_t>((2048 - s.height / 2 + s.height) << 4) & 0xFFFF;
  // clang-format off
  const uint64_t pairs[12] = {
      0x30000, 0x47u + context, 6 | static_cast<uint64_t>(context) << 9, kPrim, 0, kRgbaq,
      x | y << 16, kXyz2, x1 | y1 << 16, kXyz2, testValue(ztest), 0x47u + context,
  };
  // clang-format on
  static_assert(sizeof pairs == kClearBytes);
  std::memcpy(out, pairs, kClearBytes);
}

void writeGifTag(uint8_t* out, uint64_t low, uint64_t regs) {
  const uint64_t tag[2] = {low, regs};
  std::memcpy(out, tag, 16);
}

Screen defaultScreen(uint32_t width, uint32_t height) {
  return {width ? static_cast<int32_t>(width) : 640, height ? static_cast<int32_t>(height) : 448};
}

// The pages one frame buffer takes, and where the two buffers and the Z
// buffer go: the first buffer at page 0, the second right after it, the Z
// buffer after both, as the PS2 library lays a double buffer out.
struct DoubleBufferLayout {
  uint32_t second, z;
};
DoubleBufferLayout doubleBufferLayout(uint32_t psm, Screen s) {
  const uint32_t columns = static_cast<uint32_t>((s.width + 63) / 64);
  const uint32_t rows = static_cast<uint32_t>((psm & 2) ? (s.height + 63) / 64 : (s.height + 31) / 32);
  return {columns * rows, 2 * columns * rows};
}

// The drawing environment of one half of a double buffer: half 0 draws the
// first buffer, half 1 the second; both share the Z buffer.
DrawEnv doubleBufferEnv(uint32_t context, uint32_t half, const DoubleBufferLayout& layout, uint32_t psm, uint32_t zpsm,
                        uint32_t ztest, Screen s) {
  DrawEnv env;
  env.context = context;
  env.fbp = half ? layout.second : 0;
  env.psm = psm;
  env.zbp = layout.z;
  env.zpsm = zpsm;
  env.ztest = ztest;
  env.screen = s;
  return env;
}

// The display environment: PMODE, SMODE2, both DISPFBs, both DISPLAYs and
// BGCOLOR, through the machine's store path of the privileged registers. The
// GS first catches up with every packet this thread queued (a reset's GIF
// kick among them), so that the stores land after them, in program order.
void putDispEnv(PS2Runtime& runtime, const uint64_t* words) {
  runtime.gs->gifWorker().waitForEe("sceGsPutDispEnv");
  writePrivileged(runtime, kGsSlotPmode, words[0]);
  writePrivileged(runtime, kGsSlotSmode2, words[1]);
  writePrivileged(runtime, kGsSlotDispfb1, words[2]);
  writePrivileged(runtime, kGsSlotDispfb2, words[2]);
  writePrivileged(runtime, kGsSlotDisplay1, words[3]);
  writePrivileged(runtime, kGsSlotDisplay2, words[3]);
  writePrivileged(runtime, kGsSlotBgcolor, words[4]);
}

// (data, register) pairs to GS::writeRegister, in order.
void putPairs(PS2Runtime& runtime, const uint8_t* pairs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t pair[2];
    std::memcpy(pair, pairs + 16 * i, 16);
    runtime.gs->writeRegister(static_cast<uint32_t>(pair[1] & 0xFF), pair[0]);
  }
}

template <size_t N>
bool readRecord(uint8_t* rdram, uint32_t address, std::array<uint8_t, N>& out) {
  const GuestSpan span = stubGuestSpan(rdram, address, N);
  if (span) std::memcpy(out.data(), span.data, N);
  return static_cast<bool>(span);
}

bool writeRecord(uint8_t* rdram, uint32_t address, const uint8_t* bytes, uint32_t count) {
  const GuestSpan span = stubGuestSpan(rdram, address, count);
  if (span) std::memcpy(span.data, bytes, count);
  return static_cast<bool>(span);
}

void setDefDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t context) {
  uint32_t extra[2];
  extraArgs(rdram, ctx, runtime, extra, 2);
  const uint32_t psm = argWord(ctx, 1);
  const int32_t width = static_cast<int16_t>(argWord(ctx, 2)), height = static_cast<int16_t>(argWord(ctx, 3));
  DrawEnv env;
  env.context = context;
  env.psm = psm & 0xF;
  env.zbp = static_cast<uint32_t>(bufferPages(psm, argWord(ctx, 2), argWord(ctx, 3)));
  env.ztest = extra[0];
  env.zpsm = extra[1];
  env.dthe = (psm >> 1) & 1;
  env.screen = {width < 1 ? 640 : width, height < 1 ? 448 : height};
  uint8_t bytes[kDrawEnvBytes];
  env.write(bytes);
  writeRecord(rdram, argWord(ctx, 0), bytes, sizeof bytes);
  setReturn(ctx, 8);
}

}  // namespace

void sceGsResetGraph(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setReturn(ctx, 0);
  if (argWord(ctx, 0) != 0) return;
  if (runtime && !runtime->syncCoreSubsystems()) return setReturn(ctx, -1);
  const uint32_t outputMode = argWord(ctx, 2) & 0xFF;
  {
    GraphParams& params = graphParams();
    std::lock_guard<std::mutex> lock(params.mutex);
    params.fields[0] = static_cast<uint16_t>(argWord(ctx, 1) & 1);
    params.fields[1] = static_cast<uint16_t>(outputMode);
    params.fields[2] = static_cast<uint16_t>(argWord(ctx, 3) & 1);
    publishGraphParams(params, rdram, runtime, false);
  }
  eeSetVideoTiming(outputMode == 3);  // 3: PAL
  if (!runtime) return;
  // PMODE and SMODE2 have no GIF register: they go to the privileged block
  // directly. The display of the reset is 640 x 448 from frame page 0 on
  // read circuit 1.
  writePrivileged(*runtime, kGsSlotPmode, 0x8005);
  writePrivileged(*runtime, kGsSlotSmode2, smode2Value());
  // clang-format off
  const uint64_t packet[12] = {
      0x1000'0000'0000'8005ull, 0xE,  // NLOOP 5, EOP, NREG 1, PACKED A+D
      0x1400, 0x59,                   // DISPFB1: FBW 10, PSMCT32, FBP 0
      0x001B'F27F'0000'0000ull, 0x5A, // DISPLAY1: DW 639, DH 447
      0x1400, 0x5B,                   // DISPFB2
      0x001B'F27F'0000'0000ull, 0x5C, // DISPLAY2
      0, 0x5F,                        // BGCOLOR
  };
  // clang-format on
  gifKick(rdram, *runtime, reinterpret_cast<const uint8_t*>(packet), sizeof packet);
}

void sceGsGetGParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  GraphParams& params = graphParams();
  std::lock_guard<std::mutex> lock(params.mutex);
  setReturnU32(ctx, publishGraphParams(params, rdram, runtime, true));
}

void sceGsSetDefDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  uint32_t extra[2];
  extraArgs(rdram, ctx, runtime, extra, 2);
  const Screen s = defaultScreen(argWord(ctx, 2), argWord(ctx, 3));
  const uint64_t words[2] = {
      dispfbValue(0, s.width, argWord(ctx, 1)),
      static_cast<uint64_t>(extra[0] & 0xFFF) | static_cast<uint64_t>(extra[1] & 0x7FF) << 12 |
          static_cast<uint64_t>((s.width - 1) & 0xFFF) << 32 | static_cast<uint64_t>((s.height - 1) & 0x7FF) << 44,
  };
  writeRecord(rdram, argWord(ctx, 0) + 16, reinterpret_cast<const uint8_t*>(words), sizeof words);
  setReturn(ctx, 0);
}

void sceGsPutDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::array<uint8_t, kDispEnvBytes> record;
  if (!readRecord(rdram, argWord(ctx, 0), record)) return setReturn(ctx, -1);
  if (syncCore(runtime)) {
    uint64_t words[5];
    std::memcpy(words, record.data(), sizeof words);
    putDispEnv(*runtime, words);
  }
  setReturn(ctx, 0);
}

void sceGsSetDefDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setDefDrawEnv(rdram, ctx, runtime, 0);
}
void sceGsSetDefDrawEnv2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setDefDrawEnv(rdram, ctx, runtime, 1);
}

void sceGsPutDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::array<uint8_t, kDrawEnvBytes> record;
  if (!readRecord(rdram, argWord(ctx, 0), record)) return setReturn(ctx, -1);
  if (syncCore(runtime)) putPairs(*runtime, record.data(), 8);
  setReturn(ctx, 0);
}

void sceGszbufaddr(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setReturn(ctx, bufferPages(argWord(ctx, 0), argWord(ctx, 2), argWord(ctx, 3)));
}

// Display env f shows the buffer that half f does not draw into: env 0 the
// second buffer while half 0 draws the first, env 1 the first while half 1
// draws the second. Z test and zpsm come from the words at sp+16 and sp+20.
void sceGsSetDefDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t psm = argWord(ctx, 1);
  const Screen s = defaultScreen(argWord(ctx, 2), argWord(ctx, 3));
  uint32_t ztest = 0, zpsm = 0;
  const uint32_t sp = ctx->gpr[kRegSp].u32[0];
  readGuestWord(rdram, runtime, sp + 16, ztest);
  readGuestWord(rdram, runtime, sp + 20, zpsm);
  const DoubleBufferLayout layout = doubleBufferLayout(psm, s);
  std::array<uint8_t, kDBuffBytes> record{};
  writeDispEnv(record.data(), layout.second, s, psm);
  writeDispEnv(record.data() + 40, 0, s, psm);
  for (uint32_t half = 0; half < 2; ++half) {
    const uint32_t at = half ? 320 : 80;
    writeGifTag(record.data() + at, 0x1000'0000'0000'800Eull, 0x0E0E'0E0E'0E0E'0E0Eull);
    doubleBufferEnv(0, half, layout, psm, zpsm, ztest, s).write(record.data() + at + 16);
  }
  setReturn(ctx, writeRecord(rdram, argWord(ctx, 0), record.data(), kDBuffBytes) ? 0 : -1);
}

// As sceGsSetDefDBuff with a context 2 environment in each half and, when
// the clear flag is set, a full-screen clear sprite (context 1 in half 0,
// context 2 in half 1).
void sceGsSetDefDBuffDc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t psm = argWord(ctx, 1);
  const Screen s = defaultScreen(argWord(ctx, 2), argWord(ctx, 3));
  uint32_t extra[3];
  extraArgs(rdram, ctx, runtime, extra, 3);
  const uint32_t ztest = extra[0], zpsm = extra[1];
  const bool clear = extra[2] != 0;
  const DoubleBufferLayout layout = doubleBufferLayout(psm, s);
  std::array<uint8_t, kDBuffDcBytes> record{};
  writeDispEnv(record.data(), layout.second, s, psm);
  writeDispEnv(record.data() + 40, 0, s, psm);
  for (uint32_t half = 0; half < 2; ++half) {
    const uint32_t at = half ? 448 : 80;
    writeGifTag(record.data() + at, 0x1000'0000'0000'8000ull | (clear ? 22 : 16), 0xE);
    for (uint32_t context = 0; context < 2; ++context) {
      doubleBufferEnv(context, half, layout, psm, zpsm, ztest, s)
          .write(record.data() + at + 16 + kDrawEnvBytes * context);
    }
    if (clear) writeClear(record.data() + at + 16 + 2 * kDrawEnvBytes, half, s, ztest);
  }
  setReturn(ctx, writeRecord(rdram, argWord(ctx, 0), record.data(), kDBuffDcBytes) ? 0 : -1);
}

void sceGsSwapDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::array<uint8_t, kDBuffBytes> record;
  if (!runtime || !rdram || !readRecord(rdram, argWord(ctx, 0), record)) return setReturn(ctx, -1);
  const uint32_t field = argWord(ctx, 1) & 1;
  if (syncCore(runtime)) {
    uint64_t words[5];
    std::memcpy(words, record.data() + 40 * field, sizeof words);
    putDispEnv(*runtime, words);
  }
  if (syncCore(runtime)) putPairs(*runtime, record.data() + (field ? 336 : 96), 8);
  setReturn(ctx, static_cast<int32_t>(field ^ 1));
}

void sceGsSwapDBuffDc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::array<uint8_t, kDBuffDcBytes> record;
  if (!runtime || !rdram || !readRecord(rdram, argWord(ctx, 0), record)) return setReturn(ctx, -1);
  const uint32_t field = argWord(ctx, 1) & 1;
  const uint8_t* half = record.data() + (field ? 464 : 96);
  if (syncCore(runtime)) {
    uint64_t words[5];
    std::memcpy(words, record.data() + 40 * field, sizeof words);
    putDispEnv(*runtime, words);
  }
  if (syncCore(runtime)) {
    putPairs(*runtime, half, 8);
    if (syncCore(runtime)) putPairs(*runtime, half + kDrawEnvBytes, 8);
  }
  const uint8_t* clear = half + 2 * kDrawEnvBytes;
  uint64_t pairs[12];
  std::memcpy(pairs, clear, sizeof pairs);
  const bool valid = (pairs[5] & 0xFF) == kRgbaq && (pairs[7] & 0xFF) == kXyz2 && (pairs[9] & 0xFF) == kXyz2;
  if (valid && syncCore(runtime)) {
    runtime->gs->clearFramebufferContext(static_cast<int32_t>((pairs[2] >> 9) & 1), static_cast<uint32_t>(pairs[4]));
    putPairs(*runtime, clear, 6);  // the second XYZ2 draws the sprite
  }
  setReturn(ctx, static_cast<int32_t>(field ^ 1));
}

void sceGsSetDefClear(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }

// The paths hold nothing between two library calls here: every transfer has
// run to its end before the call that started it returned.
void sceGsResetPath(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }

namespace {

// Bit 0 VIF1 DMA, bit 1 GIF DMA, bit 2 VIF1 busy, bit 4 GIF path active.
uint32_t pathBusyMask(PS2Memory& memory) {
  uint32_t mask = 0;
  if (memory.readIoRegister(0x1000'9000) & 0x100) mask |= 1;
  if (memory.readIoRegister(0x1000'A000) & 0x100) mask |= 2;
  if (memory.readIoRegister(0x1000'3C00) & 0x1F00'0003) mask |= 4;
  if (memory.readIoRegister(0x1000'3020) & 0xC00) mask |= 0x10;
  return mask;
}

using SyncDeadline = std::chrono::steady_clock::time_point;

// The calling thread, when the guest's interrupt handlers can run on top of
// it now as they would on the console while the library polls: the
// scheduler runs it, ctx is its own context, and it is not inside a handler
// already (those run with interrupts off). Null otherwise.
EeThread* threadTakingHandlers(EeKernel& kernel, const R5900Context* ctx) {
  if (!kernel.schedulerActive || kernel.currentThreadId == 0) return nullptr;
  EeThread* thread = eeFindThread(kernel, kernel.currentThreadId);
  if (!thread || &thread->topContext() != ctx || eeHasInterruptFrame(*thread)) return nullptr;
  return thread;
}

bool handlerWaiting(const EeKernel& kernel, const EeThread& thread) {
  for (const EeInvocation& pending : kernel.pendingInvocations)
    if (thread.frames.empty() || eeIsInterruptKind(pending.kind)) return true;
  return false;
}

void waitForPaths(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, SyncDeadline deadline);

// Gives the game thread to the scheduler, which runs the handlers queued for
// the raised interrupts on this thread, then the wait's own continuation
// queued behind them: a frame without guest code whose completion goes on
// polling with the same deadline. A handler may hand the processor to
// another thread (one it woke, one the caller's lowered priority or ended
// slice lets in) with its finished frame still above the caller's; the
// continuation then runs on whatever thread is current, and leaves the wait
// to the caller's thread for when it runs again with no frame above its own:
// the answer, and every later poll and handler round, belong to the caller's
// own context.
[[noreturn]] void letHandlersRun(EeKernel& kernel, EeThread& thread, uint8_t* rdram, R5900Context* ctx,
                                 PS2Runtime* runtime, SyncDeadline deadline) {
  EeInvocation resume;
  resume.kind = EeInvocationKind::InterruptHandler;  // queued and injected in order with the handlers
  resume.context = eeFreshContext();
  resume.context.pc = 0;
  resume.context.gpr[kRegSp] = ctx->gpr[kRegSp];  // never entered: no stack of its own
  const int32_t waiter = thread.id;
  const size_t depth = thread.frames.size();
  resume.completion = [&kernel, waiter, depth, rdram, runtime, deadline](const R5900Context&, R5900Context& resumed) {
    EeThread* owner = eeFindThread(kernel, waiter);
    if (!owner) return;
    if (kernel.currentThreadId == waiter && owner->frames.size() == depth && &owner->topContext() == &resumed) {
      waitForPaths(rdram, &resumed, runtime, deadline);
      return;
    }
    EeContextCompletion earlier = eeTakeResume(*owner, depth);
    eeSetResume(*owner, depth, [earlier = std::move(earlier), rdram, runtime, deadline](R5900Context& context) {
      if (earlier) earlier(context);
      waitForPaths(rdram, &context, runtime, deadline);
    });
  };
  eeQueueInvocation(kernel, std::move(resume));
  // The caller goes on at its return address once the wait ends.
  ctx->pc = ctx->gpr[kRegRa].u32[0];
  eePublishSnapshot(kernel);
  throw EeDispatcherTransfer{};
}

// Polls until every path is idle (0) or the deadline passes (-1). A poll that
// changes nothing is no reason to give up: a path may finish on another
// thread, or once the DMA queues, run again on every poll, move what is left.
// A path that only the guest can restart (a VIF1 stalled at an interrupt bit
// waits for its handler's VIF1_FBRST) is let go by running the handlers the
// stall raised. The bound is in time, not in polls, so a loaded host does not
// shorten it, and it is tested before every handler round: a path that
// stalls again on each poll ends the wait all the same.
void waitForPaths(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, SyncDeadline deadline) {
  PS2Memory& memory = runtime->memory;
  EeKernel* kernel = runtime->kernel();
  for (;;) {
    memory.processDmaQueues();
    if (pathBusyMask(memory) == 0) return setReturn(ctx, 0);
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (kernel) {
      if (EeThread* thread = threadTakingHandlers(*kernel, ctx)) {
        if (takeInterruptPendingFlag()) runtime->deliverPendingInterrupts(rdram);
        if (handlerWaiting(*kernel, *thread)) letHandlersRun(*kernel, *thread, rdram, ctx, runtime, deadline);
      }
    }
    std::this_thread::yield();
  }
  setReturn(ctx, -1);
}

}  // namespace

// With a0 non-zero: the busy mask. With a0 0: waits until all four paths are
// idle, running the DMA queues on every poll and the guest's interrupt
// handlers when one is raised meanwhile, for at most a second; a path still
// busy then ends the wait as the library's time-out does: -1.
void sceGsSyncPath(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  if (argWord(ctx, 0) != 0) return setReturnU32(ctx, pathBusyMask(runtime->memory));
  waitForPaths(rdram, ctx, runtime, std::chrono::steady_clock::now() + kSyncPathTimeout);
}

void sceGsSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (!runtime) return setReturn(ctx, 0);
  ps2_syscalls::eeWaitVSyncTick(rdram, ctx, runtime, interlaced() ? -1 : 1);
}

void sceGsSyncVCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeKernel* kernel = runtime ? runtime->kernel() : nullptr;
  if (!kernel) return setReturn(ctx, 0);
  eeEnterKernel(*kernel, ctx, rdram);
  setReturnU32(ctx, eeSetVSyncCallback(*kernel, argWord(ctx, 0), ctx->gpr[kRegGp].u32[0]));
}

void Ps2SwapDBuff(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  bool trace;
  {
    GraphParams& params = graphParams();
    std::lock_guard<std::mutex> lock(params.mutex);
    trace = params.swapTraces < kSwapTraceLimit;
    if (trace) ++params.swapTraces;
  }
  if (trace) traceStub("ps2_stub Ps2SwapDBuff");
  setReturn(ctx, 0);
}

}  // namespace ps2_stubs
