// The vertex queue and the drawing kick.
#include "gs.h"

#include "gs_internal.h"
#include "threaded_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using gs_detail::bits;

namespace {

// Vertices a primitive of each kind needs; 0 for kind 7 (no primitive).
constexpr int32_t kVerticesNeeded[8] = {1, 2, 2, 3, 3, 3, 2, 0};

// VELK_GS_COMPROBAR_ESTADO, read once: compare every cached record with a fresh
// build and report differences.
bool stateCheckOn() {
  static const bool on = gs_detail::environmentSwitchOn("VELK_GS_COMPROBAR_ESTADO", false);
  return on;
}

// Totals for the whole process, shared by all GS objects; being atomic they need no lock.
std::atomic<uint64_t> g_statesCompared{0};
std::atomic<uint64_t> g_statesDiffering{0};

void compareWithFresh(const GsPrimitive& cached, const GsPrimitive& fresh, uint8_t prim) {
  bool same = cached.state == fresh.state && cached.vertexCount == fresh.vertexCount;
  for (int i = 0; same && i < cached.vertexCount; ++i)
    same = cached.vertices[i] == fresh.vertices[i];
  if (!same) {
    const uint64_t differences = ++g_statesDiffering;
    // The printing stops after twenty differences while the count goes on, so the summary below
    // still gives the full total.
    if (differences <= 20) std::fprintf(stderr, "[gs:estado] DISTINTO prim=%u\n", prim);
  }
  const uint64_t compared = ++g_statesCompared;
  if (compared % 1'000'000 == 0)
    std::fprintf(stderr, "[gs:estado] %llu primitivas con el mismo estado comprobadas, %llu distintas\n",
                 static_cast<unsigned long long>(compared),
                 static_cast<unsigned long long>(g_statesDiffering.load()));
}

}  // namespace

