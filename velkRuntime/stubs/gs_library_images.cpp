// The GS library's image transfers between guest memory and GS local memory,
// by GIF kick, and the 12-byte image record they work from: x, y, width and
// height as 16-bit values, then base pointer (bits 0-15) | buffer width
// (bits 16-23) | pixel storage mode (bits 24-31). The record's base counts
// in units eight times those of BITBLTBUF.

#include "gs_library.h"

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/ps2_runtime.h"
#include "gs/gs.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ps2_stubs {
namespace {

using namespace gs_library;

constexpr uint32_t kImageRecordBytes = 12;
// One IMAGE GIF tag moves at most this many quadwords (NLOOP is 15 bits).
constexpr uint32_t kImageChunkQuadwords = 0x7FFF;

struct ImageRecord {
  uint32_t x = 0, y = 0, width = 0, height = 0, base = 0, bufferWidth = 0, psm = 0;
};

bool readImageRecord(uint8_t* rdram, uint32_t address, ImageRecord& out) {
  const GuestSpan span = stubGuestSpan(rdram, address, kImageRecordBytes);
  if (!span) return false;
  uint16_t fields[4];
  uint32_t word;
  std::memcpy(fields, span.data, 8);
  std::memcpy(&word, span.data + 8, 4);
  out = {fields[0], fields[1], fields[2], fields[3], word & 0xFFFF, (word >> 16) & 0xFF, word >> 24};
  return true;
}

// The transfer's geometry: bytes per row and in all, its buffer width.
struct Transfer {
  ImageRecord image;
  uint32_t bufferWidth = 0;
  uint32_t bytes = 0;
};

bool prepareTransfer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, Transfer& out) {
  if (!syncCore(runtime) || !rdram) return false;
  if (!readImageRecord(rdram, argWord(ctx, 0), out.image)) return false;
  const ImageRecord& image = out.image;
  const int32_t rowBytes = bytesPerRow(image.psm, static_cast<int32_t>(image.width));
  if (rowBytes <= 0) return false;
  out.bufferWidth = image.bufferWidth ? image.bufferWidth : std::max<uint32_t>(1, (image.width + 63) >> 6);
  out.bytes = image.height * static_cast<uint32_t>(rowBytes);
  return true;
}

uint64_t trxreg(const ImageRecord& image) { return image.width | static_cast<uint64_t>(image.height) << 32; }

// gsImageArgs: x, y, width, height from t0-t3 when t2 or t3 is set, else from
// the stack words at sp+16 to sp+28 when the last two are not both 0; base a1,
// buffer width a2, psm a3. With all four 0 the arguments are read one slot
// early: x a1, y a2, width a3, height the word at sp+16 (t0 when 0), base the
// word at sp+20 (t1 when 0), no buffer width or psm.
void setDefImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t sp = ctx->gpr[kRegSp].u32[0];
  uint32_t stack[4] = {};
  for (uint32_t i = 0; i < 4; ++i) readGuestWord(rdram, runtime, sp + 16 + 4 * i, stack[i]);
  ImageRecord r;
  if (argWord(ctx, 6) || argWord(ctx, 7)) {
    r = {argWord(ctx, 4), argWord(ctx, 5), argWord(ctx, 6), argWord(ctx, 7),
         argWord(ctx, 1), argWord(ctx, 2), argWord(ctx, 3)};
  } else if (stack[2] || stack[3]) {
    r = {stack[0], stack[1], stack[2], stack[3], argWord(ctx, 1), argWord(ctx, 2), argWord(ctx, 3)};
  } else {
    r = {argWord(ctx, 1),
         argWord(ctx, 2),
         argWord(ctx, 3),
         stack[0] ? stack[0] : argWord(ctx, 4),
         stack[1] ? stack[1] : argWord(ctx, 5),
         0,
         0};
  }
  uint8_t bytes[kImageRecordBytes];
  const uint16_t fields[4] = {static_cast<uint16_t>(r.x), static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.width),
                              static_cast<uint16_t>(r.height)};
  const uint32_t word = (r.base & 0xFFFF) | (r.bufferWidth & 0xFF) << 16 | (r.psm & 0xFF) << 24;
  std::memcpy(bytes, fields, 8);
  std::memcpy(bytes + 8, &word, 4);
  if (const GuestSpan span = stubGuestSpan(rdram, argWord(ctx, 0), kImageRecordBytes))
    std::memcpy(span.data, bytes, sizeof bytes);
  setReturn(ctx, 0);
}

}  // namespace

void sceGsSetDefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setDefImage(rdram, ctx, runtime); }
void sceGsSetDefStoreImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setDefImage(rdram, ctx, runtime); }

namespace gs_library {

bool uploadImage(uint8_t* rdram, PS2Runtime& runtime, uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg,
                 const uint8_t* pixels, uint32_t bytes) {
  const uint32_t quadwords = (bytes + 15) >> 4;
  std::vector<uint64_t> packet;
  uint32_t sent = 0;  // quadwords of pixels
  do {
    const uint32_t chunk = std::min(quadwords - sent, kImageChunkQuadwords);
    const uint32_t headerWords = sent == 0 ? 10 : 0;
    packet.assign(headerWords + 2 + 2 * static_cast<size_t>(chunk), 0);
    if (sent == 0) {
      const uint64_t header[10] = {0x1000'0000'0000'8004ull, 0xE, bitbltbuf, 0x50, trxpos, 0x51, trxreg, 0x52, 0, 0x53};
      std::memcpy(packet.data(), header, sizeof header);
    }
    packet[headerWords] = chunk | 0x0800'0000'0000'8000ull;  // IMAGE, EOP
    const uint32_t offset = sent * 16;
    std::memcpy(packet.data() + headerWords + 2, pixels + offset, std::min(chunk * 16, bytes - offset));
    if (!gifKick(rdram, runtime, reinterpret_cast<const uint8_t*>(packet.data()),
                 static_cast<uint32_t>(packet.size() * 8)))
      return false;
    sent += chunk;
  } while (sent < quadwords);
  return true;
}

}  // namespace gs_library

// Host to local: the transfer registers and the pixels by GIF kick.
void sceGsExecLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Transfer t;
  if (!prepareTransfer(rdram, ctx, runtime, t)) return setReturn(ctx, -1);
  const ImageRecord& image = t.image;
  const GuestSpan source = stubGuestSpan(rdram, argWord(ctx, 1), t.bytes);
  if (!source) return setReturn(ctx, -1);
  const uint64_t bitbltbuf = 1ull << 16 | static_cast<uint64_t>(image.psm & 0x3F) << 24 |
                             static_cast<uint64_t>((image.base & 0x7FF) * 8) << 32 |
                             static_cast<uint64_t>(t.bufferWidth & 0x3F) << 48 |
                             static_cast<uint64_t>(image.psm & 0x3F) << 56;
  const uint64_t trxpos = static_cast<uint64_t>(image.x & 0x7FF) << 32 | static_cast<uint64_t>(image.y & 0x7FF) << 48;
  const bool sent = uploadImage(rdram, *runtime, bitbltbuf, trxpos, trxreg(image), source.data, t.bytes);
  setReturn(ctx, sent ? 0 : -1);
}

// Local to host: the transfer registers by GIF kick, then the pixels read out
// of the GS into guest memory.
void sceGsExecStoreImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  Transfer t;
  if (!prepareTransfer(rdram, ctx, runtime, t)) return setReturn(ctx, -1);
  const ImageRecord& image = t.image;
  const GuestSpan destination = stubGuestSpan(rdram, argWord(ctx, 1), t.bytes);
  if (!destination) return setReturn(ctx, -1);
  const uint64_t bitbltbuf = static_cast<uint64_t>((image.base & 0x7FF) * 8) |
                             static_cast<uint64_t>(t.bufferWidth & 0x3F) << 16 |
                             static_cast<uint64_t>(image.psm & 0x3F) << 24 | 1ull << 48;
  const uint64_t trxpos = (image.x & 0x7FF) | static_cast<uint64_t>(image.y & 0x7FF) << 16;
  // GIF tag (NLOOP 4, EOP, NREG 1, A+D) and the four transfer registers.
  const uint64_t packet[10] = {
      0x1000'0000'0000'8004ull, 0xE, bitbltbuf, 0x50, trxpos, 0x51, trxreg(image), 0x52, 1, 0x53};
  if (!gifKick(rdram, *runtime, reinterpret_cast<const uint8_t*>(packet), sizeof packet)) return setReturn(ctx, -1);
  runtime->gs->consumeLocalToHostBytes(destination.data, t.bytes);
  setReturn(ctx, 0);
}

}  // namespace ps2_stubs
