/*
 * Carries out GS memory transfers for the software backend. BeginTransfer stores the setup and
 * resets the progress, and the direction then decides the rest. Local-to-local copies finish
 * inside that call, local-to-host pixels are packed at once into m_localToHost for
 * ConsumeLocalToHostBytes to hand out, and host-to-local data arrives afterwards through
 * WriteTransferData, in as many pieces as the caller likes. All three entry points hold m_lock,
 * because they share the setup, the progress and the read-out buffer.
 */
#include "gs/cpu_backend.h"

#include <cstdio>
#include <cstring>

#include "gs/gs.h"

void GSCpuBackend::BeginTransfer(const GsTransferSetup& setup) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_transfer = setup;
  m_progress.x = setup.dsax;
  m_progress.y = setup.dsay;
  m_progress.totalPixels = uint32_t(setup.rrw) * setup.rrh;
  m_progress.pixelsDone = 0;
  m_progress.xdir = setup.xdir;
  m_progress.localToHostPending = 0;
  m_carry = GsTransferCarry{};

  if (m_bands) {
    // The pages and blocks an upload will touch are worked out once here, and WriteTransferData
    // passes them to the bands with each piece of data.
    m_uploadPages = GsPageMask{};
    m_uploadBlocks.clear();
    m_uploadDescription[0] = '\0';
    if (setup.xdir == kGsXdirHostToLocal) {
      if (setup.rrw && setup.rrh) {
        const uint32_t dbw = setup.dbw ? setup.dbw : 1;
        const int32_t x0 = setup.dsax, y0 = setup.dsay;
        // The corners are inclusive: dsax 16 with rrw 64 gives x1 = 79. An empty rectangle would
        // put x1 before x0, hence the size test above.
        const int32_t x1 = x0 + setup.rrw - 1, y1 = y0 + setup.rrh - 1;
        pageMaskOfRect(m_uploadPages, setup.dbp, dbw, setup.dpsm, x0, y0, x1, y1);
        collectRectBlocks(m_uploadBlocks, setup.dbp, dbw, setup.dpsm, x0, y0, x1, y1);
      }
      if (GsBandRenderer::waitLogOn())
        std::snprintf(m_uploadDescription, sizeof m_uploadDescription, "subida dbp=0x%x dbw=%u dpsm=0x%x (%u,%u) %ux%u",
                      setup.dbp, setup.dbw, setup.dpsm, setup.dsax, setup.dsay, setup.rrw, setup.rrh);
    } else if (setup.xdir == kGsXdirLocalToHost || setup.xdir == kGsXdirLocalToLocal) {
      // Both directions read VRAM on this thread further down, so queued band work has to land
      // first.
      drainBands(GsWaitReason::Transfer);
    }
  }

  if (setup.xdir == kGsXdirLocalToLocal) {
    if (!m_vram) return;
    const uint32_t total = uint32_t(setup.rrw) * setup.rrh;
    const GsVramReadFn read = m_pixelTables.read[setup.spsm & 63];
    const GsVramWriteFn write = m_pixelTables.write[setup.dpsm & 63];
    const uint32_t sbw = setup.sbw ? setup.sbw : 1, dbw = setup.dbw ? setup.dbw : 1;
    // Pixel by pixel in the order TRXPOS.DIR gives, so that overlapping copies
    // behave as the direction prescribes: bit 1 runs right to left, bit 0
    // bottom to top.
    for (uint32_t n = 0; n < total; ++n) {
      // With rrw 4 and rrh 2, n = 5 is pixel (1,1); dir 2 turns it into (2,1) and dir 3 into
      // (2,0). A zero rrw makes total zero, so the division is never reached.
      uint32_t sx = n % setup.rrw, sy = n / setup.rrw;
      if (setup.dir & 2) sx = setup.rrw - 1 - sx;
      if (setup.dir & 1) sy = setup.rrh - 1 - sy;
      uint32_t value = read(m_vram, setup.sbp, sbw, setup.ssax + sx, setup.ssay + sy);
      write(m_vram, setup.dbp, dbw, setup.dsax + sx, setup.dsay + sy, value);
    }
    if (total) m_progress.pixelsDone = total;
    // The copy is complete, and WriteTransferData ignores data under this direction.
    m_progress.xdir = kGsXdirNone;
    return;
  }
  if (setup.xdir == kGsXdirLocalToHost) readLocalToHost();
}

