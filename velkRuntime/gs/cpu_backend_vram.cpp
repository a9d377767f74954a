/*
 * Gives callers access to the software backend's GS memory: single pixels, whole snapshots,
 * rectangle clears and copies for display. The band workers write the same memory, so the locking
 * calls take m_lock and deal with queued band work before touching it. A display copy may instead
 * be queued behind that work: beginDisplayCopy then returns a stamp, which waitDisplayCopy blocks
 * on and isDisplayCopyDone polls. The output vector must stay alive and keep its size until that
 * stamp is done.
 */
#include "gs/cpu_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gs/gs.h"

namespace {

// VELK_GS_COMPROBAR_COPIAS: each deferred display copy is checked against an
// immediate copy.
bool copyCheckOn() {
  // The variable is read once per process, and only its first character counts.
  static const bool on = [] {
    const char* value = std::getenv("VELK_GS_COMPROBAR_COPIAS");
    return value && value[0] == '1';
  }();
  return on;
}

}  // namespace

// Takes no lock and waits for no band, so the caller must have done both. Without VRAM it reads as
// 0.
uint32_t GSCpuBackend::readVramUnlocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x,
                                        uint32_t y) const {
  if (!m_vram) return 0;
  return m_pixelTables.read[psm & 63](m_vram, bp, bw, x, y);
}

void GSCpuBackend::writeVramUnlocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x,
                                     uint32_t y, uint32_t value) {
  if (!m_vram) return;
  m_pixelTables.write[psm & 63](m_vram, bp, bw, x, y, value);
}

uint32_t GSCpuBackend::ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bands) m_bands->waitForAll(GsWaitReason::Direct);
  return readVramUnlocked(psm, bp, bw, x, y);
}

void GSCpuBackend::WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                             uint32_t value) {
  std::lock_guard<std::mutex> lock(m_lock);
  drainBands(GsWaitReason::Write);
  writeVramUnlocked(psm, bp, bw, x, y, value);
}

void GSCpuBackend::CopyVram(std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bands) m_bands->waitForAll(GsWaitReason::Direct);
  if (!m_vram || m_vramBytes == 0) {
    out.clear();
    return;
  }
  out.assign(m_vram, m_vram + m_vramBytes);
}

// Fills the scissor rectangle, both edges included, with one colour. False means that nothing was
// written: there is no VRAM, the buffer width is zero, or the format is not 0, 1, 2 or 10.
bool GSCpuBackend::ClearFramebuffer(const GSContext& context, uint32_t colour) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_vram || context.frame.fbw == 0) return false;
  const uint32_t psm = context.frame.psm;
  const uint32_t x0 = context.scissor.scax0, y0 = context.scissor.scay0;
  // A scissor that ends before it starts shrinks to a single column or row: scax0 10 with scax1 5
  // gives x1 = 10.
  const uint32_t x1 = context.scissor.scax1 > x0 ? context.scissor.scax1 : x0;
  const uint32_t y1 = context.scissor.scay1 > y0 ? context.scissor.scay1 : y0;
  // The frame base counts pages and the pixel functions take blocks, 32 to a page, so fbp 140
  // becomes block 4480.
  const uint32_t bp = context.frame.fbp * 32, bw = context.frame.fbw;
  if (m_bands)
    m_bands->waitBeforeAccess(GsWaitReason::Clear, true, bp, bw, psm, int32_t(x0), int32_t(y0), int32_t(x1),
                              int32_t(y1));
  uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF,
           a = colour >> 24;
  // FBA forces the top alpha bit. It is applied before packing, so in the 16-bit formats 0x80
  // passes the test against 64 and sets their single bit.
  if ((context.fba & 1) && psm != 1) a |= 0x80;
  uint32_t value, mask = context.frame.fbmsk;
  if (psm == 0 || psm == 1) {
    value = a << 24 | b << 16 | g << 8 | r;
  } else if (psm == 2 || psm == 10) {
    // The clear's alpha bit is set from 64 upwards (alpha 1.0 is 128 on the
    // GS, so half of it rounds up into the single bit).
    value = r >> 3 | (g >> 3) << 5 | (b >> 3) << 10 | (a >= 64 ? 0x8000u : 0u);
    // Only 16 bits are stored, so colour 0x80FF8040 packs to 0xFE08. Dropping the mask's upper
    // half also spares the read below when no stored bit is protected.
    mask &= 0xFFFF;
  } else {
    return false;
  }
  const GsVramReadFn read = m_pixelTables.read[psm];
  const GsVramWriteFn write = m_pixelTables.write[psm];
  for (uint32_t y = y0; y <= y1; ++y)
    for (uint32_t x = x0; x <= x1; ++x) {
      uint32_t stored = value;
      // Bits set in the mask keep what memory holds: 0xFF000000 leaves the old alpha and replaces
      // the colour.
      if (mask) stored = (value & ~mask) | (read(m_vram, bp, bw, x, y) & mask);
      write(m_vram, bp, bw, x, y, stored);
    }
  return true;
}

