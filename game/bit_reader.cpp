// The game's bit reader on the host, its hand-over to the translated
// function at the refill, and the check of one against the other. See
// bit_reader.h.
//
// The native reader follows the game's function instruction by instruction
// (loads, stores and register writes in the same order, 32-bit results
// sign-extended into the low 64 bits, the upper 64 bits kept except where
// the function moves a whole 128-bit register). The branch bookkeeping of the
// context (delay-slot flag, branch pc) is left as found: translated code
// writes it only around a runtime call made from a delay slot, and the
// function makes none while its record and frame are plain RAM, which is
// the only case the native reader takes.

#include "game/bit_reader.h"

#include "game/game_layer.h"

#include "core/guest_branch.h"
#include "core/ps2_runtime.h"

#include <algorithm>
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
// buffer word or the bytes to be read sees its own stores).
struct FieldsInMemory {
  uint8_t* ram;
  uint8_t* rec;
  uint8_t mask() const { return rec[kMaskOffset]; }
  void setMask(uint8_t value) { rec[kMaskOffset] = value; }
  uint32_t current() const { return load<uint32_t>(rec, kByteOffset); }
  void setCurrent(uint32_t value) { store<uint32_t>(rec, kByteOffset, value); }
  uint32_t count() const { return load<uint32_t>(rec, kCountOffset); }
  void setCount(uint32_t value) { store<uint32_t>(rec, kCountOffset, value); }
  uint32_t bufferBase() const { return load<uint32_t>(ram, kBitReaderBufferWord); }
  void flush() {}
};
// The same fields in host registers, written back once: for a record that
// shares no byte with the buffer word or the bytes the call can read.
struct FieldsInLocals {
  uint8_t* rec;
  uint8_t m;
  uint32_t cur, cnt, base;
  FieldsInLocals(uint8_t* ram, uint8_t* record)
      : rec(record),
        m(record[kMaskOffset]),
        cur(load<uint32_t>(record, kByteOffset)),
        cnt(load<uint32_t>(record, kCountOffset)),
        base(load<uint32_t>(ram, kBitReaderBufferWord)) {}
  uint8_t mask() const { return m; }
  void setMask(uint8_t value) { m = value; }
  uint32_t current() const { return cur; }
  void setCurrent(uint32_t value) { cur = value; }
  uint32_t count() const { return cnt; }
  void setCount(uint32_t value) { cnt = value; }
  uint32_t bufferBase() const { return base; }
  void flush() {
    rec[kMaskOffset] = m;
    store<uint32_t>(rec, kByteOffset, cur);
    store<uint32_t>(rec, kCountOffset, cnt);
  }
};

bool overlaps(uint32_t a, uint32_t aSize, uint32_t b, uint32_t bSize) { return a < b + bSize && b < a + aSize; }

