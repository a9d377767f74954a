// Two diagnostics of the software backend, both off unless asked for:
// the draw check (VEXRA_GS_VERIFICAR), which draws single primitives by the
// reference path and by the direct path and compares all of VRAM, and the GS
// summary (VEXRA_GS_RESUMEN), which groups one second of primitives by their
// drawing state and reports where the pixels went.
#include "gs/cpu_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

double gsSecondsSinceFirstDraw();

namespace {

// --- the draw check --------------------------------------------------------------

// Process-wide, used by the thread that drives a backend under its lock.
struct DrawCheck {
  std::atomic<uint64_t> spriteBudget{0}, triangleBudget{0};
  double fromSeconds = 0;
  std::vector<uint8_t> before, reference;
  std::atomic<uint64_t> checks[2] = {}, differences[2] = {};
  std::mutex mutex;  // the copies, when several backends check at once
};

DrawCheck& drawCheck() {
  static DrawCheck* check = [] {
    auto* c = new DrawCheck;  // lives to the end of the process
    if (const char* value = std::getenv("VEXRA_GS_VERIFICAR")) {
      const uint64_t budget = std::strtoull(value, nullptr, 0);
      c->spriteBudget.store(budget);
      c->triangleBudget.store(budget);
    }
    if (const char* from = std::getenv("VEXRA_GS_VERIFICAR_DESDE")) c->fromSeconds = std::atof(from);
    return c;
  }();
  return *check;
}

}  // namespace

bool GSCpuBackend::verifyTakes(bool isSprite) {
  DrawCheck& c = drawCheck();
  std::atomic<uint64_t>& budget = isSprite ? c.spriteBudget : c.triangleBudget;
  uint64_t left = budget.load(std::memory_order_relaxed);
  if (left == 0 || gsSecondsSinceFirstDraw() < c.fromSeconds) return false;
  while (left && !budget.compare_exchange_weak(left, left - 1)) {
  }
  return left != 0;
}

void GSCpuBackend::verifyDraw(const GsPrimitive& p, bool isSprite) {
  DrawCheck& c = drawCheck();
  std::lock_guard<std::mutex> lock(c.mutex);
  const size_t bytes = m_vramBytes;
  c.before.assign(m_vram, m_vram + bytes);
  if (isSprite)
    drawSpriteReference(p);
  else
    drawTriangleReference(p);
  c.reference.assign(m_vram, m_vram + bytes);
  std::memcpy(m_vram, c.before.data(), bytes);
  if (isSprite)
    drawSprite(p);
  else
    drawTriangle(p);
  const int kind = isSprite ? 0 : 1;
  const uint64_t number = c.checks[kind].fetch_add(1, std::memory_order_release) + 1;
  if (std::memcmp(m_vram, c.reference.data(), bytes) != 0) {
    const uint64_t differences = c.differences[kind].fetch_add(1, std::memory_order_release) + 1;
    size_t count = 0, first = bytes;
    for (size_t i = 0; i < bytes; ++i)
      if (m_vram[i] != c.reference[i]) {
        if (first == bytes) first = i;
        ++count;
      }
    if (differences <= 20) {
      const GsDrawState& st = p.state;
      std::fprintf(stderr,
                   "[gs:verificar] DISTINTO %s %llu: %zu bytes, primero 0x%zx (%02x frente a %02x) tme=%d fst=%d "
                   "iip=%d abe=%d fge=%d fpsm=%d zpsm=%d tpsm=%d cpsm=%d lineal=%d test=0x%llx alpha=0x%llx\n",
                   isSprite ? "sprite" : "triangulo", static_cast<unsigned long long>(number), count, first,
                   m_vram[first], c.reference[first], st.tme, st.fst, st.iip, st.abe, st.fge,
                   st.context.frame.psm, st.context.zbuf.zpsm, st.context.tex0.psm, st.context.tex0.cpsm,
                   st.bilinear, static_cast<unsigned long long>(st.context.test),
                   static_cast<unsigned long long>(st.context.alpha));
    }
    // The reference result stays.
    std::memcpy(m_vram, c.reference.data(), bytes);
  }
  if (number % 2000 == 0)
    std::fprintf(stderr, "[gs:verificar] %llu %ss comprobados, %llu distintos\n",
                 static_cast<unsigned long long>(number), isSprite ? "sprite" : "triangulo",
                 static_cast<unsigned long long>(c.differences[kind].load()));
}

// --- the GS summary --------------------------------------------------------------------

