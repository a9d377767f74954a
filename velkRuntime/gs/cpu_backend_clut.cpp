#include "gs/cpu_backend.h"

#include "gs/gs.h"

#include "gs/raster/gs_texel.h"

void GSCpuBackend::LoadClut(const GsTex0& tex0, const GsTexClut& texclut) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_vram || !psmIsPalettised(tex0.psm)) return;
  // CLD: 0 no load; 1 load; 2 and 3 remember CBP in CBP0 / CBP1 and load;
  // 4 and 5 load only when CBP differs from CBP0 / CBP1; 6 and 7 no load.
  switch (tex0.cld) {
    case 1: break;
    case 2: m_cbp0 = tex0.cbp; break;
    case 3: m_cbp1 = tex0.cbp; break;
    case 4:
      if (tex0.cbp == m_cbp0) return;
      m_cbp0 = tex0.cbp;
      break;
    case 5:
      if (tex0.cbp == m_cbp1) return;
      m_cbp1 = tex0.cbp;
      break;
    default: return;
  }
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
  if (m_expandedGeneration != m_clutGeneration || m_expandedKey != key) {
    expandClut(m_expandedClut, m_clut, t.cpsm, t.csm, t.csa, t.psm, state.ta0, state.aem,
               state.ta1);
    m_expandedGeneration = m_clutGeneration;
    m_expandedKey = key;
  }
  return m_expandedClut;
}