// The function from its entry; `f` holds the record's fields.
template <class Fields>
int readBits(uint8_t* ram, R5900Context* ctx, PS2Runtime* runtime, uint32_t record, uint32_t frame, Fields f,
             uint32_t& bitsOut, uint32_t& bytesOut) {
  GuestQuad* r = ctx->gpr;
  uint32_t bits = 0, bytes = 0;
  // The prologue: the frame, the bit mask of the first bit, s4 = 0.
  GuestQuad a1 = r[kRegA1];
  a1.u64[0] = sext32(a1.u32[0] - 1);
  store<uint64_t>(ram, frame + 16, r[kRegS1].u64[0]);
  uint64_t v0 = 1;
  store<uint64_t>(ram, frame + 32, r[kRegS3].u64[0]);
  const uint64_t s1 = sext32(record);
  store<uint64_t>(ram, frame + 40, r[kRegS4].u64[0]);
  uint64_t s3 = sext32(1u << (a1.u32[0] & 31));
  store<GuestQuad>(ram, frame, r[kRegS0]);
  GuestQuad s4 = r[kRegS4];
  s4.u64[0] = 0;
  store<uint64_t>(ram, frame + 24, r[kRegS2].u64[0]);
  store<uint64_t>(ram, frame + 48, r[kRegRa].u64[0]);

  uint64_t v1 = r[kRegV1].u64[0], a0 = r[kRegA0].u64[0], s2 = r[kRegS2].u64[0];
  while (s3 != 0) {
    v1 = f.mask();
    v0 = 128;
    if (v1 == 128) {
      s2 = sext32(f.count());
      v0 = 0x4B'0000;
      if (s2 == kBitReaderBufferSize) {
        // The refill: the translated function goes on from here.
        f.flush();
        r[kRegV0].u64[0] = v0;
        r[kRegV1].u64[0] = v1;
        r[kRegA0].u64[0] = a0;
        r[kRegA1] = a1;
        r[kRegS1].u64[0] = s1;
        r[kRegS2].u64[0] = s2;
        r[kRegS3].u64[0] = s3;
        r[kRegS4] = s4;
        r[kRegSp].u64[0] = sext32(frame);
        ctx->pc = kBitReaderRefill;
        bitsOut = bits;
        bytesOut = bytes;
        return 0;
      }
      const uint32_t count = static_cast<uint32_t>(s2);
      const uint32_t address = f.bufferBase() + count;
      v0 = address < kRdramSize ? ram[address] : runtime->memory.read8(address);
      v1 = sext32(count + 1);
      f.setCount(count + 1);
      f.setCurrent(static_cast<uint32_t>(v0));
      a0 = f.mask();
      ++bytes;
    } else {
      a0 = v1;  // the mask byte, read again: nothing stored in between
    }
    a1.u64[0] = s3 | s4.u64[0];
    v0 = sext32(f.current());
    s3 = sext32(static_cast<uint32_t>(s3) >> 1);
    v1 = sext32(static_cast<uint32_t>(a0) >> 1);
    v0 &= a0;
    f.setMask(static_cast<uint8_t>(v1));
    // s4 = a1 (all 128 bits) when the bit is set; without a branch, as the
    // stream's bits are random to a branch predictor.
    const uint64_t keep = static_cast<uint64_t>(v0 != 0) - 1;  // all ones: keep s4
    s4.u64[0] = (s4.u64[0] & keep) | (a1.u64[0] & ~keep);
    s4.u64[1] = (s4.u64[1] & keep) | (a1.u64[1] & ~keep);
    if (v1 == 0) {
      v0 = 128;
      f.setMask(128);
    }
    ++bits;
  }
  f.flush();

  // The epilogue: the result, the saved registers back, return.
  r[kRegV0].u64[0] = s4.u64[0];
  r[kRegV1].u64[0] = v1;
  r[kRegA0].u64[0] = a0;
  r[kRegA1] = a1;
  r[kRegS0] = load<GuestQuad>(ram, frame);
  r[kRegS1].u64[0] = load<uint64_t>(ram, frame + 16);
  r[kRegS2].u64[0] = load<uint64_t>(ram, frame + 24);
  r[kRegS3].u64[0] = load<uint64_t>(ram, frame + 32);
  r[kRegS4].u64[0] = load<uint64_t>(ram, frame + 40);
  r[kRegS4].u64[1] = s4.u64[1];
  r[kRegRa].u64[0] = load<uint64_t>(ram, frame + 48);
  r[kRegSp].u64[0] = sext32(frame + kFrameSize);
  ctx->pc = r[kRegRa].u32[0];
  bitsOut = bits;
  bytesOut = bytes;
  return 1;
}

}  // namespace

int nativeBitReader(uint8_t* ram, R5900Context* ctx, PS2Runtime* runtime, uint32_t& bits, uint32_t& bytes) {
  bits = bytes = 0;
  const uint32_t record = ctx->gpr[kRegA0].u32[0];
  const uint32_t frame = ctx->gpr[kRegSp].u32[0] - kFrameSize;
  if (!inPlainRam(record, 64) || !inPlainRam(frame, kFrameSize)) return -1;
  // A call reads at most 32 bits: at most 5 bytes from the count on.
  constexpr uint32_t kFields = kCountOffset + 4 - kMaskOffset;
  const uint32_t fields = record + kMaskOffset;
  const uint32_t firstByte = guestRead32(ram, kBitReaderBufferWord) + load<uint32_t>(ram, record + kCountOffset);
  if (!overlaps(fields, kFields, kBitReaderBufferWord, 4) && !overlaps(fields, kFields, firstByte, 5) &&
      !overlaps(fields, kFields, frame, kFrameSize))
    return readBits(ram, ctx, runtime, record, frame, FieldsInLocals(ram, ram + record), bits, bytes);
  return readBits(ram, ctx, runtime, record, frame, FieldsInMemory{ram, ram + record}, bits, bytes);
}

void runNativeBitReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  uint32_t bits = 0, bytes = 0;
  const int outcome = nativeBitReader(rdram, ctx, runtime, bits, bytes);
  if (outcome < 0) {
    g_slotBitReader(rdram, ctx, runtime);
    return;
  }
  const uint32_t cycles = bits * 15 + bytes * 12 + 24;
  ++g_statistics.calls;
  g_statistics.bits += bits;
  g_statistics.cycles += cycles;
  // The translated function would have spent these cycles. They come out of
  // the same inline credit its checkpoints use, and the kernel's clock hears
  // of them with the batch; whether the kernel wants the thread back is asked
  // again at the caller's next checkpoint.
  guestCheckpointCredit -= static_cast<int32_t>(cycles);
  if (guestCheckpointCredit <= 0) (void)runtime->loopCheckpoint(takeGuestCheckpointCycles());
  if (outcome == 0) {
    ++g_statistics.handOvers;
    g_slotBitReader(rdram, ctx, runtime);
  }
}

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

void hookBitReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (ctx->pc != kBitReader) {  // a resumed call
    g_slotBitReader(rdram, ctx, runtime);
    return;
  }
  BitReaderSettings& s = g_settings;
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
  if (s.native) {
    runNativeBitReader(rdram, ctx, runtime);
    return;
  }
  g_slotBitReader(rdram, ctx, runtime);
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
