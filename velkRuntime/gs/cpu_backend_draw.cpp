#include "gs/cpu_backend.h"

#include "gs/raster/gs_convert.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texel.h"

void GSCpuBackend::DrawPrimitive(const GsPrimitive& primitive) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_vram && primitive.vertexCount != 0) renderPrimitive(primitive);
}

void GSCpuBackend::renderPrimitive(const GsPrimitive& p) {
  const GsDrawState& st = p.state;
  switch (st.prim & 7) {
    case 0: {  // point
      const GsVertex& v = p.vertices[0];
      int32_t x = int32_t(int64_t(gsFloatToInt32(v.x)) - (st.context.xyoffset.ofx >> 4));
      int32_t y = int32_t(int64_t(gsFloatToInt32(v.y)) - (st.context.xyoffset.ofy >> 4));
      drawPixel(st, x, y, gsDoubleToUint32(v.z), v.r, v.g, v.b, v.a, v.fog);
      break;
    }
    case 1:
    case 2:
      drawLine(p);
      break;
    case 3:
    case 4:
    case 5:
      drawTriangle(p);
      break;
    case 6:
      drawSprite(p);
      break;
    default:
      break;
  }
}

namespace {

const uint32_t* clutFor(GSCpuBackend& backend, const GsDrawState& state) {
  if (state.tme && psmIsPalettised(state.context.tex0.psm)) return backend.fetchClut(state);
  return nullptr;
}

}  // namespace

void GSCpuBackend::drawSprite(const GsPrimitive& p) {
  GsPrimitiveSetup setup;
  setup.isSprite = 1;
  if (!setupSprite(p, setup)) return;
  buildPrimitiveSetup(setup, p.state, m_vram, m_pixelTables, clutFor(*this, p.state));
  chooseSpriteRenderer(setup)(&setup, 0, 1, 0);
}

void GSCpuBackend::drawTriangle(const GsPrimitive& p) {
  GsPrimitiveSetup setup;
  setup.isSprite = 0;
  if (!setupTriangle(p, setup)) return;
  buildPrimitiveSetup(setup, p.state, m_vram, m_pixelTables, clutFor(*this, p.state));
  chooseTriangleRenderer(setup)(&setup, 0, 1, 0);
}
