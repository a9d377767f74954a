// The GIF and VIF1 packet libraries: sceGifPk* builds DMA chains whose
// payload goes to the GIF, sceVif1Pk* chains of VIF1 code with DIRECT blocks
// that carry GIF data. The handlers only write words into guest memory and
// keep the packet record's pointers; the game sends the chain itself.
//
// The record lives in guest memory (every pointer a 32-bit guest address):
//
// | offset | GIF record (16 bytes) | VIF1 record (24 bytes)                  |
// |--------|-----------------------|-----------------------------------------|
// | 0      | current               | current                                 |
// | 4      | base                  | base                                    |
// | 8      | open DMA tag (0 none) | open DMA tag                            |
// | 12     | open GIF tag          | open DIRECT code                        |
// | 16     |                       | (never touched)                         |
// | 20     |                       | open GIF tag                            |
//
// The QWC of the open chain tag is rewritten after every append, so the chain
// in guest memory is always consistent and closing a tag only pads to a
// quadword. A handler stops at the first failed read of the record or of an
// open tag (what it wrote before stays); failed writes are not reported, as
// the library does not check its stores either.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/ps2_runtime.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace ps2_stubs {
namespace {

constexpr uint32_t kFieldCurrent = 0;
constexpr uint32_t kFieldBase = 4;
constexpr uint32_t kFieldOpenDmaTag = 8;
constexpr uint32_t kFieldOpenVifCode = 12;
constexpr uint32_t kGifRecordOpenGifTag = 12;
constexpr uint32_t kVif1RecordOpenGifTag = 20;

constexpr uint32_t kDmaCnt = 0x1000'0000;
constexpr uint32_t kDmaRef = 0x3000'0000;
constexpr uint32_t kDmaCall = 0x5000'0000;
constexpr uint32_t kDmaEnd = 0x7000'0000;
// REF and CALL addresses keep the scratchpad bit (31) and lose the segment bits.
constexpr uint32_t kDmaAddressMask = 0x9FFF'FFFF;

constexpr uint32_t kVifDirect = 0x5000'0000;
constexpr uint32_t kVifInterrupt = 0x8000'0000;

constexpr uint32_t kGifFlgRegList = 1;
constexpr uint32_t kGifFlgImage = 2;
constexpr uint32_t kMaxImageChunk = 0x7FFF;  // NLOOP of one IMAGE tag

// One call's view of a packet record and the guest memory around it.
class Packet {
 public:
  Packet(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t openGifTagField)
      : m_rdram(rdram), m_runtime(runtime), m_record(argWord(ctx, 0)), m_openGifTagField(openGifTagField) {}

  bool read(uint32_t address, uint32_t& value) const { return readGuestWord(m_rdram, m_runtime, address, value); }
  bool read64(uint32_t address, uint64_t& value) const {
    uint32_t low, high;
    if (!read(address, low) || !read(address + 4, high)) return false;
    value = low | static_cast<uint64_t>(high) << 32;
    return true;
  }
  void write(uint32_t address, const void* bytes, size_t count) {
    writeGuestBytes(m_rdram, m_runtime, address, static_cast<const uint8_t*>(bytes), count);
  }
  void writeWord(uint32_t address, uint32_t value) { write(address, &value, 4); }
  void write64(uint32_t address, uint64_t value) { write(address, &value, 8); }
  void writeWords(uint32_t address, std::initializer_list<uint32_t> words) {
    uint32_t buffer[4] = {};
    std::copy(words.begin(), words.end(), buffer);
    write(address, buffer, 4 * words.size());
  }
  bool field(uint32_t offset, uint32_t& value) const { return read(m_record + offset, value); }
  void setField(uint32_t offset, uint32_t value) { writeWord(m_record + offset, value); }

