// The GS register file: single-register writes and PACKED quadwords.
#include "gs.h"

#include "gpu_backend.h"

#include "gs_internal.h"

#include <atomic>

using gs_detail::bits;

namespace {

// PRIM and PRMODE share one layout.
GsAttributes decodeAttributes(uint64_t value) {
  // bits takes its first and last bit inclusive. For 0x156 this gives prim 6, tme 1, abe 1 and fst
  // 1, with the rest 0.
  GsAttributes a;
  a.prim = static_cast<uint8_t>(bits(value, 0, 2));
  a.iip = static_cast<uint8_t>(bits(value, 3, 3));
  a.tme = static_cast<uint8_t>(bits(value, 4, 4));
  a.fge = static_cast<uint8_t>(bits(value, 5, 5));
  a.abe = static_cast<uint8_t>(bits(value, 6, 6));
  a.aa1 = static_cast<uint8_t>(bits(value, 7, 7));
  a.fst = static_cast<uint8_t>(bits(value, 8, 8));
  a.ctxt = static_cast<uint8_t>(bits(value, 9, 9));
  a.fix = static_cast<uint8_t>(bits(value, 10, 10));
  return a;
}

// Vertex data registers do not change the drawing state.
bool movesStateGeneration(uint8_t reg) {
  // These registers feed the vertex fields, which vertexKick copies anew for each primitive. Any
  // other register counts as state, unknown ones too, which costs at most a rebuild; a state
  // register listed here would let vertexKick draw with a stale cached record.
  switch (reg) {
    case kGsRegRgbaq:
    case kGsRegSt:
    case kGsRegUv:
    case kGsRegXyzf2:
    case kGsRegXyz2:
    case kGsRegFog:
    case kGsRegXyzf3:
    case kGsRegXyz3:
      return false;
    default:
      return true;
  }
}

// Registers whose writes the debug history records.
bool recordedInHistory(uint8_t reg) {
  switch (reg) {
    case kGsRegPrim:
    case kGsRegTex0_1: case kGsRegTex0_2:
    case kGsRegTex2_1: case kGsRegTex2_2:
    case kGsRegXyoffset1: case kGsRegXyoffset2:
    case kGsRegTexclut:
    case kGsRegTexa:
    case kGsRegScissor1: case kGsRegScissor2:
    case kGsRegAlpha1: case kGsRegAlpha2:
    case kGsRegTest1: case kGsRegTest2:
    case kGsRegFrame1: case kGsRegFrame2:
    case kGsRegZbuf1: case kGsRegZbuf2:
    case kGsRegBitbltbuf:
    case kGsRegTrxpos:
    case kGsRegTrxreg:
      return true;
    default:
      return false;  // TRXDIR records itself after its transfer entry
  }
}

// A Q of 0.0 (either sign) would make every texture coordinate infinite; the
// GS stores 1.0 in its place. NaN stays as written.
float qOrOne(float q) { return q == 0.0f ? 1.0f : q; }

}  // namespace

// The block is shared with threads that do not hold the GS lock, such as the one in
// notifyDisplayChanged, so each slot is read atomically. Several reads in a row are still not one
// snapshot. Without a block the result is 0.
uint64_t GS::privileged(uint32_t slot) const {
  uint64_t* block = m_privileged.load(std::memory_order_acquire);
  if (!block) return 0;
  return std::atomic_ref<uint64_t>(block[slot]).load(std::memory_order_acquire);
}

void GS::setPrivileged(uint32_t slot, uint64_t value) {
  uint64_t* block = m_privileged.load(std::memory_order_acquire);
  if (!block) return;
  std::atomic_ref<uint64_t>(block[slot]).store(value, std::memory_order_release);
}

void GS::orPrivileged(uint32_t slot, uint64_t bitsToSet) {
  uint64_t* block = m_privileged.load(std::memory_order_acquire);
  if (!block) return;
  // One atomic step, so a bit that another thread changes in the same slot at that moment is not
  // lost, as it could be with a separate load and store.
  std::atomic_ref<uint64_t>(block[slot]).fetch_or(bitsToSet, std::memory_order_acq_rel);
}

