// The game's bit reader on the host, its hand-over to the translated
// function at the refill, and the check of one against the other. See
// bit_reader.h.
//
// The native reader follows the game's function instruction by instruction
// (the same loads and stores, each store before any load that could see it,
// 32-bit results sign-extended into the low 64 bits, the upper 64 bits kept
// except where the function moves a whole 128-bit register). In the usual
// call the record's fields share no byte with the frame, the buffer word or
// the bytes read: they live in host registers for the call, and the saved
// registers the epilogue reloads are the ones the prologue stored, so they
// stay as they are. The branch bookkeeping of the
// context (delay-slot flag, branch pc) is left as found: translated code
// writes it only around a runtime call made from a delay slot, and the
// function makes none while its record and frame are plain RAM, which is
// the only case the native reader takes.

#include "game/bit_reader.h"

#include "game/game_layer.h"

#include "core/guest_branch.h"
#include "core/ps2_runtime.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

namespace velk::game {

GuestFunction g_slotBitReader = nullptr;

namespace {

constexpr uint32_t kFrameSize = 64;
constexpr uint32_t kMaskOffset = 36, kByteOffset = 40, kCountOffset = 60;
constexpr uint32_t kSyntheticReturn = 0xFF'FFF0;
constexpr uint32_t kGuestRunLimit = 1'000'000;
constexpr uint32_t kFileReadFunction = 0x1A'3728;  // the game's file code the refill calls

// Game thread only (the hook and the diagnostics that read the statistics).
BitReaderStatistics g_statistics;
BitReaderSettings g_settings;

inline uint64_t sext32(uint32_t value) {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}
// The whole range below 64 MB, unmasked: where translated code's loads and
// stores go straight into RAM.
inline bool inPlainRam(uint32_t address, uint32_t size) { return address <= kRdramSize - size; }
template <class T>
inline T load(const uint8_t* ram, uint32_t address) {
  T value;
  std::memcpy(&value, ram + address, sizeof value);
  return value;
}
template <class T>
inline void store(uint8_t* ram, uint32_t address, const T& value) {
  std::memcpy(ram + address, &value, sizeof value);
}

}  // namespace

BitReaderStatistics& bitReaderStatistics() { return g_statistics; }
BitReaderSettings& bitReaderSettings() { return g_settings; }

namespace {

// The three record fields the read changes, straight in guest memory: every
// load and store where the function makes it (a record that overlaps the
// buffer word, the bytes to be read or the stack frame sees its own stores).
struct FieldsInMemory {
  static constexpr bool kApart = false;
  uint8_t* ram;
  uint8_t* rec;
  PS2Runtime* runtime;
  FieldsInMemory(uint8_t* memory, uint8_t* record, PS2Runtime* owner) : ram(memory), rec(record), runtime(owner) {}
  uint8_t mask() const { return rec[kMaskOffset]; }
  void setMask(uint8_t value) { rec[kMaskOffset] = value; }
  uint32_t current() const { return load<uint32_t>(rec, kByteOffset); }
  void setCurrent(uint32_t value) { store<uint32_t>(rec, kByteOffset, value); }
  uint32_t count() const { return load<uint32_t>(rec, kCountOffset); }
  void setCount(uint32_t value) { store<uint32_t>(rec, kCountOffset, value); }
  uint32_t bufferBase() const { return load<uint32_t>(ram, kBitReaderBufferWord); }
  uint8_t byteAt(uint32_t address) const { return address < kRdramSize ? ram[address] : runtime->memory.read8(address); }
  void flush() {}
};
// The same fields in host registers, written back once: for a record that
// shares no byte with the buffer word, the bytes the call can read or the
// stack frame, and bytes to read in plain RAM. The frame then holds what the
// prologue stored until the epilogue, so the saved registers need no reload.
struct FieldsInLocals {
  static constexpr bool kApart = true;
  uint8_t* ram;
  uint8_t* rec;
  uint8_t m;
  uint32_t cur, cnt, base;
  FieldsInLocals(uint8_t* memory, uint8_t* record)
      : ram(memory),
        rec(record),
        m(record[kMaskOffset]),
        cur(load<uint32_t>(record, kByteOffset)),
        cnt(load<uint32_t>(record, kCountOffset)),
        base(load<uint32_t>(memory, kBitReaderBufferWord)) {}
  uint8_t mask() const { return m; }
  void setMask(uint8_t value) { m = value; }
  uint32_t current() const { return cur; }
  void setCurrent(uint32_t value) { cur = value; }
  uint32_t count() const { return cnt; }
  void setCount(uint32_t value) { cnt = value; }
  uint32_t bufferBase() const { return base; }
  uint8_t byteAt(uint32_t address) const { return ram[address]; }
  void flush() {
    rec[kMaskOffset] = m;
    store<uint32_t>(rec, kByteOffset, cur);
    store<uint32_t>(rec, kCountOffset, cnt);
  }
};

// Whether [a, a + aSize) and [b, b + bSize) share a byte, on the circle of
// 32-bit addresses (ranges across the top of the space count as touching
// the bottom: the safe answer).
bool overlaps(uint32_t a, uint32_t aSize, uint32_t b, uint32_t bSize) { return b - a + bSize - 1 < aSize + bSize - 1; }

struct BitRead {
  int outcome;  // 1 returned, 0 handed over, -1 not taken (record or frame outside RAM)
  uint32_t bits, bytes;
};

// The function from its entry, once the prologue has stored the saved
// registers into the frame; `f` holds the record's fields.
template <class Fields>
inline __attribute__((always_inline)) BitRead readBits(uint8_t* ram, R5900Context* ctx, PS2Runtime* runtime,
                                                       Fields f) {
  // The context is written only where the call ends, so until then its
  // registers are the call's arguments: read again where needed instead of
  // being held through the loop.
  GuestQuad* r = ctx->gpr;
  // a1 = n - 1, s3 = the bit mask of the first bit, s4 = 0. s4 takes a1's
  // whole 128 bits at each set bit; s3 is never 0 there, so s4 is not 0
  // from the first set bit on, and its upper half is then a1's.
  uint64_t a1 = sext32(r[kRegA1].u32[0] - 1);
  uint64_t s3 = sext32(1u << (static_cast<uint32_t>(a1) & 31));
  uint64_t s4 = 0;
  uint64_t v1 = r[kRegV1].u64[0], a0 = r[kRegA0].u64[0];
  // Only the fetches move the count, one each: the bytes read are its growth.
  const uint32_t countBefore = f.count();
  while (s3 != 0) {
    v1 = f.mask();
    if (v1 == 128) {
      const uint32_t count = f.count();
      if (count == kBitReaderBufferSize) [[unlikely]] {
        // The refill: the translated function goes on from here, with the
        // registers the function has at 0x279FFC.
        f.flush();
        const uint32_t n = ((r[kRegA1].u32[0] - 1) & 31) + 1;
        const uint32_t left = 32 - static_cast<uint32_t>(std::countl_zero(static_cast<uint32_t>(s3)));
        r[kRegS1].u64[0] = sext32(r[kRegA0].u32[0]);
        r[kRegSp].u64[0] = sext32(r[kRegSp].u32[0] - kFrameSize);
        if (s4 != 0) r[kRegS4].u64[1] = r[kRegA1].u64[1];
        r[kRegV0].u64[0] = 0x4B'0000;
        r[kRegV1].u64[0] = v1;
        r[kRegA0].u64[0] = a0;
        r[kRegA1].u64[0] = a1;
        r[kRegS2].u64[0] = sext32(count);
        r[kRegS3].u64[0] = s3;
        r[kRegS4].u64[0] = s4;
        ctx->pc = kBitReaderRefill;
        return {0, n - left, count - countBefore};
      }
      // The byte is loaded before the count is stored: a record that is its
      // own buffer reads its count as it was.
      const uint8_t byte = f.byteAt(f.bufferBase() + count);
      f.setCount(count + 1);
      f.setCurrent(byte);
      a0 = f.mask();
    } else {
      a0 = v1;  // the mask byte, read again: nothing stored in between
    }
    a1 = s3 | s4;
    const bool set = (sext32(f.current()) & a0) != 0;
    s3 = sext32(static_cast<uint32_t>(s3) >> 1);
    v1 = sext32(static_cast<uint32_t>(a0) >> 1);
    f.setMask(static_cast<uint8_t>(v1));
    // Without a branch: the stream's bits are random to a branch predictor.
    s4 = set ? a1 : s4;
    if (v1 == 0) f.setMask(128);
  }
  const uint32_t bytes = f.count() - countBefore;
  f.flush();

  // The epilogue: v0 = s4, the saved registers back from the frame, return.
  const uint32_t n = ((r[kRegA1].u32[0] - 1) & 31) + 1;
  const uint32_t frame = r[kRegSp].u32[0] - kFrameSize;
  if (s4 != 0) r[kRegS4].u64[1] = r[kRegA1].u64[1];
  r[kRegV0].u64[0] = s4;
  r[kRegV1].u64[0] = v1;
  r[kRegA0].u64[0] = a0;
  r[kRegA1].u64[0] = a1;
  if constexpr (!Fields::kApart) {
    r[kRegS0] = load<GuestQuad>(ram, frame);
    r[kRegS1].u64[0] = load<uint64_t>(ram, frame + 16);
    r[kRegS2].u64[0] = load<uint64_t>(ram, frame + 24);
    r[kRegS3].u64[0] = load<uint64_t>(ram, frame + 32);
    r[kRegS4].u64[0] = load<uint64_t>(ram, frame + 40);
    r[kRegRa].u64[0] = load<uint64_t>(ram, frame + 48);
  }
  r[kRegSp].u64[0] = sext32(frame + kFrameSize);
  ctx->pc = r[kRegRa].u32[0];
  (void)runtime;
  return {1, n, bytes};
}

// A record that shares bytes with what the call touches: rare, kept out of
// the usual call's way.
[[gnu::noinline, gnu::cold]] BitRead readBitsShared(uint8_t* ram, R5900Context* ctx, PS2Runtime* runtime,
                                                     uint32_t record) {
  return readBits(ram, ctx, runtime, FieldsInMemory(ram, ram + record, runtime));
}

// One call from the function's entry.
inline __attribute__((always_inline)) BitRead readCall(uint8_t* ram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t record = ctx->gpr[kRegA0].u32[0];
  const uint32_t frame = ctx->gpr[kRegSp].u32[0] - kFrameSize;
  if (!inPlainRam(record, 64) || !inPlainRam(frame, kFrameSize)) [[unlikely]]
    return {-1, 0, 0};
  // The prologue's stores: s0 whole, s1 to s4 and ra in their 64 bits.
  const GuestQuad* r = ctx->gpr;
  uint8_t* const saved = ram + frame;
  store<GuestQuad>(saved, 0, r[kRegS0]);
  store<uint64_t>(saved, 16, r[kRegS1].u64[0]);
  store<uint64_t>(saved, 24, r[kRegS2].u64[0]);
  store<uint64_t>(saved, 32, r[kRegS3].u64[0]);
  store<uint64_t>(saved, 40, r[kRegS4].u64[0]);
  store<uint64_t>(saved, 48, r[kRegRa].u64[0]);
  // A call reads at most 32 bits: at most 4 bytes from the count on (one
  // every 8 bits), 5 taken for the check.
  constexpr uint32_t kFields = kCountOffset + 4 - kMaskOffset, kMostBytes = 5;
  const uint32_t fields = record + kMaskOffset;
  const uint32_t firstByte = load<uint32_t>(ram, kBitReaderBufferWord) + load<uint32_t>(ram, record + kCountOffset);
  if (!overlaps(fields, kFields, kBitReaderBufferWord, 4) && !overlaps(fields, kFields, firstByte, kMostBytes) &&
      !overlaps(fields, kFields, frame, kFrameSize) && inPlainRam(firstByte, kMostBytes)) [[likely]]
    return readBits(ram, ctx, runtime, FieldsInLocals(ram, ram + record));
  return readBitsShared(ram, ctx, runtime, record);
}

// The native call with its statistics and its cost to the EE clock; a
// hand-over or a call it cannot take goes on in the replaced function.
inline __attribute__((always_inline)) void runNative(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const BitRead read = readCall(rdram, ctx, runtime);
  if (read.outcome < 0) [[unlikely]] {
    g_slotBitReader(rdram, ctx, runtime);
    return;
  }
  const uint32_t cycles = read.bits * 15 + read.bytes * 12 + 24;
  ++g_statistics.calls;
  g_statistics.bits += read.bits;
  g_statistics.cycles += cycles;
  // The translated function would have spent these cycles. They come out of
  // the same inline credit its checkpoints use, and the kernel's clock hears
  // of them with the batch; whether the kernel wants the thread back is asked
  // again at the caller's next checkpoint.
  guestCheckpointCredit -= static_cast<int32_t>(cycles);
  if (guestCheckpointCredit <= 0) [[unlikely]]
    (void)runtime->loopCheckpoint(takeGuestCheckpointCycles());
  if (read.outcome == 0) [[unlikely]] {
    ++g_statistics.handOvers;
    g_slotBitReader(rdram, ctx, runtime);
  }
}

}  // namespace

int nativeBitReader(uint8_t* ram, R5900Context* ctx, PS2Runtime* runtime, uint32_t& bits, uint32_t& bytes) {
  const BitRead read = readCall(ram, ctx, runtime);
  bits = read.bits;
  bytes = read.bytes;
  return read.outcome;
}

void runNativeBitReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { runNative(rdram, ctx, runtime); }

bool bitReadNeedsRefill(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t record = ctx->gpr[kRegA0].u32[0];
  auto read8 = [&](uint32_t address) -> uint32_t {
    return inPlainRam(address, 1) ? rdram[address] : runtime->memory.read8(address);
  };
  auto read32 = [&](uint32_t address) -> uint32_t {
    return inPlainRam(address, 4) ? load<uint32_t>(rdram, address) : runtime->memory.read32(address);
  };
  uint32_t mask = read8(record + kMaskOffset);
  uint32_t count = read32(record + kCountOffset);
  const uint32_t n = ((ctx->gpr[kRegA1].u32[0] - 1) & 31) + 1;
  for (uint32_t i = 0; i < n; ++i) {
    if (mask == 128) {
      if (count == kBitReaderBufferSize) return true;
      ++count;
    }
    mask >>= 1;
    if (mask == 0) mask = 128;
  }
  return false;
}

bool runGuestUntilReturn(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t returnAddress) {
  for (uint32_t calls = 0; calls < kGuestRunLimit && ctx->pc != returnAddress && ctx->pc != 0; ++calls) {
    const GuestFunction function =
        ctx->pc == kBitReader && g_slotBitReader ? g_slotBitReader : runtime->lookupGuestFunction(ctx->pc);
    function(rdram, ctx, runtime);
  }
  return ctx->pc == returnAddress;
}

bool contextsEqual(const R5900Context& a, const R5900Context& b) {
  R5900Context left, right;
  std::memcpy(&left, &a, sizeof left);
  std::memcpy(&right, &b, sizeof right);
  left.eretClearedWord = right.eretClearedWord = 0;
  return std::memcmp(&left, &right, sizeof left) == 0;
}

std::string diffGuestContexts(const R5900Context& a, const R5900Context& b) {
  std::string text;
  char piece[128];
  for (int i = 0; i < 32; ++i) {
    const GuestQuad& x = a.gpr[i];
    const GuestQuad& y = b.gpr[i];
    if (x.u64[0] == y.u64[0] && x.u64[1] == y.u64[1]) continue;
    std::snprintf(piece, sizeof piece, " r%d=%" PRIx64 ":%" PRIx64 "/%" PRIx64 ":%" PRIx64, i, x.u64[1], x.u64[0],
                  y.u64[1], y.u64[0]);
    text += piece;
  }
  const bool registers = !text.empty();
  if (a.pc != b.pc) {
    std::snprintf(piece, sizeof piece, " pc=%x/%x", a.pc, b.pc);
    text += piece;
  }
  if (a.inDelaySlot != b.inDelaySlot || a.branchPc != b.branchPc) {
    std::snprintf(piece, sizeof piece, " ramal=%x/%x", a.branchPc, b.branchPc);
    text += piece;
  }
  if (!registers && text.empty()) text = " (otros campos)";
  return text;
}

namespace {

// One synthetic case: the block's bytes and the record's fields, the bit
// count, the registers. The draws come in the order the check fixes.
struct SyntheticCase {
  std::vector<uint8_t> block = std::vector<uint8_t>(kBitReaderBufferSize);
  R5900Context context;
};

void drawCase(std::mt19937& draw, uint32_t blockAddress, const R5900Context& current, SyntheticCase& out) {
  static constexpr uint32_t kCounts[16] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 63, 64, 65};
  std::vector<uint8_t>& b = out.block;
  for (uint8_t& byte : b) byte = static_cast<uint8_t>(draw());
  const uint32_t d = draw() % 10;
  b[kMaskOffset] = d <= 7 ? static_cast<uint8_t>(128u >> d) : static_cast<uint8_t>(draw());
  const uint32_t e = draw();
  uint32_t count;
  if ((e & 3) == 0) {
    count = 0;
  } else if ((e & 3) == 1) {
    count = 1020 + draw() % 5;
  } else {
    count = draw() & 0x3FF;
  }
  std::memcpy(&b[kCountOffset], &count, 4);
  const uint32_t remaining = draw() & 0x7FF;
  const uint32_t source = blockAddress + 128, state = blockAddress + 192, fileRead = kFileReadFunction;
  std::memcpy(&b[64], &remaining, 4);
  std::memcpy(&b[20], &source, 4);
  std::memcpy(&b[144], &state, 4);
  std::memcpy(&b[204], &fileRead, 4);
  uint32_t n;
  const uint32_t g = draw();
  if (g % 3 == 0) {
    n = kCounts[draw() & 15];
  } else if (g % 3 == 1) {
    n = draw() % 41;
  } else {
    n = draw();
  }
  std::memcpy(&out.context, &current, sizeof out.context);
  for (int i = 1; i < 32; ++i) {
    const uint64_t w0 = draw(), w1 = draw(), w2 = draw(), w3 = draw();
    out.context.gpr[i].u64[0] = w0 << 32 | w1;
    out.context.gpr[i].u64[1] = w2 << 32 | w3;
  }
  out.context.gpr[kRegA0].u64[0] = blockAddress;
  out.context.gpr[kRegA1].u64[0] = n;
  out.context.gpr[kRegSp].u64[0] = blockAddress + kBitReaderBufferSize;
  out.context.gpr[kRegRa].u64[0] = kSyntheticReturn;
  out.context.pc = kBitReader;
}

}  // namespace

