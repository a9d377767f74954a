// The game's GIF packet rewrite: scissor feathering and the alpha fix.
#include "gs_rewrite.h"

#include "gs_internal.h"
#include "gs_registers.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using gs_detail::bits;
using gs_detail::loadU64;
using gs_detail::storeU64;

namespace {

// Replaces one single-tag GIF packet with a longer chain that sets scissor or test registers,
// replays the packet under them and puts the registers back. The setters publish process-wide
// atomics; rewriteGameGifPacket loads them for each packet, checks that the packet can be
// replayed, then builds the chain from appendAd and appendCopy. A thread marks itself with
// setInsideGameGifRewrite while it processes the result, so the chain is not rewritten again.
std::atomic<uint64_t> g_scissorRect{0};
std::atomic<uint32_t> g_featherWidth{0};
// One bit per frame page, 512 in all: page 70 is bit 6 of word 1.
std::atomic<uint64_t> g_alphaFixPages[8];
std::atomic<bool> g_alphaFixActive{false};

bool& insideRewriteFlag() {
  thread_local bool inside = false;
  return inside;
}

bool alphaFixPage(uint32_t page) {
  page &= 511;
  return (g_alphaFixPages[page >> 6].load(std::memory_order_acquire) >> (page & 63)) & 1;
}

// Bounds are inclusive: 0 to 639 by 0 to 447 gives 0x01BF0000027F0000.
uint64_t scissorValue(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
  return x0 | (x1 << 16) | (y0 << 32) | (y1 << 48);
}

// A tag with NLOOP 1, FLG PACKED, NREG 1, descriptor A+D, and its quadword.
void appendAd(std::vector<uint8_t>& out, uint8_t reg, uint64_t value) {
  uint8_t q[32];
  storeU64(q, 1ull | (1ull << 60));
  storeU64(q + 8, 0xE);
  storeU64(q + 16, value);
  storeU64(q + 24, reg);
  out.insert(out.end(), q, q + 32);
}

constexpr uint64_t kEopBit = 1ull << 15;

// The packet with EOP cleared; RGBAQ alphas scaled by factor unless it is 1.
void appendCopy(std::vector<uint8_t>& out, const uint8_t* packet, uint32_t bytes, uint32_t nreg,
                uint64_t regs, double factor) {
  const size_t start = out.size();
  out.insert(out.end(), packet, packet + bytes);
  // Taken after the insert, which may move the buffer.
  uint8_t* copy = out.data() + start;
  storeU64(copy, loadU64(copy) & ~kEopBit);
  if (factor == 1.0) return;
  for (uint32_t q = 0, offset = 16; offset + 16 <= bytes; ++q, offset += 16) {
    // Descriptors repeat every nreg quadwords: with nreg 3, quadwords 0, 3 and 6 use descriptor 0.
    // Only colours carried by the packet itself are scaled.
    if (((regs >> (4 * (q % nreg))) & 0xF) != 0x1) continue;
    uint8_t& alpha = copy[offset + 12];  // bits 96-103 of the quadword
    alpha = static_cast<uint8_t>(std::min<long>(255, std::lround(alpha * factor)));
  }
}

}  // namespace

