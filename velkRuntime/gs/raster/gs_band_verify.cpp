// The band check (VEXRA_GS_VERIFICAR_BANDAS): batches of band jobs are
// replayed single-threaded on the reference paths from a snapshot of VRAM
// taken when the batch began, and the two results are compared.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gs/cpu_backend.h"
#include "gs/raster/gs_band_tracking.h"

namespace {

// Read from steady_clock, so a change of the system time cannot move the start of checking.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace


// Has to run before the other methods here, since they dereference m_verification without a null
// test. The budget is a number of primitives, parsed with base 0: 4096 and 0x1000 mean the same,
// and text that is not a number gives 0, which leaves the check off.
void GsBandRenderer::initVerification() {
  m_verification = std::make_unique<Verification>();
  Verification& v = *m_verification;
  if (const char* budget = std::getenv("VEXRA_GS_VERIFICAR_BANDAS")) v.budget = std::strtoull(budget, nullptr, 0);
  const char* start = std::getenv("VEXRA_GS_VERIFICAR_BANDAS_DESDE");
  if (!start) start = std::getenv("VEXRA_GS_VERIFICAR_DESDE");
  if (start) v.startSeconds = std::atof(start);
}

bool GsBandRenderer::verificationPending() const { return m_verification->budget != 0; }

// More than a query: while both lists are empty it also opens the batch by taking the snapshot. It
// therefore has to be called before the batch's first primitive or upload changes VRAM. Once
// something is recorded, the start time and the snapshot are left alone until finishVerification
// empties the lists.
bool GsBandRenderer::verificationActive() {
  Verification& v = *m_verification;
  if (v.budget == 0 || !m_backend.vram()) return false;
  if (v.primitives.empty() && v.uploads.empty()) {
    if (secondsSince(v.created) < v.startSeconds) return false;
    // A batch starts from a quiet VRAM.
    waitForAll(GsWaitReason::Verify);
    v.snapshot.assign(m_backend.vram(), m_backend.vram() + kGsVramBytes);
  }
  return true;
}

void GsBandRenderer::verifyAddPrimitive(const GsPrimitive& primitive) { m_verification->primitives.push_back(primitive); }

// The position is the number of primitives recorded so far, which fixes the upload's place among
// them at replay. The source bytes are copied, so the caller's buffer may be reused at once.
void GsBandRenderer::verifyAddUpload(const GsTransferSetup& transfer, const GsTransferState& progress,
                                     const GsTransferCarry& carry, const uint8_t* data, uint32_t bytes,
                                     uint8_t* vram, GsVramWriteFn write) {
  Verification& v = *m_verification;
  v.uploads.push_back({v.primitives.size(), transfer, progress, carry, std::vector<uint8_t>(data, data + bytes),
                       vram, write});
}

bool GsBandRenderer::verificationBatchFull() const { return m_verification->primitives.size() >= 256; }
bool GsBandRenderer::verificationUploadsFull() const { return m_verification->uploads.size() >= 64; }

void GsBandRenderer::finishVerification() {
  Verification& v = *m_verification;
  if (v.primitives.empty() && v.uploads.empty()) return;
  uint8_t* vram = m_backend.vram();
  waitForAll(GsWaitReason::Verify);
  v.bandResult.assign(vram, vram + kGsVramBytes);
  // The band result has to be saved before this rewind overwrites it. VRAM afterwards keeps the
  // reference result, so a difference in one batch does not carry over into the next.
  std::memcpy(vram, v.snapshot.data(), kGsVramBytes);
  size_t next = 0;
  // An upload recorded after two primitives has position 2 and runs just before primitive index 2.
  // The shared cursor makes each upload run once, in recorded order.
  auto replayUploadsAt = [&](size_t position) {
    for (; next < v.uploads.size() && v.uploads[next].position <= position; ++next) {
      Verification::Upload& u = v.uploads[next];
      writeTransferPixels(u.transfer, u.progress, u.data.data(), uint32_t(u.data.size()), u.vram, u.write, &u.carry);
    }
  };
  for (size_t i = 0; i < v.primitives.size(); ++i) {
    replayUploadsAt(i);
    const GsPrimitive& p = v.primitives[i];
    if ((p.state.prim & 7) == 6)
      m_backend.drawSpriteReference(p);
    else
      m_backend.drawTriangleReference(p);
  }
  // Uploads recorded after the last primitive have a position equal to the list size, which the
  // loop never reaches; the largest size_t flushes them.
  replayUploadsAt(~size_t(0));
  v.uploadsVerified += v.uploads.size();
  v.primitivesVerified += v.primitives.size();
  ++v.batches;
  if (std::memcmp(vram, v.bandResult.data(), kGsVramBytes) != 0) {
    size_t differing = 0, first = kGsVramBytes;
    for (size_t i = 0; i < kGsVramBytes; ++i)
      if (vram[i] != v.bandResult[i]) {
        // kGsVramBytes is one past the last valid offset, so it marks that no difference has been
        // found yet.
        if (first == kGsVramBytes) first = i;
        ++differing;
      }
    if (++v.differingBatches <= 20)
      std::fprintf(stderr,
                   "[gs:bandas] verificar: DISTINTO lote %llu (%llu primitivas): %zu bytes, primero 0x%zx "
                   "(bandas %02x, referencia %02x)\n",
                   static_cast<unsigned long long>(v.batches), static_cast<unsigned long long>(v.primitives.size()),
                   differing, first, v.bandResult[first], vram[first]);
  }
  const uint64_t done = v.primitives.size();
  v.primitives.clear();
  v.uploads.clear();
  // Stops at 0 instead of wrapping: a budget of 100 after a batch of 256 becomes 0 and ends the
  // check. A batch of uploads alone costs nothing.
  v.budget = v.budget > done ? v.budget - done : 0;
  if (v.batches % 50 == 0 || v.budget == 0)
    std::fprintf(stderr,
                 "[gs:bandas] verificar: %llu primitivas y %llu subidas en %llu lotes comprobadas, %llu lotes distintos\n",
                 static_cast<unsigned long long>(v.primitivesVerified),
                 static_cast<unsigned long long>(v.uploadsVerified), static_cast<unsigned long long>(v.batches),
                 static_cast<unsigned long long>(v.differingBatches));
}

void GsBandRenderer::fillVerificationCounters(Counters& c) const {
  c.verifiedPrimitives = m_verification->primitivesVerified;
  c.verifiedBatches = m_verification->batches;
  c.differingBatches = m_verification->differingBatches;
}