SyntheticCheck checkBitReaderSynthetic(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime, uint32_t cases) {
  SyntheticCheck check;
  const uint32_t block = runtime->guestMalloc(kBitReaderBufferSize, 64);
  if (block == 0 || !inPlainRam(block, kBitReaderBufferSize)) {
    std::cout << "[vexra:lector-bits] sinteticos: sin memoria\n";
    if (block != 0) runtime->guestFree(block);
    return check;
  }
  check.ran = true;
  check.cases = cases;
  // The refill writes the stream's buffer: both runs start from the same one.
  const uint32_t buffer = guestRead32(rdram, kBitReaderBufferWord);
  const bool bufferInRam = inPlainRam(buffer, kBitReaderBufferSize);
  std::vector<uint8_t> bufferBefore(kBitReaderBufferSize), bufferNative(kBitReaderBufferSize);
  if (bufferInRam) std::memcpy(bufferBefore.data(), rdram + buffer, kBitReaderBufferSize);

  std::mt19937 draw(369);
  SyntheticCase generated;
  std::vector<uint8_t> nativeBlock(kBitReaderBufferSize);
  R5900Context native, game;
  for (uint32_t i = 0; i < cases; ++i) {
    drawCase(draw, block, *ctx, generated);
    std::memcpy(rdram + block, generated.block.data(), kBitReaderBufferSize);
    const bool refill = bitReadNeedsRefill(rdram, &generated.context, runtime);
    if (refill) ++check.withRefill;

    std::memcpy(&native, &generated.context, sizeof native);
    runNativeBitReader(rdram, &native, runtime);
    const bool nativeReturned = runGuestUntilReturn(rdram, &native, runtime, kSyntheticReturn);
    std::memcpy(nativeBlock.data(), rdram + block, kBitReaderBufferSize);
    if (bufferInRam) {
      std::memcpy(bufferNative.data(), rdram + buffer, kBitReaderBufferSize);
      std::memcpy(rdram + buffer, bufferBefore.data(), kBitReaderBufferSize);
    }

    std::memcpy(rdram + block, generated.block.data(), kBitReaderBufferSize);
    std::memcpy(&game, &generated.context, sizeof game);
    const bool gameReturned = runGuestUntilReturn(rdram, &game, runtime, kSyntheticReturn);
    const bool memoryEqual =
        std::memcmp(nativeBlock.data(), rdram + block, kBitReaderBufferSize) == 0 &&
        (!bufferInRam || std::memcmp(bufferNative.data(), rdram + buffer, kBitReaderBufferSize) == 0);
    if (bufferInRam) std::memcpy(rdram + buffer, bufferBefore.data(), kBitReaderBufferSize);

    if (!nativeReturned || !gameReturned) {
      ++check.notReturned;
    } else if (memoryEqual && contextsEqual(native, game)) {
      ++check.equal;
    } else if (++check.different <= 5) {
      std::cout << "[vexra:lector-bits] sintetico " << i << " distinto: n=" << generated.context.gpr[kRegA1].u32[0]
                << " relleno=" << (refill ? 1 : 0) << (memoryEqual ? "" : " memoria") << diffGuestContexts(native, game)
                << '\n';
    }
  }
  runtime->guestFree(block);
  g_statistics = BitReaderStatistics{};
  std::cout << "[vexra:lector-bits] sinteticos: casos=" << check.cases << " iguales=" << check.equal
            << " distintos=" << check.different << " conRelleno=" << check.withRefill
            << " sinVolver=" << check.notReturned << '\n';
  return check;
}