namespace {

const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();

struct SummaryGroup {
  std::string key;
  uint64_t n = 0;
  double area = 0;
  std::string example;
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  uint64_t mixedQ = 0;
  uint64_t pixelHits = 0;
  int64_t smallestOrder = std::numeric_limits<int64_t>::max();
  int64_t largestOrder = std::numeric_limits<int64_t>::min();
  std::string pixelExample;
};

struct Summary {
  double start = -1;
  float pixelX = -1, pixelY = -1;
  bool done = false;
  std::map<std::string, SummaryGroup> groups;
  int64_t primitiveNumber = 0, lastZClear = 0;
  uint32_t mixedQLines = 0;
  std::mutex mutex;
};

Summary& summary() {
  static Summary* s = [] {
    auto* state = new Summary;
    if (const char* value = std::getenv("VEXRA_GS_RESUMEN")) state->start = std::atof(value);
    if (const char* pixel = std::getenv("VEXRA_GS_PIXEL")) std::sscanf(pixel, "%f,%f", &state->pixelX, &state->pixelY);
    return state;
  }();
  return *s;
}

std::string summaryKey(const GsPrimitive& p) {
  const GsDrawState& st = p.state;
  const GSContext& c = st.context;
  const uint8_t prim = st.prim & 7;
  std::ostringstream k;
  k << (prim == 6 ? "sprite" : (prim >= 3 && prim <= 5) ? "tri" : prim == 0 ? "punto" : "linea");
  k << " tme=" << int(st.tme) << " abe=" << int(st.abe) << " fst=" << int(st.fst) << " fge=" << int(st.fge)
    << " ctxt=" << int(st.ctxt) << " fbp=" << c.frame.fbp << " fpsm=" << int(c.frame.psm) << " fbmsk=0x" << std::hex
    << c.frame.fbmsk << std::dec << " zbp=" << c.zbuf.zbp << " zmsk=" << int(c.zbuf.zmsk) << " tbp=" << c.tex0.tbp0
    << " tbw=" << int(c.tex0.tbw) << " tpsm=" << int(c.tex0.psm) << " tw=" << int(c.tex0.tw) << " th=" << int(c.tex0.th)
    << " tcc=" << int(c.tex0.tcc) << " tfx=" << int(c.tex0.tfx) << " cbp=" << c.tex0.cbp << " cpsm=" << int(c.tex0.cpsm)
    << " csa=" << int(c.tex0.csa) << " test=0x" << std::hex << c.test << " alpha=0x" << c.alpha << " clamp=0x"
    << c.clamp << std::dec << " scissor=(" << c.scissor.scax0 << "," << c.scissor.scay0 << ")-(" << c.scissor.scax1
    << "," << c.scissor.scay1 << ")";
  return k.str();
}

void writeSummary(Summary& s) {
  std::vector<const SummaryGroup*> order;
  for (const auto& entry : s.groups) order.push_back(&entry.second);
  std::stable_sort(order.begin(), order.end(), [](const SummaryGroup* a, const SummaryGroup* b) { return a->area > b->area; });
  std::ostringstream out;
  out << "[gs:resumen] " << order.size() << " grupos entre " << s.start << " y " << s.start + 1 << " s\n";
  for (size_t i = 0; i < order.size() && i < 60; ++i) {
    const SummaryGroup& g = *order[i];
    out << "[gs:resumen] n=" << g.n << " area=" << int64_t(g.area) << " " << g.key << " | " << g.example << " todo=["
        << g.minX << "," << g.minY << "]-[" << g.maxX << "," << g.maxY << "] qMixta=" << g.mixedQ << "\n";
  }
  for (const SummaryGroup* g : order)
    if (g->pixelHits)
      out << "[gs:resumen] pixel n=" << g->pixelHits << " orden=[" << g->smallestOrder << "," << g->largestOrder << "] "
          << g->key << " |" << g->pixelExample << "\n";
  size_t listed = 0;
  for (const SummaryGroup* g : order)
    if (g->mixedQ && listed++ < 30)
      out << "[gs:resumen] conQMixta=" << g->mixedQ << " n=" << g->n << " " << g->key << " | " << g->example << "\n";
  std::fputs(out.str().c_str(), stderr);
}

}  // namespace