// Runs with m_lock held and the bands drained by BeginTransfer. Bytes left unread from an earlier
// transfer are dropped.
void GSCpuBackend::readLocalToHost() {
  m_localToHost.clear();
  m_localToHostPosition = 0;
  if (!m_vram) return;
  const GsTransferSetup& s = m_transfer;
  uint32_t bits;
  switch (s.spsm) {
    case 1: case 49: bits = 24; break;
    case 2: case 10: case 50: case 58: bits = 16; break;
    case 19: case 27: bits = 8; break;
    case 20: case 36: case 44: bits = 4; break;
    default: bits = 32; break;
  }
  const uint32_t total = uint32_t(s.rrw) * s.rrh;
  // Rounds up to whole bytes: five 4-bit pixels are 20 bits, so 3 bytes. The 64-bit product keeps
  // large rectangles from overflowing.
  m_localToHost.reserve((uint64_t(bits) * total + 7) / 8);
  const GsVramReadFn read = m_pixelTables.read[s.spsm & 63];
  const uint32_t sbw = s.sbw ? s.sbw : 1;
  auto pixel = [&](uint32_t n) {
    return read(m_vram, s.sbp, sbw, s.ssax + n % s.rrw, s.ssay + n / s.rrw);
  };
  for (uint32_t n = 0; n < total; ++n) {
    if (bits == 4) {
      // The even pixel before has already taken this one as its high nibble: pixels 3 and 0xA make
      // 0xA3. An odd total leaves the last high nibble zero.
      if (n & 1) continue;
      uint32_t low = pixel(n) & 0xF;
      uint32_t high = n + 1 < total ? pixel(n + 1) & 0xF : 0;
      m_localToHost.push_back(uint8_t(low | high << 4));
      continue;
    }
    uint32_t value = pixel(n);
    // Lowest byte first; a 24-bit pixel 0x123456 goes out as 56 34 12.
    for (uint32_t byte = 0; byte < bits / 8; ++byte)
      m_localToHost.push_back(uint8_t(value >> (8 * byte)));
  }
  m_progress.pixelsDone = total;
  m_progress.localToHostPending = m_localToHost.size();
}

// Hands out the next bytes and moves the read position on, so repeated calls drain the buffer.
// With 10 bytes left and maxBytes 16 it returns 10, then 0.
uint32_t GSCpuBackend::ConsumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes) {
  std::lock_guard<std::mutex> lock(m_lock);
  uint64_t size = m_localToHost.size();
  if (!dst || maxBytes == 0 || m_localToHostPosition >= size) return 0;
  uint64_t left = size - m_localToHostPosition;
  uint32_t n = uint32_t(left < maxBytes ? left : maxBytes);
  std::memcpy(dst, m_localToHost.data() + m_localToHostPosition, n);
  m_localToHostPosition += n;
  m_progress.localToHostPending = size - m_localToHostPosition;
  return n;
}

void GSCpuBackend::WriteTransferData(const uint8_t* data, uint32_t bytes) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!data || bytes == 0 || !m_vram || m_progress.xdir != kGsXdirHostToLocal ||
      m_transfer.rrw == 0 || m_transfer.rrh == 0 || m_progress.totalPixels == 0)
    return;
  const GsVramWriteFn write = m_pixelTables.write[m_transfer.dpsm & 63];
  if (m_bands) {
    if (m_bands->queueUpload(m_transfer, m_progress, m_carry, m_uploadPages, m_uploadBlocks, data, bytes, m_vram,
                             write))
      return;
    // The bands did not take the data, so this thread writes it, and only after the waits for band
    // work on the same pages and blocks.
    waitBands();
    m_bands->setLastAction(m_uploadDescription);
    m_bands->waitBeforeUploadWrite(m_uploadPages, m_uploadBlocks);
  }
  writeTransferPixels(m_transfer, m_progress, data, bytes, m_vram, write, &m_carry);
}