namespace {

// One real call, both ways: the native reader on a copy of the context and
// of the bytes it touches, then the game's function on the real ones.
void verifyRealCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t record = ctx->gpr[kRegA0].u32[0];
  const uint32_t frame = ctx->gpr[kRegSp].u32[0] - kFrameSize;
  constexpr uint32_t kRecordBytes = 80;
  if (!inPlainRam(record, kRecordBytes) || !inPlainRam(frame, kFrameSize)) {
    g_slotBitReader(rdram, ctx, runtime);
    return;
  }
  const uint32_t n = ctx->gpr[kRegA1].u32[0];
  uint8_t recordBefore[kRecordBytes], frameBefore[kFrameSize], recordNative[kRecordBytes], frameNative[kFrameSize];
  std::memcpy(recordBefore, rdram + record, kRecordBytes);
  std::memcpy(frameBefore, rdram + frame, kFrameSize);
  R5900Context native;
  std::memcpy(&native, ctx, sizeof native);
  uint32_t bits = 0, bytes = 0;
  nativeBitReader(rdram, &native, runtime, bits, bytes);
  std::memcpy(recordNative, rdram + record, kRecordBytes);
  std::memcpy(frameNative, rdram + frame, kFrameSize);
  std::memcpy(rdram + record, recordBefore, kRecordBytes);
  std::memcpy(rdram + frame, frameBefore, kFrameSize);