  // current := value, then the open chain tag's QWC counts the whole
  // quadwords behind it. False when a read failed.
  bool setCurrent(uint32_t value) {
    setField(kFieldCurrent, value);
    uint32_t current, tag, word0;
    if (!field(kFieldCurrent, current) || !field(kFieldOpenDmaTag, tag)) return false;
    if (tag == 0 || current <= tag) return true;
    if (!read(tag, word0)) return false;
    const uint32_t behind = current - tag;
    const uint32_t qwc = behind < 16 ? 0 : (behind >> 4) - 1;
    writeWord(tag, (word0 & 0xFFFF'0000u) | (qwc & 0xFFFF));
    return true;
  }

  // Pads current to a quadword with zero words, finalises the open tag's
  // QWC and closes it: the aligned current, or nothing when a read failed.
  std::optional<uint32_t> closeDmaTag() {
    uint32_t current;
    if (!field(kFieldCurrent, current)) return std::nullopt;
    while (current & 0xC) {
      writeWord(current, 0);
      current += 4;
    }
    if (!setCurrent(current)) return std::nullopt;
    setField(kFieldOpenDmaTag, 0);
    return current;
  }

  // Closes the open tag, then writes a 16-byte chain tag there and leaves it
  // open: from now on every append refreshes its QWC.
  bool openDmaTag(std::initializer_list<uint32_t> words) {
    const std::optional<uint32_t> tag = closeDmaTag();
    if (!tag) return false;
    setField(kFieldOpenDmaTag, *tag);
    writeWords(*tag, words);
    return setCurrent(*tag + 16);
  }

  bool advance(uint32_t bytes) {
    uint32_t current;
    return field(kFieldCurrent, current) && setCurrent(current + bytes);
  }

  // n words are kept free at current: the old current (0 when unreadable).
  uint32_t reserve(uint32_t words) {
    uint32_t current;
    if (!field(kFieldCurrent, current)) return 0;
    setCurrent(current + 4 * words);
    return current;
  }

  // current := base with no tag open: base, or nothing (and nothing
  // written) when the record cannot be read.
  std::optional<uint32_t> reset() {
    uint32_t base;
    if (!field(kFieldBase, base)) return std::nullopt;
    writeWords(m_record, {base, base, 0, 0});
    return base;
  }

  void openGifTag(const GuestQuad& tag) {
    uint32_t current;
    if (!field(kFieldCurrent, current)) return;
    write(current, tag.u64, 16);
    if (!setCurrent(current + 16)) return;
    setField(m_openGifTagField, current);
  }

  // NLOOP of the open GIF tag from the 64-bit words behind it: REGLIST counts
  // words, the other formats quadwords; PACKED and REGLIST divide by NREG
  // (0 means 16), rounding up. NLOOP is added, so a tag opened with NLOOP 0
  // keeps its EOP and other bits.
  void closeGifTag() {
    uint32_t tag, current;
    uint64_t low;
    if (!field(m_openGifTagField, tag) || tag == 0) return;
    if (!field(kFieldCurrent, current) || !read64(tag, low)) return;
    const uint32_t flg = static_cast<uint32_t>(low >> 58) & 3;
    const uint32_t nreg = static_cast<uint32_t>(low >> 60) == 0 ? 16 : static_cast<uint32_t>(low >> 60);
    const uint32_t words = ((current - tag) >> 3) - 2;
    uint32_t nloop = flg == kGifFlgRegList ? words : words >> 1;
    if (flg != kGifFlgImage) nloop = (nloop + nreg - 1) / nreg;
    setField(m_openGifTagField, 0);
    write64(tag, low + nloop);
    // Word steps, as closeDmaTag pads: an unaligned current cannot loop.
    while (current & 0xC) {
      writeWord(current, 0);
      current += 4;
    }
    setCurrent(current);
  }

  uint32_t record() const { return m_record; }

 private:
  uint8_t* m_rdram;
  PS2Runtime* m_runtime;
  uint32_t m_record;
  uint32_t m_openGifTagField;
};

Packet gifPacket(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  return Packet(rdram, ctx, runtime, kGifRecordOpenGifTag);
}
Packet vif1Packet(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  return Packet(rdram, ctx, runtime, kVif1RecordOpenGifTag);
}

uint64_t arg64(const R5900Context* ctx, int slot) { return ctx->gpr[kRegA0 + slot].u64[0]; }

// An A+D pair at current: the data, then the register zero-extended.
void addGsAD(Packet& packet, uint32_t reg, uint64_t data) {
  uint32_t current;
  if (!packet.field(kFieldCurrent, current)) return;
  const uint64_t pair[2] = {data, reg};
  packet.write(current, pair, 16);
  packet.setCurrent(current + 16);
}

// Zero words (VIF NOP) from current up to 4 x position bytes into the next
// block of 2^(bit + 2) bytes that does not lie behind current.
void vif1Align(Packet& packet, uint32_t bit, uint32_t position) {
  uint32_t current;
  if (!packet.field(kFieldCurrent, current)) return;
  const uint64_t mask = 0xFFFF'FFFFu >> ((0u - (bit + 2)) & 31);
  uint64_t target = (current & ~mask) + 4ull * position;
  if (current > target) target += mask + 1;
  if (target > 0x1'0000'0000ull) return;  // the padding would leave the address space
  static constexpr std::array<uint8_t, 4096> kZeros{};
  for (uint64_t at = current; at < target;) {
    const uint64_t piece = std::min<uint64_t>(target - at, kZeros.size());
    packet.write(static_cast<uint32_t>(at), kZeros.data(), piece);
    at += piece;
  }
  packet.setCurrent(static_cast<uint32_t>(target));
}

}  // namespace

// --- GIF packets -------------------------------------------------------------

void sceGifPkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = gifPacket(rdram, ctx, runtime);
  const uint32_t buffer = argWord(ctx, 1);
  packet.writeWords(packet.record(), {buffer, buffer, 0, 0});
}

void sceGifPkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setReturnU32(ctx, gifPacket(rdram, ctx, runtime).reset().value_or(0));
}

void sceGifPkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  gifPacket(rdram, ctx, runtime).openDmaTag({argWord(ctx, 3) | kDmaCnt, 0, argWord(ctx, 1), argWord(ctx, 2)});
}

// Unlike Cnt, End puts opt1 into the ADDR word and opt2 into the third word.
void sceGifPkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  gifPacket(rdram, ctx, runtime).openDmaTag({argWord(ctx, 3) | kDmaEnd, argWord(ctx, 1), argWord(ctx, 2), 0});
}

// A REF tag is never left open: the data behind it belongs to no tag until
// the next Cnt or End.
void sceGifPkRef(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = gifPacket(rdram, ctx, runtime);
  const std::optional<uint32_t> tag = packet.closeDmaTag();
  if (!tag) return;
  packet.writeWords(*tag, {argWord(ctx, 5) | argWord(ctx, 2) | kDmaRef, argWord(ctx, 1) & kDmaAddressMask,
                           argWord(ctx, 3), argWord(ctx, 4)});
  packet.setCurrent(*tag + 16);
}

void sceGifPkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  gifPacket(rdram, ctx, runtime).openGifTag(ctx->gpr[kRegA1]);
}

void sceGifPkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  gifPacket(rdram, ctx, runtime).closeGifTag();
}

void sceGifPkAddGsData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = gifPacket(rdram, ctx, runtime);
  uint32_t current;
  if (!packet.field(kFieldCurrent, current)) return;
  packet.write64(current, arg64(ctx, 1));
  packet.setCurrent(current + 8);
}

void sceGifPkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = gifPacket(rdram, ctx, runtime);
  addGsAD(packet, argWord(ctx, 1), arg64(ctx, 2));
}

void sceGifPkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setReturnU32(ctx, gifPacket(rdram, ctx, runtime).reserve(argWord(ctx, 1)));
}

void sceGifPkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setReturnU32(ctx, gifPacket(rdram, ctx, runtime).closeDmaTag().value_or(0));
}

// A host-to-local image load as a chain: a CNT tag with the four transfer
// registers, then per chunk of at most 0x7FFF quadwords a CNT tag holding the
// IMAGE GIF tag and a REF tag pointing at the pixels where they are (EOP on
// the last chunk only). a1 destination base pointer, a2 pixel storage mode,
// a3 buffer width, t0 image address, t1 size in quadwords, t2 x, t3 y; width
// and height are the words at sp+0 and sp+8.
void sceGifPkRefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = gifPacket(rdram, ctx, runtime);
  const uint32_t sp = ctx->gpr[kRegSp].u32[0];
  uint32_t width, height;
  if (!packet.read(sp, width) || !packet.read(sp + 8, height)) return;
  const uint64_t base = argWord(ctx, 1), psm = argWord(ctx, 2), bufferWidth = argWord(ctx, 3);
  uint32_t image = argWord(ctx, 4);
  uint32_t remaining = argWord(ctx, 5);
  const uint64_t x = argWord(ctx, 6), y = argWord(ctx, 7);

  if (!packet.openDmaTag({kDmaCnt, 0, 0, 0})) return;
  uint32_t current;
  if (!packet.field(kFieldCurrent, current)) return;
  // clang-format off
  const uint64_t header[10] = {
      0x1000'0000'0000'0000ull, 0xE,  // NREG 1, PACKED, A+D; NLOOP set on close
      (base & 0xFFFF) << 32 | (bufferWidth & 0xFF) << 48 | (psm & 0xFF) << 56, 0x50,  // BITBLTBUF
      ((y << 16) | x) << 32, 0x51,                                                      // TRXPOS
      static_cast<uint64_t>(width) | static_cast<uint64_t>(height) << 32, 0x52,        // TRXREG
      0, 0x53,                                                                          // TRXDIR
  };
  // clang-format on
  packet.write(current, header, sizeof header);
  if (!packet.setCurrent(current + 16)) return;
  packet.setField(kGifRecordOpenGifTag, current);
  if (!packet.advance(64)) return;
  packet.closeGifTag();

  while (remaining > 0) {
    const uint32_t n = std::min(remaining, kMaxImageChunk);
    const bool last = n == remaining;
    if (!packet.openDmaTag({kDmaCnt, 0, 0, 0})) return;
    uint32_t imageTag;
    if (!packet.field(kFieldCurrent, imageTag) || !packet.setCurrent(imageTag + 16)) return;
    const uint64_t tag[2] = {n | 0x0800'0000'0000'0000ull | (last ? 0x8000u : 0u), 0};
    packet.write(imageTag, tag, 16);
    const std::optional<uint32_t> ref = packet.closeDmaTag();
    if (!ref) return;
    packet.writeWords(*ref, {n | kDmaRef, image & kDmaAddressMask, 0, 0});
    if (!packet.setCurrent(*ref + 16)) return;
    image += 16 * n;
    remaining -= n;
  }
}

