// GIF packet parsing: GIFtags followed by PACKED, REGLIST or IMAGE data.
//
// GIFtag, 128 bits little-endian:
// | bits   | field | meaning                                         |
// |--------|-------|-------------------------------------------------|
// | 0-14   | NLOOP | loop count                                      |
// | 15     | EOP   | end of packet (every tag in a buffer is parsed) |
// | 46     | PRE   | write PRIM from the PRIM field first            |
// | 47-57  | PRIM  | value for PRIM                                  |
// | 58-59  | FLG   | 0 PACKED, 1 REGLIST, 2 IMAGE, 3 no data         |
// | 60-63  | NREG  | descriptor count, 0 means 16                    |
// | 64-127 | REGS  | descriptor i in bits 64+4i..67+4i               |
#include "gs.h"

#include "gpu_backend.h"

#include "gs_internal.h"
#include "gs_rewrite.h"

#include <algorithm>

using gs_detail::bits;
using gs_detail::loadU64;

namespace {

struct GifTag {
  uint32_t nloop;
  bool pre;
  uint64_t prim;
  uint8_t flg;
  uint32_t nreg;  // 1..16
  uint8_t rawNreg;
  uint64_t regs;

  // Descriptor 0 sits in the lowest four bits, so regs 0x51 yields 1 for i = 0 and 5 for i = 1.
  // Keep i below 16: a larger shift would exceed the 64-bit value.
  uint8_t descriptor(uint32_t i) const { return static_cast<uint8_t>((regs >> (4 * i)) & 0xF); }
};

// Reads 16 bytes without checking, so each caller first makes sure that a whole quadword is left.
GifTag readTag(const uint8_t* p) {
  const uint64_t low = loadU64(p);
  GifTag tag;
  tag.nloop = static_cast<uint32_t>(bits(low, 0, 14));
  tag.pre = bits(low, 46, 46) != 0;
  tag.prim = bits(low, 47, 57);
  tag.flg = static_cast<uint8_t>(bits(low, 58, 59));
  tag.rawNreg = static_cast<uint8_t>(bits(low, 60, 63));
  tag.nreg = tag.rawNreg ? tag.rawNreg : 16;
  tag.regs = loadU64(p + 8);
  return tag;
}

constexpr uint8_t kFlgPacked = 0;
constexpr uint8_t kFlgReglist = 1;
constexpr uint8_t kFlgImage = 2;

// Walks a buffer of PACKED tags; true when they end exactly at its end.
bool isExactPackedSequence(const uint8_t* data, uint32_t bytes) {
  // A tag with NLOOP 1 and NREG 2 covers 16 + 32 = 48 bytes and passes in a 48-byte buffer. With
  // NLOOP 2 it claims 80, so offset runs past the end and the final comparison fails. A tag
  // without data still advances by 16, so the walk ends.
  uint64_t offset = 0;
  while (offset < bytes) {
    if (bytes - offset < 16) return false;
    const GifTag tag = readTag(data + offset);
    if (tag.flg != kFlgPacked) return false;
    offset += 16 + static_cast<uint64_t>(tag.nloop) * tag.nreg * 16;
  }
  return offset == bytes;
}

}  // namespace

// Copies the register state the rewriter needs and, if that yields a replacement, runs it through
// processGIFPacket as a nested call. True tells the caller that the packet is finished; processing
// the original too would apply it twice.
bool GS::offerRewrite(const uint8_t* data, uint32_t bytes) {
  GsRewriteState state;
  state.contexts = m_contexts;
  state.ac = m_ac;
  state.prmodeTme = m_prmodeFields.tme;
  state.prmodeAbe = m_prmodeFields.abe;
  state.prmodeCtxt = m_prmodeFields.ctxt;
  state.pabe = m_pabe;
  std::vector<uint8_t> rewritten;
  if (!rewriteGameGifPacket(data, bytes, state, rewritten)) return false;
  setInsideGameGifRewrite(true);
  processGIFPacket(rewritten.data(), static_cast<uint32_t>(rewritten.size()));
  setInsideGameGifRewrite(false);
  return true;
}