// Runs once the newest vertex is in its slot. A vertex without a kick still counts: it can
// complete the primitive and move a strip on, and only the drawing is left out.
void GS::vertexKick(bool kick) {
  // Under kind 7 the count keeps growing; keep it in range without changing
  // its slot modulo 6.
  if (m_vertexCount >= 0x7FFF'FFF0) m_vertexCount = 6 + m_vertexCount % 6;
  ++m_vertexCount;
  const uint8_t prim = m_inForce.prim & 7;
  const int32_t needed = kVerticesNeeded[prim];
  if (needed == 0 || m_vertexCount < needed) return;

  // A GPU backend draws from the GIF packets and registers forwarded to it:
  // no record is built for it, no preferred source noted, no draw entry kept.
  if (kick && m_backend && m_backendKind.load(std::memory_order_relaxed) != BackendKind::Gpu) {
    GSRasterBackend* backend = m_backend.get();
    // Experiment 23 goes round the cache: each primitive is built from the registers and sent
    // whole.
    if (abExperimentMode.load(std::memory_order_relaxed) == 23) {
      GsPrimitive fresh;
      buildPrimitive(fresh, needed);
      notePreferredSource(fresh);
      backend->DrawPrimitive(fresh);
    } else {
      PrimitiveCache& cache = m_primitiveCache;
      // The cache belongs to one backend. When that changes, generation 0 forces a full build, so
      // the new backend gets a complete record before drawSameContext is used on it; the cast is
      // also paid once here and not per primitive.
      if (!cache.valid || cache.backend != backend) {
        cache.backend = backend;
        cache.threaded = dynamic_cast<GSThreadedBackend*>(backend);
        cache.generation = 0;
        cache.valid = true;
      }
      // Generation 0 is never current: the constructor's reset moves it.
      const bool hit = cache.generation == m_stateGeneration;
      if (hit) {
        // A hit means no state register was written since the record was built, so its state and
        // vertex count still hold and only the vertices are copied.
        for (int i = 0; i < cache.primitive.vertexCount; ++i)
          cache.primitive.vertices[i] = m_vertices[static_cast<size_t>(i)];
        if (stateCheckOn()) {
          GsPrimitive fresh;
          buildPrimitive(fresh, needed);
          compareWithFresh(cache.primitive, fresh, prim);
        }
      } else {
        buildPrimitive(cache.primitive, needed);
        cache.generation = m_stateGeneration;
      }
      notePreferredSource(cache.primitive);
      // On a hit the threaded backend can queue the vertices alone.
      if (hit && cache.threaded)
        cache.threaded->drawSameContext(cache.primitive);
      else
        backend->DrawPrimitive(cache.primitive);
    }
    addDrawHistory(needed);
  }

  // The oldest vertices leave and the shared ones move down. In a triangle strip with A, B, C
  // queued, B and C go to slots 0 and 1 and the count becomes 2, so D lands in slot 2 and
  // completes B, C, D. A fan keeps slot 0 as its hub; lists and sprites start again from zero.
  switch (prim) {
    case kGsPrimLineStrip:
      m_vertices[0] = m_vertices[1];
      m_vertexCount = 1;
      break;
    case kGsPrimTriStrip:
      m_vertices[0] = m_vertices[1];
      m_vertices[1] = m_vertices[2];
      m_vertexCount = 2;
      break;
    case kGsPrimTriFan:
      m_vertices[1] = m_vertices[2];
      m_vertexCount = 2;
      break;
    default:
      m_vertexCount = 0;
      break;
  }
}

void GS::buildPrimitive(GsPrimitive& out, int32_t needed) const {
  // Clearing first gives unused vertex slots their default values, so nothing of the last
  // primitive stays in a reused record.
  out = GsPrimitive{};
  const int count = std::clamp<int32_t>(needed, 0, 3);
  out.vertexCount = static_cast<uint8_t>(count);
  for (int i = 0; i < count; ++i) out.vertices[i] = m_vertices[static_cast<size_t>(i)];

  GsDrawState& s = out.state;
  s.context = m_contexts[m_inForce.ctxt ? 1 : 0];
  s.prim = m_inForce.prim;
  s.iip = m_inForce.iip;
  s.tme = m_inForce.tme;
  s.fge = m_inForce.fge;
  s.abe = m_inForce.abe;
  s.aa1 = m_inForce.aa1;
  s.fst = m_inForce.fst;
  s.ctxt = m_inForce.ctxt;
  s.fix = m_inForce.fix;
  s.ta0 = m_ta0;
  s.aem = m_aem;
  s.ta1 = m_ta1;
  s.cbw = m_texclut.cbw;
  s.cou = m_texclut.cou;
  s.cov = m_texclut.cov;
  s.pabe = m_pabe;
  s.scanmsk = m_scanmsk;
  s.dimx = m_dimx;
  s.dthe = m_dthe;
  s.colclamp = m_colclamp;
  s.fogcolR = m_fogcolR;
  s.fogcolG = m_fogcolG;
  s.fogcolB = m_fogcolB;
  // Textures are at most 1024 texels on a side.
  s.textureWidth = static_cast<uint16_t>(1u << std::min<unsigned>(s.context.tex0.tw, 10));
  s.textureHeight = static_cast<uint16_t>(1u << std::min<unsigned>(s.context.tex0.th, 10));
  const uint64_t tex1 = s.context.tex1;
  const uint64_t mmin = bits(tex1, 6, 8);
  // MMAG 1 alone is enough. Of the MMIN values, 1 and 4 to 7 count as bilinear: with MMAG 0, MMIN
  // 5 gives 1 and MMIN 2 gives 0.
  s.bilinear = (bits(tex1, 5, 5) == 1 || mmin == 1 || (mmin & 4)) ? 1 : 0;
}

void GS::notePreferredSource(const GsPrimitive& primitive) {
  const GsDrawState& s = primitive.state;
  const GSContext& c = s.context;
  // Placed before the filters below so that any primitive drawn into the noted destination, even a
  // plain triangle, drops the note; a sprite that passes them sets it again.
  if (m_preferredValid && c.frame.fbp == m_preferredDestFbp) m_preferredValid = 0;

  if (s.prim != kGsPrimSprite || primitive.vertexCount < 2) return;
  if (!(s.tme && s.abe && s.fst && s.ctxt)) return;
  if (c.tex0.tbp0 == c.frame.fbp) return;
  // ALPHA A = Cs, B = Cd, C = FIX, D = Cd: Cd + (Cs - Cd) * FIX.
  if ((c.alpha & 0xFF) != 0x64) return;
  const uint64_t fix = bits(c.alpha, 32, 39);
  if (fix != 0x60 && fix != 0x80) return;

  const int32_t ofx = c.xyoffset.ofx / 16;
  const int32_t ofy = c.xyoffset.ofy / 16;
  const int32_t x0 = static_cast<int32_t>(primitive.vertices[0].x) - ofx;
  const int32_t x1 = static_cast<int32_t>(primitive.vertices[1].x) - ofx;
  const int32_t y0 = static_cast<int32_t>(primitive.vertices[0].y) - ofy;
  const int32_t y1 = static_cast<int32_t>(primitive.vertices[1].y) - ofy;
  const int32_t left = std::min(x0, x1);
  const int32_t top = std::min(y0, y1);
  // Turns the exclusive far edge into the last covered pixel, counting at least one. Corners at x
  // 0 and 640 give left 0 and right 639, which just passes the test below; a far corner at 639
  // gives 638 and fails.
  const int32_t right = left + std::max(std::abs(x1 - x0), 1) - 1;
  const int32_t bottom = top + std::max(std::abs(y1 - y0), 1) - 1;
  if (left > 0 || top > 0 || right < 639 || bottom < 447) return;

  m_preferred.tbp0 = c.tex0.tbp0;
  m_preferred.tbw = c.tex0.tbw;
  m_preferred.psm = c.tex0.psm;
  m_preferredDestFbp = c.frame.fbp;
  m_preferredValid = 1;
}

bool GS::getPreferredDisplaySource(GsPreferredSource& out, uint32_t& destinationFbp) {
  EntryLock lock(*this, "getPreferredDisplaySource");
  if (!m_preferredValid) {
    // The outputs are set on this path too, so a caller never reads old values.
    out = GsPreferredSource{};
    destinationFbp = 0;
    return false;
  }
  out = m_preferred;
  destinationFbp = m_preferredDestFbp;
  return true;
}
