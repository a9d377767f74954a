/*
 * Loads the guest's CLUT from VRAM into a 512-entry buffer and expands it to 32-bit colours when a
 * draw asks for them. The two steps meet in m_clutGeneration: each load moves it, and fetchClut
 * expands again once it differs.
 */
#include "gs/cpu_backend.h"

#include "gs/gs.h"

#include "gs/raster/gs_texel.h"

void GSCpuBackend::LoadClut(const GsTex0& tex0, const GsTexClut& texclut) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_vram || !m_clutControl.loads(tex0)) return;
  // With csm 1 the wait covers 256 pixels of one row: cou 2 gives columns 32 to 287.
  if (m_bands && abExperimentMode.load(std::memory_order_relaxed) != 46) {
    // Pending jobs that write the CLUT's source go first.
    if (tex0.csm == 1)
      m_bands->waitBeforeAccess(GsWaitReason::Clut, false, tex0.cbp, texclut.cbw ? texclut.cbw : 1, tex0.cpsm,
                                texclut.cou * 16, texclut.cov, texclut.cou * 16 + 255, texclut.cov);
    else
      m_bands->waitBeforeAccess(GsWaitReason::Clut, false, tex0.cbp, 1, tex0.cpsm, 0, 0, 15, 15);
  }
  loadClutBuffer(tex0, texclut);
}

void GSCpuBackend::loadClutBuffer(const GsTex0& tex0, const GsTexClut& texclut) {
  ++m_clutGeneration;
  loadClutEntries(m_clut, m_vram, tex0, texclut);
}

const uint32_t* GSCpuBackend::fetchClut(const GsDrawState& state) {
  const GsTex0& t = state.context.tex0;
  uint64_t key = clutKey(t.cpsm, t.csm, t.csa, t.psm, state.ta0, state.aem, state.ta1);
  // The generations start at 1 and 0, so the first call expands.
  if (m_expandedGeneration != m_clutGeneration || m_expandedKey != key) {
    expandClut(m_expandedClut, m_clut, t.cpsm, t.csm, t.csa, t.psm, state.ta0, state.aem,
               state.ta1);
    m_expandedGeneration = m_clutGeneration;
    m_expandedKey = key;
  }
  return m_expandedClut;
}