void GS::processGIFPacket(const uint8_t* data, uint32_t bytes) {
  EntryLock lock(*this, "processGIFPacket");
  if (!data || bytes < 16 || !m_backend) return;
  runPacketDumps(data, bytes);
  if (offerRewrite(data, bytes)) return;
  // The GPU backend's renderer draws from the packet itself.
  if (GSGpuBackend* gpu = dynamic_cast<GSGpuBackend*>(m_backend.get()))
    if (!takeOverFromLostGpuAtVblank(*gpu)) gpu->gifTransfer(data, bytes);
  // Both paths below follow the GPU hand-over, so the GS registers and transfer state advance even
  // when the renderer already has the packet. A refusal by the fast path leaves nothing written,
  // so the parser can start from the first byte.
  if (tryFastImageUpload(data, bytes)) return;
  parseTags(data, bytes);
}

void GS::parseTags(const uint8_t* data, uint32_t bytes) {
  uint64_t offset = 0;
  // offset must not exceed bytes here: the subtraction is unsigned and would wrap to a huge value.
  while (bytes - offset >= 16) {
    const GifTag tag = readTag(data + offset);
    offset += 16;
    m_q = 1.0f;
    addTagHistory(bytes, tag.nloop, tag.flg, static_cast<uint8_t>(tag.nreg));
    if (tag.pre) setRegister(kGsRegPrim, tag.prim);

    switch (tag.flg) {
      case kFlgPacked:
        for (uint32_t loop = 0; loop < tag.nloop; ++loop) {
          for (uint32_t i = 0; i < tag.nreg; ++i) {
            if (bytes - offset < 16) return;  // a cut quadword ends the packet
            writePackedRegister(tag.descriptor(i), loadU64(data + offset),
                                loadU64(data + offset + 8));
            offset += 16;
          }
        }
        break;
      case kFlgReglist: {
        for (uint32_t loop = 0; loop < tag.nloop; ++loop) {
          for (uint32_t i = 0; i < tag.nreg; ++i) {
            if (bytes - offset < 8) return;
            // In REGLIST form the descriptor is the register number itself and the 64 bits are its
            // value, whereas PACKED data has to be unpacked by writePackedRegister.
            setRegister(tag.descriptor(i), loadU64(data + offset));
            offset += 8;
          }
        }
        // REGLIST data is padded to a whole quadword.
        if ((static_cast<uint64_t>(tag.nloop) * tag.nreg) & 1) offset += 8;
        // With NLOOP 3 and NREG 3 the data is 72 bytes and the padding brings it to 80. A buffer
        // that stops at 72 leaves offset beyond its end, which the loop condition must not see.
        if (offset > bytes) return;
        break;
      }
      case kFlgImage: {
        // Image data may be cut short by the end of the buffer; the part present is still handed
        // over, and the clamp keeps offset within bytes.
        const uint64_t length = std::min<uint64_t>(static_cast<uint64_t>(tag.nloop) * 16, bytes - offset);
        if (length) m_backend->WriteTransferData(data + offset, static_cast<uint32_t>(length));
        offset += length;
        break;
      }
      default:  // FLG 3: no data
        break;
    }
  }
}

// Recognises one exact shape: an A+D tag with four registers (bytes 0 to 79), an IMAGE tag at 80
// and pixels from 96 to the end. All tests come before the first write, so false means the state
// is unchanged.
bool GS::tryFastImageUpload(const uint8_t* data, uint32_t bytes) {
  if (bytes < 96) return false;
  const GifTag first = readTag(data);
  if (first.nloop != 4 || first.flg != kFlgPacked || first.rawNreg != 1 || first.descriptor(0) != 0xE)
    return false;
  uint64_t values[4];
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t* q = data + 16 + 16 * i;
    // A+D data holds the value in the low half and the register address in the low byte of the
    // high half. The four transfer registers must appear in ascending order.
    if ((loadU64(q + 8) & 0xFF) != kGsRegBitbltbuf + i) return false;
    values[i] = loadU64(q);
  }
  if (bits(values[3], 0, 1) != kGsXdirHostToLocal) return false;
  if (bits(values[2], 0, 11) == 0 || bits(values[2], 32, 43) == 0) return false;
  const GifTag image = readTag(data + 80);
  if (image.flg != kFlgImage || image.nloop == 0) return false;
  // For NLOOP 256 the buffer must be 96 + 4096 = 4192 bytes, so nothing follows the image that
  // this path would drop.
  if (bytes != 96 + static_cast<uint64_t>(image.nloop) * 16) return false;
  // TRXDIR is the last of the four, since writing it starts the transfer that the other three
  // describe.
  for (uint32_t i = 0; i < 4; ++i) setRegister(kGsRegBitbltbuf + i, values[i]);
  m_backend->WriteTransferData(data + 96, image.nloop * 16);
  return true;
}