// Replaces only the bits that mask selects in one 32-bit half of the slot. With the word
// 0x11223344, id 0xAABBCCDD and mask 0x0000FFFF the half becomes 0x1122CCDD.
void GS::mergePrivilegedWord(uint32_t slot, bool high, uint32_t id, uint32_t mask) {
  uint64_t* block = m_privileged.load(std::memory_order_acquire);
  if (!block) return;
  std::atomic_ref<uint64_t> ref(block[slot]);
  const unsigned shift = high ? 32 : 0;
  uint64_t old = ref.load(std::memory_order_acquire);
  uint64_t next;
  // A failed exchange puts the slot's current value in old, so the merge is worked out again from
  // it and a concurrent write, in either half, is kept.
  do {
    const uint32_t word = static_cast<uint32_t>(old >> shift);
    const uint32_t merged = (word & ~mask) | (id & mask);
    next = (old & ~(0xFFFF'FFFFull << shift)) | (static_cast<uint64_t>(merged) << shift);
  } while (!ref.compare_exchange_weak(old, next, std::memory_order_acq_rel));
}

void GS::applyAttributesInForce() {
  // The prim kind always comes from PRIM; the other attributes from PRIM when
  // PRMODECONT.AC is 1, else from PRMODE.
  const GsAttributes& source = m_ac ? m_primFields : m_prmodeFields;
  m_inForce = source;
  // Overwrites the kind copied from PRMODE, whose low three bits are decoded too but must not take
  // effect.
  m_inForce.prim = m_primFields.prim;
}

void GS::writeRegister(uint32_t reg, uint64_t value) {
  EntryLock lock(*this, "writeRegister");
  // Forwarded first, so the backend has the register before setRegister calls operations on it,
  // such as Flush for FINISH. The local register file is kept up to date for a GPU backend as
  // well.
  if (GSGpuBackend* gpu = dynamic_cast<GSGpuBackend*>(m_backend.get())) gpu->forwardRegister(reg, value);
  setRegister(reg, value);
}

// Joins the position with the latched colour, Q, ST and UV. The fog is a parameter because XYZF
// writes bring their own and leave m_fog alone. The vertex must be complete before vertexKick,
// which may copy it into a primitive at once.
void GS::queueVertex(float x, float y, double z, uint8_t fog, bool kick) {
  // The modulo keeps the index within six slots while kind 7 lets the count grow; the other kinds
  // use slots 0 to 2.
  GsVertex& vertex = m_vertices[static_cast<size_t>(m_vertexCount % 6)];
  vertex.x = x;
  vertex.y = y;
  vertex.z = z;
  vertex.fog = fog;
  vertex.r = m_r;
  vertex.g = m_g;
  vertex.b = m_b;
  vertex.a = m_a;
  vertex.q = m_q;
  vertex.s = m_s;
  vertex.t = m_t;
  vertex.u = m_u;
  vertex.v = m_v;
  vertexKick(kick);
}

// Common path for single writes and for the PACKED descriptors that carry a whole register. It
// takes no lock and forwards nothing to a GPU backend, so the caller must have seen to both.
void GS::setRegister(uint32_t regNumber, uint64_t value) {
  const uint8_t reg = static_cast<uint8_t>(regNumber & 0xFF);
  // Moved without comparing values: rewriting the same value also makes the next drawn primitive
  // rebuild its record.
  if (movesStateGeneration(reg)) ++m_stateGeneration;
  GSRasterBackend* backend = m_backend.get();

  switch (reg) {
    case kGsRegPrim:
      m_primFields = decodeAttributes(value);
      if (m_ac)
        m_inForce = m_primFields;
      else
        m_inForce.prim = m_primFields.prim;
      // Vertices queued under the earlier PRIM are dropped, so a strip never continues across a
      // PRIM write, even one with the same value.
      m_vertexCount = 0;
      break;
    case kGsRegRgbaq:
      m_r = static_cast<uint8_t>(bits(value, 0, 7));
      m_g = static_cast<uint8_t>(bits(value, 8, 15));
      m_b = static_cast<uint8_t>(bits(value, 16, 23));
      m_a = static_cast<uint8_t>(bits(value, 24, 31));
      m_q = qOrOne(gs_detail::floatFromBits(static_cast<uint32_t>(value >> 32)));
      break;
    case kGsRegSt:
      m_s = gs_detail::floatFromBits(static_cast<uint32_t>(value));
      m_t = gs_detail::floatFromBits(static_cast<uint32_t>(value >> 32));
      break;
    case kGsRegUv:
      m_u = static_cast<uint16_t>(bits(value, 0, 13));
      m_v = static_cast<uint16_t>(bits(value, 16, 29));
      break;
    case kGsRegXyzf2:
    case kGsRegXyzf3:
      // X and Y are 12.4 fixed point: raw 0x0808 is 2056, which gives 128.5. XYZF3 queues the
      // vertex in the same way but draws nothing.
      queueVertex(static_cast<float>(bits(value, 0, 15)) / 16.0f,
                  static_cast<float>(bits(value, 16, 31)) / 16.0f,
                  static_cast<double>(bits(value, 32, 55)),
                  static_cast<uint8_t>(bits(value, 56, 63)), reg == kGsRegXyzf2);
      break;
    case kGsRegXyz2:
    case kGsRegXyz3:
      // Z goes through double because a float holds integers exactly only up to 24 bits, and this
      // Z has 32.
      queueVertex(static_cast<float>(bits(value, 0, 15)) / 16.0f,
                  static_cast<float>(bits(value, 16, 31)) / 16.0f,
                  static_cast<double>(bits(value, 32, 63)), m_fog, reg == kGsRegXyz2);
      break;
    case kGsRegTex0_1:
    case kGsRegTex0_2: {
      // The _1 and _2 registers have consecutive numbers, so the difference is the context index,
      // 0 or 1; the other paired registers are handled in the same way.
      GsTex0& t = m_contexts[reg - kGsRegTex0_1].tex0;
      t.tbp0 = static_cast<uint32_t>(bits(value, 0, 13));
      t.tbw = static_cast<uint8_t>(bits(value, 14, 19));
      t.psm = static_cast<uint8_t>(bits(value, 20, 25));
      t.tw = static_cast<uint8_t>(bits(value, 26, 29));
      t.th = static_cast<uint8_t>(bits(value, 30, 33));
      t.tcc = static_cast<uint8_t>(bits(value, 34, 34));
      t.tfx = static_cast<uint8_t>(bits(value, 35, 36));
      t.cbp = static_cast<uint32_t>(bits(value, 37, 50));
      t.cpsm = static_cast<uint8_t>(bits(value, 51, 54));
      t.csm = static_cast<uint8_t>(bits(value, 55, 55));
      t.csa = static_cast<uint8_t>(bits(value, 56, 60));
      t.cld = static_cast<uint8_t>(bits(value, 61, 63));
      // Called after the fields are stored, with the TEXCLUT values in force now. A later TEXCLUT
      // write does not load anything by itself, so it has to come before TEX0 to count for this
      // load.
      if (backend) backend->LoadClut(t, m_texclut);
      break;
    }
    case kGsRegClamp1:
    case kGsRegClamp2:
      m_contexts[reg - kGsRegClamp1].clamp = value;
      break;
    case kGsRegFog:
      m_fog = static_cast<uint8_t>(bits(value, 56, 63));
      break;
    case kGsRegTex1_1:
    case kGsRegTex1_2:
      m_contexts[reg - kGsRegTex1_1].tex1 = value;
      break;
    case kGsRegTex2_1:
    case kGsRegTex2_2: {
      GsTex0& t = m_contexts[reg - kGsRegTex2_1].tex0;
      t.psm = static_cast<uint8_t>(bits(value, 20, 25));
      t.cbp = static_cast<uint32_t>(bits(value, 37, 50));
      t.cpsm = static_cast<uint8_t>(bits(value, 51, 54));
      t.csm = static_cast<uint8_t>(bits(value, 55, 55));
      t.csa = static_cast<uint8_t>(bits(value, 56, 60));
      t.cld = static_cast<uint8_t>(bits(value, 61, 63));
      if (backend) backend->LoadClut(t, m_texclut);
      break;
    }
    case kGsRegXyoffset1:
    case kGsRegXyoffset2: {
      GsXyOffset& o = m_contexts[reg - kGsRegXyoffset1].xyoffset;
      o.ofx = static_cast<uint16_t>(bits(value, 0, 15));
      o.ofy = static_cast<uint16_t>(bits(value, 32, 47));
      break;
    }
    case kGsRegPrmodecont:
      m_ac = static_cast<uint8_t>(bits(value, 0, 0));
      applyAttributesInForce();
      break;
    case kGsRegPrmode:
      m_prmodeFields = decodeAttributes(value);
      // Under AC 1 the value is only stored; it comes into force when PRMODECONT clears AC.
      if (!m_ac) applyAttributesInForce();
      break;
    case kGsRegTexclut:
      m_texclut.cbw = static_cast<uint8_t>(bits(value, 0, 5));
      m_texclut.cou = static_cast<uint8_t>(bits(value, 6, 11));
      m_texclut.cov = static_cast<uint16_t>(bits(value, 12, 21));
      break;
    case kGsRegScanmsk:
      m_scanmsk = value;
      break;
    case kGsRegMiptbp1_1:
    case kGsRegMiptbp1_2:
      m_contexts[reg - kGsRegMiptbp1_1].miptbp1 = value;
      break;
    case kGsRegMiptbp2_1:
    case kGsRegMiptbp2_2:
      m_contexts[reg - kGsRegMiptbp2_1].miptbp2 = value;
      break;
    case kGsRegTexa:
      m_ta0 = static_cast<uint8_t>(bits(value, 0, 7));
      m_aem = static_cast<uint8_t>(bits(value, 15, 15));
      m_ta1 = static_cast<uint8_t>(bits(value, 32, 39));
      break;
    case kGsRegFogcol:
      m_fogcolR = static_cast<uint8_t>(bits(value, 0, 7));
      m_fogcolG = static_cast<uint8_t>(bits(value, 8, 15));
      m_fogcolB = static_cast<uint8_t>(bits(value, 16, 23));
      break;
    case kGsRegTexflush:
      if (backend) backend->TextureFlush();
      break;
    case kGsRegScissor1:
    case kGsRegScissor2: {
      GsScissor& s = m_contexts[reg - kGsRegScissor1].scissor;
      s.scax0 = static_cast<uint16_t>(bits(value, 0, 10));
      s.scax1 = static_cast<uint16_t>(bits(value, 16, 26));
      s.scay0 = static_cast<uint16_t>(bits(value, 32, 42));
      s.scay1 = static_cast<uint16_t>(bits(value, 48, 58));
      break;
    }
    case kGsRegAlpha1:
    case kGsRegAlpha2:
      m_contexts[reg - kGsRegAlpha1].alpha = value;
      break;
    case kGsRegDimx:
      m_dimx = value;
      break;
    case kGsRegDthe:
      m_dthe = value;
      break;
    case kGsRegColclamp:
      m_colclamp = value;
      break;
    case kGsRegTest1:
    case kGsRegTest2:
      m_contexts[reg - kGsRegTest1].test = value;
      break;
    case kGsRegPabe:
      m_pabe = static_cast<uint8_t>(bits(value, 0, 0));
      break;
    case kGsRegFba1:
    case kGsRegFba2:
      m_contexts[reg - kGsRegFba1].fba = value;
      break;
    case kGsRegFrame1:
    case kGsRegFrame2: {
      GsFrame& f = m_contexts[reg - kGsRegFrame1].frame;
      f.fbp = static_cast<uint32_t>(bits(value, 0, 8));
      f.fbw = static_cast<uint32_t>(bits(value, 16, 21));
      f.psm = static_cast<uint8_t>(bits(value, 24, 29));
      f.fbmsk = static_cast<uint32_t>(bits(value, 32, 63));
      break;
    }
    case kGsRegZbuf1:
    case kGsRegZbuf2: {
      GsZbuf& z = m_contexts[reg - kGsRegZbuf1].zbuf;
      z.zbp = static_cast<uint32_t>(bits(value, 0, 8));
      // Z formats are the 0x30 group of pixel storage modes; the register
      // holds only the low four bits.
      z.zpsm = static_cast<uint8_t>(bits(value, 24, 27) + 0x30);
      z.zmsk = static_cast<uint8_t>(bits(value, 32, 32));
      break;
    }
    case kGsRegBitbltbuf:
      // BITBLTBUF, TRXPOS and TRXREG only fill in m_transfer. Nothing reaches the backend until
      // TRXDIR hands over the whole record, so values written after it wait for the next TRXDIR.
      m_transfer.sbp = static_cast<uint32_t>(bits(value, 0, 13));
      m_transfer.sbw = static_cast<uint8_t>(bits(value, 16, 21));
      m_transfer.spsm = static_cast<uint8_t>(bits(value, 24, 29));
      m_transfer.dbp = static_cast<uint32_t>(bits(value, 32, 45));
      m_transfer.dbw = static_cast<uint8_t>(bits(value, 48, 53));
      m_transfer.dpsm = static_cast<uint8_t>(bits(value, 56, 61));
      break;
    case kGsRegTrxpos:
      m_transfer.ssax = static_cast<uint16_t>(bits(value, 0, 10));
      m_transfer.ssay = static_cast<uint16_t>(bits(value, 16, 26));
      m_transfer.dsax = static_cast<uint16_t>(bits(value, 32, 42));
      m_transfer.dsay = static_cast<uint16_t>(bits(value, 48, 58));
      m_transfer.dir = static_cast<uint8_t>(bits(value, 59, 60));
      break;
    case kGsRegTrxreg:
      m_transfer.rrw = static_cast<uint16_t>(bits(value, 0, 11));
      m_transfer.rrh = static_cast<uint16_t>(bits(value, 32, 43));
      break;
    case kGsRegTrxdir:
      m_transfer.xdir = static_cast<uint32_t>(bits(value, 0, 1));
      if (backend) backend->BeginTransfer(m_transfer);
      addTransferHistory();
      addRegisterHistory(reg, value);
      break;
    case kGsRegHwreg: {
      uint8_t data[8];
      gs_detail::storeU64(data, value);
      if (backend) backend->WriteTransferData(data, 8);
      break;
    }
    case kGsRegDispfb1:
      // The display registers live in the privileged block, where the presenter reads them; with
      // no block the write is lost.
      setPrivileged(kGsPrivDispfb1, value);
      break;
    case kGsRegDisplay1:
      setPrivileged(kGsPrivDisplay1, value);
      break;
    case kGsRegDispfb2:
      setPrivileged(kGsPrivDispfb2, value);
      break;
    case kGsRegDisplay2:
      setPrivileged(kGsPrivDisplay2, value);
      break;
    case kGsRegBgcolor:
      setPrivileged(kGsPrivBgcolor, value);
      break;
    case kGsRegSignal:
      // SIGLBLID.SIGID takes the ID bits selected by IDMSK; CSR.SIGNAL is set
      // even when the mask selects nothing.
      mergePrivilegedWord(kGsPrivSiglblid, false, static_cast<uint32_t>(value),
                          static_cast<uint32_t>(value >> 32));
      // Raised after the merge, so a reader that sees SIGNAL set also finds the new ID.
      orPrivileged(kGsPrivCsr, kGsCsrSignal);
      break;
    case kGsRegFinish:
      // FINISH completes once everything before it is drawn.
      if (backend) {
        backend->Flush();
        backend->Synchronize(kGsSyncFinish);
      }
      // Set only after Synchronize returns, since the guest may take the bit as leave to use the
      // finished picture. It is set without a backend too, so that a guest waiting for it goes on.
      orPrivileged(kGsPrivCsr, kGsCsrFinish);
      break;
    case kGsRegLabel:
      mergePrivilegedWord(kGsPrivSiglblid, true, static_cast<uint32_t>(value),
                          static_cast<uint32_t>(value >> 32));
      break;
    default:
      break;
  }

  if (recordedInHistory(reg)) addRegisterHistory(reg, value);
}

// Takes one PACKED quadword as two halves, so bit 64 of the quadword is bit 0 of high. Vertex
// descriptors set the latched values directly and do not move the state generation; those that
// carry a register go through setRegister.
void GS::writePackedRegister(uint32_t descriptor, uint64_t low, uint64_t high) {
  switch (descriptor & 0xFF) {
    case 0x0:  // PRIM
      setRegister(kGsRegPrim, low & 0x7FF);
      break;
    case 0x1:  // RGBAQ: Q comes from the ST descriptor in PACKED data
      // Each component sits in the low byte of its own 32-bit word; m_q is left as it was.
      m_r = static_cast<uint8_t>(bits(low, 0, 7));
      m_g = static_cast<uint8_t>(bits(low, 32, 39));
      m_b = static_cast<uint8_t>(bits(high, 0, 7));
      m_a = static_cast<uint8_t>(bits(high, 32, 39));
      break;
    case 0x2:  // ST with Q
      m_s = gs_detail::floatFromBits(static_cast<uint32_t>(low));
      m_t = gs_detail::floatFromBits(static_cast<uint32_t>(low >> 32));
      m_q = qOrOne(gs_detail::floatFromBits(static_cast<uint32_t>(high)));
      break;
    case 0x3:  // UV
      m_u = static_cast<uint16_t>(bits(low, 0, 13));
      m_v = static_cast<uint16_t>(bits(low, 32, 45));
      break;
    case 0x4:    // XYZF2, no kick when ADC is set
    case 0xC: {  // XYZF3
      // ADC is bit 111 of the quadword, bit 47 of high. With it set the vertex is still queued and
      // moves a strip on, but no primitive is drawn, as with XYZF3.
      const bool kick = (descriptor & 0xFF) == 0x4 && !bits(high, 47, 47);
      queueVertex(static_cast<float>(bits(low, 0, 15)) / 16.0f,
                  static_cast<float>(bits(low, 32, 47)) / 16.0f,
                  static_cast<double>(bits(high, 4, 27)),
                  static_cast<uint8_t>(bits(high, 36, 43)), kick);
      break;
    }
    case 0x5:    // XYZ2, no kick when ADC is set
    case 0xD: {  // XYZ3
      const bool kick = (descriptor & 0xFF) == 0x5 && !bits(high, 47, 47);
      // Z keeps all 32 bits, exactly as through A+D: depth must not depend on
      // the path the vertex took.
      queueVertex(static_cast<float>(bits(low, 0, 15)) / 16.0f,
                  static_cast<float>(bits(low, 32, 47)) / 16.0f,
                  static_cast<double>(bits(high, 0, 31)), m_fog, kick);
      break;
    }
    case 0xA:  // FOG
      // Used by the XYZ2 and XYZ3 vertices that follow; XYZF vertices bring their own.
      m_fog = static_cast<uint8_t>(bits(high, 36, 43));
      break;
    case 0xE:  // A+D
      // The low byte of high names the register and low is its full 64-bit value, so this acts as
      // a single-register write apart from the lock and the forwarding.
      setRegister(static_cast<uint32_t>(high & 0xFF), low);
      break;
    case 0xF:  // NOP
      break;
    case 0x6: case 0x7: case 0x8: case 0x9: case 0xB:
      setRegister(descriptor & 0xFF, low);
      break;
    default:
      break;
  }
}
