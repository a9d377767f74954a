// Drawing entry of the software backend: points and lines through the
// reference pixel routine, sprites and triangles to the band renderer or a
// direct draw, and the draw-time diagnostic switches.
#include "gs/cpu_backend.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "gs/gs.h"
#include "gs/gs_summary.h"
#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texel.h"

namespace {

// VEXRA_GS_OMITIR_TBP: textured triangles of this texture base are dropped.
int64_t omittedTextureBase() {
  // Read once, on the first call; -1 means off, as renderPrimitive acts only on a base of 0 or
  // more.
  static const int64_t base = [] {
    const char* value = std::getenv("VEXRA_GS_OMITIR_TBP");
    return value ? int64_t(std::atoll(value)) : int64_t(-1);
  }();
  return base;
}

// VEXRA_GS_SIN_TRIANGULOS: seconds of drawing after which triangles are dropped.
double trianglesOffAfter() {
  static const double seconds = [] {
    const char* value = std::getenv("VEXRA_GS_SIN_TRIANGULOS");
    return value ? std::atof(value) : -1.0;
  }();
  return seconds;
}

// VEXRA_GS_VOLCAR_TEXTURA "base,first column,first row,texels per row,rows":
// the texels of one texture written once to standard error.
struct TextureDump {
  // A base of -1 means nothing to dump. sscanf fills the fields in order, so a value holding just
  // 64 leaves rows at 0 and prints only the header line.
  int32_t base = -1, column = 0, row = 0, width = 0, rows = 0;
};
TextureDump& textureDump() {
  static TextureDump dump = [] {
    TextureDump d;
    if (const char* value = std::getenv("VEXRA_GS_VOLCAR_TEXTURA"))
      std::sscanf(value, "%d,%d,%d,%d,%d", &d.base, &d.column, &d.row, &d.width, &d.rows);
    return d;
  }();
  return dump;
}

// The steady-clock time of the first draw, the base of the draw-time switches.
std::chrono::steady_clock::time_point drawTimeBase() {
  static const std::chrono::steady_clock::time_point base = std::chrono::steady_clock::now();
  return base;
}

}  // namespace

// A call made before any draw starts the clock itself and gets about 0.
double gsSecondsSinceFirstDraw() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - drawTimeBase()).count();
}

void GSCpuBackend::DrawPrimitive(const GsPrimitive& primitive) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Moves under the lock even for a primitive that draws nothing, since its state may differ from
  // the last one's.
  ++m_drawStateSerial;
  if (m_vram && primitive.vertexCount != 0) renderPrimitive(primitive);
}

void GSCpuBackend::drawSameStatePrimitives(GsPrimitive& primitive, uint32_t count, VertexSource vertices,
                                           void* context) {
  // One lock covers the whole batch, so no other slot can change VRAM or the CLUT between its
  // primitives. The vertices callback runs with it held and must not call a locking entry of this
  // backend, as the mutex is not recursive.
  std::lock_guard<std::mutex> lock(m_lock);
  for (uint32_t n = 0; n < count; ++n) {
    vertices(context, n, primitive);
    if (m_vram && primitive.vertexCount != 0) renderPrimitive(primitive);
  }
}