// Copies a range of VRAM to the same offset in out, which is sized for all of VRAM. A zero length
// or an offset past the end selects everything. Returns 0 when there is nothing to wait for,
// otherwise the stamp of the queued copy.
uint64_t GSCpuBackend::beginDisplayCopy(std::vector<uint8_t>& out, bool allowDeferred, uint32_t offset,
                                        uint32_t length) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_vram || m_vramBytes == 0) {
    out.clear();
    return 0;
  }
  out.resize(m_vramBytes);
  if (length == 0 || offset >= m_vramBytes) {
    offset = 0;
    length = m_vramBytes;
  }
  // Subtracting avoids the overflow that offset + length could cause; offset is below m_vramBytes
  // by now. With 0x400000 bytes, offset 0x3FF000 and length 0x2000, the length becomes 0x1000.
  if (length > m_vramBytes - offset) length = m_vramBytes - offset;
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  // Mode 42 defers whatever m_asyncDisplayCopy says and mode 103 never does; other modes follow
  // that setting. The caller's consent, the bands and no pending verification are needed in each
  // case.
  const bool deferrable = allowDeferred && m_bands && !m_bands->verificationPending() &&
                          (mode == 42 || (mode != 103 && m_asyncDisplayCopy.load(std::memory_order_relaxed)));
  if (deferrable && !m_bands->idle()) {
    if (copyCheckOn()) {
      // With the bands finished, this snapshot is what the queued copy should deliver.
      // checkDisplayCopy compares the two once the copy is done.
      m_bands->waitForAll(GsWaitReason::Direct);
      std::lock_guard<std::mutex> check(m_copyCheckLock);
      m_copyCheck.assign(m_vram, m_vram + m_vramBytes);
    }
    // The band workers copy their shares in job order; the submitter goes on.
    return m_bands->queueCopy(m_vram + offset, out.data() + offset, length);
  }
  if (m_bands) m_bands->waitForAll(GsWaitReason::Direct);
  std::memcpy(out.data() + offset, m_vram + offset, length);
  return 0;
}

// Holds m_lock while it waits, so other calls that need the lock stall until the stamped job is
// done.
void GSCpuBackend::waitDisplayCopy(uint64_t stamp) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bands) m_bands->waitForJobs(stamp, GsWaitReason::Direct);
}

// Polls without waiting for the bands. The check runs only after the stamp is done, since out is
// still being filled before that. Without bands the answer is always true.
bool GSCpuBackend::isDisplayCopyDone(uint64_t stamp, std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bands && !m_bands->isDone(stamp)) return false;
  checkDisplayCopy(out);
  return true;
}

void GSCpuBackend::checkDisplayCopy(const std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> check(m_copyCheckLock);
  // Empty means no snapshot is waiting. Clearing it below makes each snapshot count once, even if
  // a finished copy is polled again.
  if (m_copyCheck.empty()) return;
  ++m_copyChecks;
  if (m_copyCheck.size() != out.size() || std::memcmp(m_copyCheck.data(), out.data(), out.size()) != 0)
    ++m_copyDifferences;
  m_copyCheck.clear();
  if (m_copyChecks % 200 == 0 || m_copyDifferences == 1)
    std::fprintf(stderr, "[gs:bandas] copias: %llu comprobadas, %llu distintas\n",
                 static_cast<unsigned long long>(m_copyChecks), static_cast<unsigned long long>(m_copyDifferences));
}