void printGsSummary(const GsPrimitive& p) {
  Summary& s = summary();
  if (s.start < 0 || s.done) return;
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.done) return;
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_processStart).count();
  if (t < s.start) return;
  if (t >= s.start + 1) {
    writeSummary(s);
    s.done = true;
    return;
  }
  const GsDrawState& st = p.state;
  const GSContext& c = st.context;
  const uint8_t prim = st.prim & 7;
  SummaryGroup& g = s.groups[summaryKey(p)];
  if (g.key.empty()) g.key = summaryKey(p);
  ++g.n;
  const int used = prim == 0 ? 1 : (prim == 1 || prim == 2 || prim == 6) ? 2 : 3;
  const float ofx = float(c.xyoffset.ofx >> 4), ofy = float(c.xyoffset.ofy >> 4);
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (int i = 0; i < used; ++i) {
    const float x = p.vertices[i].x - ofx, y = p.vertices[i].y - ofy;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  x0 = std::max(x0, float(c.scissor.scax0));
  y0 = std::max(y0, float(c.scissor.scay0));
  x1 = std::min(x1, float(c.scissor.scax1));
  y1 = std::min(y1, float(c.scissor.scay1));
  ++s.primitiveNumber;
  const uint64_t test = c.test;
  const bool zClear = prim == 6 && ((test >> 12) & 3) == 2 && (test & 1) && ((test >> 1) & 7) == 0;
  if (zClear) s.lastZClear = s.primitiveNumber;
  const int64_t order = s.primitiveNumber - s.lastZClear;
  g.smallestOrder = std::min(g.smallestOrder, order);
  g.largestOrder = std::max(g.largestOrder, order);
  if (s.pixelX >= 0 && (used == 3 || prim == 6)) {
    const float px = s.pixelX + 0.5f, py = s.pixelY + 0.5f;
    bool hit;
    if (prim == 6) {
      const float ax = p.vertices[0].x - ofx, bx = p.vertices[1].x - ofx;
      const float ay = p.vertices[0].y - ofy, by = p.vertices[1].y - ofy;
      hit = px >= std::min(ax, bx) && px < std::max(ax, bx) && py >= std::min(ay, by) && py < std::max(ay, by);
    } else {
      float X[3], Y[3];
      for (int i = 0; i < 3; ++i) {
        X[i] = p.vertices[i].x - ofx;
        Y[i] = p.vertices[i].y - ofy;
      }
      const float area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
      float e[3];
      for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        e[i] = (X[j] - X[i]) * (py - Y[i]) - (Y[j] - Y[i]) * (px - X[i]);
      }
      hit = area != 0 && ((e[0] >= 0 && e[1] >= 0 && e[2] >= 0) || (e[0] <= 0 && e[1] <= 0 && e[2] <= 0));
    }
    if (hit) {
      if (g.pixelHits++ == 0) {
        std::ostringstream e;
        for (int m = 0; m < used; ++m) {
          const GsVertex& v = p.vertices[m];
          e << " v" << m << "=(" << v.x << "," << v.y << ",z=" << v.z << ",q=" << v.q << ",s=" << v.s << ",t=" << v.t
            << ",uv=" << (v.u >> 4) << "/" << (v.v >> 4) << ",rgba=" << int(v.r) << "/" << int(v.g) << "/" << int(v.b)
            << "/" << int(v.a) << ")";
        }
        e << " of=(" << (c.xyoffset.ofx >> 4) << "," << (c.xyoffset.ofy >> 4) << ")";
        g.pixelExample = e.str();
      }
    }
  }
  if (st.tme && !st.fst && prim >= 3 && prim <= 5) {
    const float q0 = p.vertices[0].q, q1 = p.vertices[1].q, q2 = p.vertices[2].q;
    const bool allPositive = q0 > 0 && q1 > 0 && q2 > 0, allNegative = q0 < 0 && q1 < 0 && q2 < 0;
    const bool allZero = q0 == 0 && q1 == 0 && q2 == 0;
    if (!allPositive && !allNegative && !allZero) {
      ++g.mixedQ;
      if (s.mixedQLines < 24) {
        ++s.mixedQLines;
        std::ostringstream line;
        line << "[gs:resumen] qMixta tbp=" << c.tex0.tbp0 << " tpsm=" << int(c.tex0.psm) << " tw=" << int(c.tex0.tw)
             << " th=" << int(c.tex0.th) << " prim=" << int(prim);
        for (int m = 0; m < 3; ++m) {
          const GsVertex& v = p.vertices[m];
          line << " v" << m << "=(" << v.x << "," << v.y << ",z=" << v.z << ",q=" << v.q << ",s=" << v.s << ",t="
               << v.t << ",rgba=" << int(v.r) << "/" << int(v.g) << "/" << int(v.b) << "/" << int(v.a) << ")";
        }
        line << "\n";
        std::fputs(line.str().c_str(), stderr);
      }
    }
  }
  if (x1 >= x0 && y1 >= y0) {
    g.area += double(y1 - y0 + 1) * double(x1 - x0 + 1);
    g.minX = std::min(g.minX, x0);
    g.minY = std::min(g.minY, y0);
    g.maxX = std::max(g.maxX, x1);
    g.maxY = std::max(g.maxY, y1);
  }
  if (g.example.empty()) {
    const GsVertex& v = p.vertices[0];
    std::ostringstream e;
    e << "v0=(" << v.x << "," << v.y << "," << v.z << ") stq=(" << v.s << "," << v.t << "," << v.q << ") uv=("
      << (v.u >> 4) << "," << (v.v >> 4) << ") rgba=(" << int(v.r) << "," << int(v.g) << "," << int(v.b) << ","
      << int(v.a) << ") caja=[" << x0 << "," << y0 << "]-[" << x1 << "," << y1 << "]";
    g.example = e.str();
  }
}