// The caller holds the lock. Whatever draws on this thread drains the band jobs first, so that its
// writes land after theirs; only submitDraw leaves jobs pending. For sprites and triangles the
// draw check comes first, then the reference paths (mode 1), then the band renderer, and last the
// direct draw, which mode 2 forces.
void GSCpuBackend::renderPrimitive(const GsPrimitive& p) {
  const GsDrawState& st = p.state;
  const GsTex0& tex0 = st.context.tex0;
  const uint8_t prim = st.prim & 7;
  printGsSummary(p);
  if (omittedTextureBase() >= 0 && st.tme && int64_t(tex0.tbp0) == omittedTextureBase() && prim >= 3 && prim <= 5)
    return;
  TextureDump& dump = textureDump();
  if (dump.base >= 0 && st.tme && int64_t(tex0.tbp0) == dump.base) {
    // Cleared at once so that the texture is printed a single time. The drain after it lets queued
    // jobs finish writing texels that are about to be read.
    dump.base = -1;
    drainBands(GsWaitReason::Direct);
    // A height of 0 would make the modulo below divide by zero.
    const uint32_t height = st.textureHeight ? st.textureHeight : 1;
    std::string text = "[gs:textura] tbp=" + std::to_string(tex0.tbp0) + " psm=" + std::to_string(tex0.psm) + " " +
                       std::to_string(st.textureWidth) + "x" + std::to_string(height) +
                       " cbp=" + std::to_string(tex0.cbp) + " csa=" + std::to_string(tex0.csa) + "\n";
    for (int32_t i = 0; i < dump.rows; ++i) {
      // Rows wrap at the texture height: with height 256, first row 250 and i 10, v is 4.
      const uint32_t v = (height + uint32_t(i + dump.row) % height) % height;
      text += "[gs:textura] v=" + std::to_string(v) + ":";
      for (int32_t j = 0; j < dump.width; ++j) {
        uint32_t texel = m_vram ? readPixelByPsm(nullptr, m_vram, tex0.psm, tex0.tbp0, tex0.tbw,
                                                 uint32_t(dump.column + j), v)
                                : 0;
        // Texels of PSMT8 (19) and PSMT4 (20) are palette indices, so the colour printed comes
        // from the CLUT as loaded at this draw.
        if (tex0.psm == 19 || tex0.psm == 20)
          texel = clutLookup(m_clut, st.ta0, st.aem, st.ta1, texel, tex0.cpsm, tex0.csm, tex0.csa, tex0.psm);
        char word[16];
        std::snprintf(word, sizeof word, " %08x", texel);
        text += word;
      }
      text += "\n";
    }
    std::fputs(text.c_str(), stderr);
  }
  (void)drawTimeBase();
  const int32_t mode = abExperimentMode.load(std::memory_order_relaxed);
  switch (prim) {
    case 0: {  // point
      drainBands(GsWaitReason::Direct);
      const GsVertex& v = p.vertices[0];
      // The offset is in sixteenths of a pixel: ofx 0x7000 is 1792 pixels, so a vertex at x 2000
      // lands on column 208. Subtracting in 64 bits keeps an extreme coordinate from overflowing.
      int32_t x = int32_t(int64_t(gsFloatToInt32(v.x)) - (st.context.xyoffset.ofx >> 4));
      int32_t y = int32_t(int64_t(gsFloatToInt32(v.y)) - (st.context.xyoffset.ofy >> 4));
      drawPixel(st, x, y, gsDoubleToUint32(v.z), v.r, v.g, v.b, v.a, v.fog);
      break;
    }
    case 1:
    case 2:
      drainBands(GsWaitReason::Direct);
      drawLine(p);
      break;
    case 3:
    case 4:
    case 5:
      if (trianglesOffAfter() >= 0 && gsSecondsSinceFirstDraw() >= trianglesOffAfter()) return;
      if (verifyTakes(false)) {
        drainBands(GsWaitReason::Direct);
        verifyDraw(p, false);
      } else if (mode == 1) {
        drainBands(GsWaitReason::Direct);
        drawTriangleReference(p);
      } else if (m_bands && mode != 2) {
        m_bands->submitDraw(p, false);
      } else {
        drainBands(GsWaitReason::Direct);
        drawTriangle(p);
      }
      break;
    case 6:
      if (verifyTakes(true)) {
        drainBands(GsWaitReason::Direct);
        verifyDraw(p, true);
      } else if (mode == 1) {
        drainBands(GsWaitReason::Direct);
        drawSpriteReference(p);
      } else if (m_bands && mode != 2) {
        m_bands->submitDraw(p, true);
      } else {
        drainBands(GsWaitReason::Direct);
        drawSprite(p);
      }
      break;
    default:
      break;
  }
}

bool GSCpuBackend::prepareSetup(const GsPrimitive& p, GsPrimitiveSetup& setup) {
  const bool sprite = (p.state.prim & 7) == 6;
  setup.isSprite = sprite ? 1 : 0;
  // A primitive with nothing to draw stops here, before a palette is expanded for it.
  if (!(sprite ? setupSprite(p, setup) : setupTriangle(p, setup))) return false;
  const uint32_t* clut = p.state.tme && psmIsPalettised(p.state.context.tex0.psm) ? fetchClut(p.state) : nullptr;
  buildPrimitiveSetup(setup, p.state, m_vram, m_pixelTables, clut);
  return true;
}

// A direct draw takes the fast paths when its pixels may be drawn in any order.
void GSCpuBackend::drawSprite(const GsPrimitive& p) {
  GsPrimitiveSetup setup;
  if (!prepareSetup(p, setup)) return;
  // Set between the two calls on purpose: the test needs the finished setup, and the renderer is
  // chosen from a setup that already carries the flag.
  setup.fastPathAllowed = gsDrawPixelsIndependent(setup, p.state) ? 1 : 0;
  chooseSpriteRenderer(setup)(&setup, 0, 1, 0);
}

void GSCpuBackend::drawTriangle(const GsPrimitive& p) {
  GsPrimitiveSetup setup;
  if (!prepareSetup(p, setup)) return;
  setup.fastPathAllowed = gsDrawPixelsIndependent(setup, p.state) ? 1 : 0;
  chooseTriangleRenderer(setup)(&setup, 0, 1, 0);
}