  const uint32_t ra = returnAddress(ctx);
  g_slotBitReader(rdram, ctx, runtime);
  BitReaderSettings& s = g_settings;
  if (ctx->pc != ra) {
    ++s.interrupted;
  } else if (contextsEqual(native, *ctx) && std::memcmp(recordNative, rdram + record, kRecordBytes) == 0 &&
             std::memcmp(frameNative, rdram + frame, kFrameSize) == 0) {
    ++s.equal;
  } else if (++s.different <= 5) {
    std::cout << "[vexra:lector-bits] real distinta: n=" << n << diffGuestContexts(native, *ctx) << '\n';
  }
  if (--s.roundsLeft == 0)
    std::cout << "[vexra:lector-bits] reales: iguales=" << s.equal << " distintas=" << s.different
              << " interrumpidas=" << s.interrupted << '\n';
}

}  // namespace

namespace {

// Every call but a new one read natively: a resumed call, the verification,
// the native reader switched off.
[[gnu::noinline, gnu::cold]] void hookBitReaderOtherwise(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  BitReaderSettings& s = g_settings;
  if (ctx->pc != kBitReader) {  // a resumed call
    g_slotBitReader(rdram, ctx, runtime);
    return;
  }
  if (s.roundsLeft > 0) {
    if (!s.syntheticDone) {
      s.syntheticDone = true;
      checkBitReaderSynthetic(rdram, ctx, runtime);
    }
    if (!bitReadNeedsRefill(rdram, ctx, runtime)) {
      verifyRealCall(rdram, ctx, runtime);
      return;
    }
    g_slotBitReader(rdram, ctx, runtime);
    return;
  }
  g_slotBitReader(rdram, ctx, runtime);
}

}  // namespace

void hookBitReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const BitReaderSettings& s = g_settings;
  if (ctx->pc == kBitReader && s.native && s.roundsLeft <= 0) [[likely]]
    runNative(rdram, ctx, runtime);
  else
    hookBitReaderOtherwise(rdram, ctx, runtime);
}

void installBitReaderHook(PS2Runtime* runtime) {
  const char* nativeText = std::getenv("VEXRA_LECTOR_BITS_NATIVO");
  const char* verifyText = std::getenv("VEXRA_LECTOR_BITS_VERIFICAR");
  BitReaderSettings& s = g_settings;
  s = BitReaderSettings{};
  s.native = !nativeText || std::atoi(nativeText) != 0;
  s.roundsLeft = verifyText ? std::max(1, std::atoi(verifyText)) : 0;
  std::cout << "[vexra:lector-bits] nativo = " << (s.native ? 1 : 0) << (s.roundsLeft > 0 ? " (verificando)" : "")
            << '\n';
  if (s.native || s.roundsLeft > 0)
    hookGuestFunction(runtime, kBitReader, hookBitReader, g_slotBitReader, "hookBitReader");
}

void resetBitReader() {
  g_settings = BitReaderSettings{};
  g_statistics = BitReaderStatistics{};
  g_slotBitReader = nullptr;
}

}  // namespace velk::game