// --- VIF1 packets ------------------------------------------------------------

void sceVif1PkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = vif1Packet(rdram, ctx, runtime);
  const uint32_t buffer = argWord(ctx, 1);
  packet.writeWords(packet.record(), {buffer, buffer, 0, 0});
  packet.setField(kVif1RecordOpenGifTag, 0);
}

void sceVif1PkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = vif1Packet(rdram, ctx, runtime);
  const std::optional<uint32_t> base = packet.reset();
  if (base) packet.setField(kVif1RecordOpenGifTag, 0);
  setReturnU32(ctx, base.value_or(0));
}

namespace {

// A VIF1 chain tag writes only its first 8 bytes: the caller's VIF codes fill
// the other two words of the tag's quadword.
void openVif1Tag(Packet& packet, uint32_t word0, uint32_t word1) {
  const std::optional<uint32_t> tag = packet.closeDmaTag();
  if (!tag) return;
  packet.setField(kFieldOpenDmaTag, *tag);
  packet.writeWords(*tag, {word0, word1});
  packet.setField(kFieldOpenVifCode, 0);
  packet.setCurrent(*tag + 8);
}

}  // namespace

void sceVif1PkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = vif1Packet(rdram, ctx, runtime);
  openVif1Tag(packet, argWord(ctx, 1) | kDmaCnt, 0);
}

void sceVif1PkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = vif1Packet(rdram, ctx, runtime);
  openVif1Tag(packet, argWord(ctx, 1) | kDmaEnd, 0);
}

void sceVif1PkCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = vif1Packet(rdram, ctx, runtime);
  openVif1Tag(packet, argWord(ctx, 2) | kDmaCall, argWord(ctx, 1) & kDmaAddressMask);
}

// The DIRECT code sits 12 bytes into a quadword, so its GIF data starts on
// the next quadword.
void sceVif1PkOpenDirectCode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = vif1Packet(rdram, ctx, runtime);
  vif1Align(packet, 2, 3);
  uint32_t current;
  if (!packet.field(kFieldCurrent, current)) return;
  packet.writeWord(current, argWord(ctx, 1) ? kVifDirect | kVifInterrupt : kVifDirect);
  if (!packet.setCurrent(current + 4)) return;
  packet.setField(kFieldOpenVifCode, current);
}

// IMMEDIATE counts the quadwords behind the code; it is added to the whole
// code word, as the library does.
void sceVif1PkCloseDirectCode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = vif1Packet(rdram, ctx, runtime);
  uint32_t current, code, word;
  if (!packet.field(kFieldCurrent, current) || !packet.field(kFieldOpenVifCode, code) || code == 0) return;
  if (!packet.read(code, word)) return;
  packet.setField(kFieldOpenVifCode, 0);
  packet.writeWord(code, word + ((current - code - 4) >> 4));
}

void sceVif1PkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  vif1Packet(rdram, ctx, runtime).openGifTag(ctx->gpr[kRegA1]);
}

void sceVif1PkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  vif1Packet(rdram, ctx, runtime).closeGifTag();
}

void sceVif1PkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = vif1Packet(rdram, ctx, runtime);
  addGsAD(packet, argWord(ctx, 1), arg64(ctx, 2));
}

void sceVif1PkAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Packet packet = vif1Packet(rdram, ctx, runtime);
  vif1Align(packet, argWord(ctx, 1), argWord(ctx, 2));
}

void sceVif1PkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setReturnU32(ctx, vif1Packet(rdram, ctx, runtime).reserve(argWord(ctx, 1)));
}

void sceVif1PkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setReturnU32(ctx, vif1Packet(rdram, ctx, runtime).closeDmaTag().value_or(0));
}

}  // namespace ps2_stubs