// Does not branch on FLG, because processNativePackedGIFPacket has already established that every
// tag is PACKED.
void GS::processPackedTags(const uint8_t* data, uint32_t bytes) {
  uint64_t offset = 0;
  while (bytes - offset >= 16) {
    const GifTag tag = readTag(data + offset);
    offset += 16;
    m_q = 1.0f;
    addTagHistory(bytes, tag.nloop, tag.flg, static_cast<uint8_t>(tag.nreg));
    if (tag.pre) setRegister(kGsRegPrim, tag.prim);
    for (uint32_t loop = 0; loop < tag.nloop; ++loop) {
      for (uint32_t i = 0; i < tag.nreg; ++i) {
        if (bytes - offset < 16) return;
        writePackedRegister(tag.descriptor(i), loadU64(data + offset), loadU64(data + offset + 8));
        offset += 16;
      }
    }
  }
}

bool GS::processNativePackedGIFPacket(const uint8_t* data, uint32_t bytes) {
  EntryLock lock(*this, "processNativePackedGIFPacket");
  if (!data || bytes < 16 || !m_backend) return false;
  // Tested before dumps, rewriting and the GPU, so a packet refused here has had no effect.
  if (!isExactPackedSequence(data, bytes)) return false;
  runPacketDumps(data, bytes);
  if (offerRewrite(data, bytes)) return true;
  if (GSGpuBackend* gpu = dynamic_cast<GSGpuBackend*>(m_backend.get()))
    if (!takeOverFromLostGpuAtVblank(*gpu)) gpu->gifTransfer(data, bytes);
  processPackedTags(data, bytes);
  return true;  // the walk above proved the tags consume the buffer exactly
}

void GS::uploadImageNative(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir,
                           const uint8_t* pixels, uint32_t bytes) {
  EntryLock lock(*this, "uploadImageNative");
  if (!pixels || bytes == 0 || !m_backend) return;
  if (GSGpuBackend* gpu = dynamic_cast<GSGpuBackend*>(m_backend.get())) {
    // The same upload as a GIF packet: the four transfer registers by A+D,
    // then the pixels as IMAGE data (whole quadwords, as the GIF moves them).
    const uint32_t quadwords = bytes / 16;
    // Six header quadwords: the A+D tag, four register writes and the IMAGE tag, which puts the
    // pixels at byte 96.
    std::vector<uint8_t> packet(16 * 6 + size_t(quadwords) * 16, 0);
    // NLOOP 4, NREG 1 and FLG 0 (PACKED), with the single descriptor 0xE, which is A+D.
    const uint64_t adTag = 4 | uint64_t(1) << 60, adRegisters = 0xE;
    std::memcpy(packet.data(), &adTag, 8);
    std::memcpy(packet.data() + 8, &adRegisters, 8);
    const uint64_t values[4] = {bitbltbuf, trxpos, trxreg, trxdir};
    for (uint32_t i = 0; i < 4; ++i) {
      const uint64_t reg = kGsRegBitbltbuf + i;
      std::memcpy(packet.data() + 16 + 16 * i, &values[i], 8);
      std::memcpy(packet.data() + 24 + 16 * i, &reg, 8);
    }
    const uint64_t imageTag = quadwords | uint64_t(2) << 58;
    std::memcpy(packet.data() + 80, &imageTag, 8);
    std::memcpy(packet.data() + 96, pixels, size_t(quadwords) * 16);
    gpu->gifTransfer(packet.data(), uint32_t(packet.size()));
  }
  setRegister(kGsRegBitbltbuf, bitbltbuf);
  setRegister(kGsRegTrxpos, trxpos);
  setRegister(kGsRegTrxreg, trxreg);
  setRegister(kGsRegTrxdir, trxdir);
  m_backend->WriteTransferData(pixels, bytes);
}