void setGameScissorOverride(uint64_t rect, uint32_t width) {
  // Feathering is off while the rectangle changes. The reader loads width before rect, so one that
  // sees the new width also sees the rectangle stored before it.
  g_featherWidth.store(0, std::memory_order_release);
  g_scissorRect.store(rect & 0x07FF'07FF'07FF'07FFull, std::memory_order_release);
  g_featherWidth.store(width, std::memory_order_release);
}

void setAlphaFixFramePages(const int32_t* pages, uint32_t count) {
  g_alphaFixActive.store(false, std::memory_order_release);
  for (auto& word : g_alphaFixPages) word.store(0, std::memory_order_release);
  for (uint32_t i = 0; pages && i < count; ++i) {
    const uint32_t page = static_cast<uint32_t>(pages[i]) & 511;
    g_alphaFixPages[page >> 6].fetch_or(1ull << (page & 63), std::memory_order_acq_rel);
  }
  g_alphaFixActive.store(pages && count != 0, std::memory_order_release);
}

bool insideGameGifRewrite() { return insideRewriteFlag(); }
void setInsideGameGifRewrite(bool inside) { insideRewriteFlag() = inside; }

// Every refusal comes before out is cleared, so out keeps its old contents on false. The packet
// must not lie inside out.
bool rewriteGameGifPacket(const uint8_t* packet, uint32_t bytes, const GsRewriteState& state,
                          std::vector<uint8_t>& out) {
  const uint32_t width = g_featherWidth.load(std::memory_order_acquire);
  const uint64_t rect = g_scissorRect.load(std::memory_order_acquire);
  const bool alphaFixActive = g_alphaFixActive.load(std::memory_order_acquire);
  const bool scissorOn = width != 0 && rect != 0;
  if (!scissorOn && !alphaFixActive) return false;
  if (insideRewriteFlag() || !packet || bytes < 32 || !state.contexts) return false;

  const uint64_t tagLow = loadU64(packet);
  const uint64_t regs = loadU64(packet + 8);
  // PRE must be set: the primitive kind is then known from the tag, and each replayed copy writes
  // PRIM again and so starts with an empty vertex queue.
  if (bits(tagLow, 58, 59) != 0 || bits(tagLow, 46, 46) != 1) return false;
  const uint64_t primField = bits(tagLow, 47, 57);
  const uint64_t primKind = primField & 7;
  if (primKind < kGsPrimTriangle || primKind > kGsPrimSprite) return false;
  const uint32_t nreg = bits(tagLow, 60, 63) ? static_cast<uint32_t>(bits(tagLow, 60, 63)) : 16;
  const uint64_t nloop = bits(tagLow, 0, 14);
  // The tag must account for the whole buffer: nreg 3 and nloop 4 need 13 quadwords, 208 bytes. A
  // second tag behind it fails this test.
  if (static_cast<uint64_t>(bytes) != (nreg * nloop + 1) * 16) return false;
  for (uint32_t i = 0; i < nreg; ++i) {
    const uint64_t d = (regs >> (4 * i)) & 0xF;
    // Only vertex data, FOG and NOP may be replayed. A texture, clamp or A+D write inside the
    // packet could change state between copies, or undo the scissor and test set here.
    if (!((d >= 1 && d <= 5) || d == 0xA || d == 0xF)) return false;
  }

  uint8_t tme, abe, ctxt;
  if (state.ac) {
    tme = static_cast<uint8_t>(bits(primField, 4, 4));
    abe = static_cast<uint8_t>(bits(primField, 6, 6));
    ctxt = static_cast<uint8_t>(bits(primField, 9, 9));
  } else {
    tme = state.prmodeTme;
    abe = state.prmodeAbe;
    ctxt = state.prmodeCtxt;
  }
  const int c = ctxt ? 1 : 0;
  const GSContext& context = state.contexts[c];

  // Alpha fix: Cs*As + Cd*(1-As) blends into a 32-bit frame with no alpha test,
  // destination alpha test, frame alpha mask or FBA.
  const bool alphaFix = alphaFixActive && tme && abe && state.pabe == 0 &&
                        (context.alpha & 0xFF) == 0x44 && bits(context.test, 0, 0) == 0 &&
                        bits(context.test, 14, 14) == 0 && context.frame.psm == 0 &&
                        (context.frame.fbmsk >> 24) == 0 && bits(context.fba, 0, 0) == 0 &&
                        context.tex0.tcc == 1 && alphaFixPage(context.frame.fbp);

  const GsScissor& sc = context.scissor;
  const uint64_t contextScissor = scissorValue(sc.scax0, sc.scax1, sc.scay0, sc.scay1);
  // Feathering needs an exact match with the named rectangle. Half the extent caps the rings so
  // that opposite sides never meet: a span of 10 to 13 allows one ring, leaving 11 to 12 inside.
  uint32_t rings = 0;
  if (scissorOn && contextScissor == rect && sc.scax1 >= sc.scax0 && sc.scay1 >= sc.scay0) {
    rings = std::min<uint32_t>({width, static_cast<uint32_t>(sc.scax1 - sc.scax0) / 2,
                                static_cast<uint32_t>(sc.scay1 - sc.scay0) / 2});
  }
  if (!alphaFix && rings == 0) return false;

  const uint8_t scissorReg = c ? kGsRegScissor2 : kGsRegScissor1;
  // The temporary TEST keeps the depth and destination bits: 0x50000 becomes 0x5200F.
  const uint8_t testReg = c ? kGsRegTest2 : kGsRegTest1;
  out.clear();
  // ATE 1, ATST NOTEQUAL, AREF 0, AFAIL ZB_ONLY.
  if (alphaFix) appendAd(out, testReg, (context.test & ~0x1FF0ull) | 0x200F);
  if (rings) {
    const int64_t ax0 = sc.scax0, ax1 = sc.scax1, ay0 = sc.scay0, ay1 = sc.scay1;
    const int64_t n = rings;
    // Each ring is a top row, a bottom row and two columns without the corners. The strips do not
    // overlap, so no pixel is blended twice. Three rings have factors 0.15625, 0.5 and 0.84375,
    // turning alpha 128 into 20, 64 and 108.
    for (int64_t j = 0; j < n; ++j) {
      const int64_t x0 = ax0 + j, x1 = ax1 - j, y0 = ay0 + j, y1 = ay1 - j;
      const double w = static_cast<double>(j + 1) / static_cast<double>(n + 1);
      const double factor = (3.0 - 2.0 * w) * w * w;
      if (x1 >= x0) {
        appendAd(out, scissorReg, scissorValue(x0, x1, y0, y0));
        appendCopy(out, packet, bytes, nreg, regs, factor);
        appendAd(out, scissorReg, scissorValue(x0, x1, y1, y1));
        appendCopy(out, packet, bytes, nreg, regs, factor);
      }
      if (y1 - 1 >= y0 + 1) {
        appendAd(out, scissorReg, scissorValue(x0, x0, y0 + 1, y1 - 1));
        appendCopy(out, packet, bytes, nreg, regs, factor);
        appendAd(out, scissorReg, scissorValue(x1, x1, y0 + 1, y1 - 1));
        appendCopy(out, packet, bytes, nreg, regs, factor);
      }
    }
    if (ax1 - n >= ax0 + n && ay1 - n >= ay0 + n) {
      appendAd(out, scissorReg, scissorValue(ax0 + n, ax1 - n, ay0 + n, ay1 - n));
      appendCopy(out, packet, bytes, nreg, regs, 1.0);
    }
    // rect equals the context's scissor here, so this restores it for later packets.
    appendAd(out, scissorReg, rect);
  } else {
    appendCopy(out, packet, bytes, nreg, regs, 1.0);
  }
  if (alphaFix) appendAd(out, testReg, context.test);

  // The last tag carries the incoming packet's EOP.
  size_t lastTag = 0;
  // Every tag in out is PACKED, so its size follows from NLOOP and NREG alone. The copies had EOP
  // cleared because a set bit in the middle would end the transfer early.
  for (size_t offset = 0; offset < out.size();) {
    lastTag = offset;
    const uint64_t low = loadU64(out.data() + offset);
    const uint64_t n = bits(low, 60, 63) ? bits(low, 60, 63) : 16;
    offset += 16 + bits(low, 0, 14) * n * 16;
  }
  const uint64_t last = loadU64(out.data() + lastTag);
  storeU64(out.data() + lastTag, (last & ~kEopBit) | (tagLow & kEopBit));
  return true;
}
