// The GS summary: grouping, the pixel of interest, mixed Q and the report.
#include "gs/gs_summary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// Collects statistics on the primitives drawn during a one-second window and prints them as text.
// printGsSummary passes each primitive under a mutex to GsSummary::add, which hands it to collect
// while the window is open and appends the report at the first primitive after it. collect groups
// primitives by the state text built here, so vertices do not affect grouping. Once the report is
// made, an atomic flag lets later calls return without locking.
std::string summaryKey(const GsPrimitive& p) {
  const GsDrawState& st = p.state;
  const GSContext& c = st.context;
  const uint8_t prim = st.prim & 7;
  std::ostringstream k;
  k << (prim == 6 ? "sprite" : (prim >= 3 && prim <= 5) ? "tri" : prim == 0 ? "punto" : "linea");
  // std::hex stays in force until std::dec, so each run of hexadecimal fields has to switch back
  // before the next decimal one.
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

}  // namespace

GsSummary::GsSummary(double startSeconds, float pixelX, float pixelY)
    : m_start(startSeconds), m_pixelX(pixelX), m_pixelY(pixelY) {}

void GsSummary::add(const GsPrimitive& p, double seconds, std::string& out) {
  // A negative start turns the summary off. With start 12, primitives from 12 up to but not
  // including 13 are collected; the first at 13 or later triggers the report and is not counted
  // itself.
  if (m_start < 0 || m_done || seconds < m_start) return;
  if (seconds >= m_start + 1) {
    out += report();
    m_done = true;
    return;
  }
  collect(p, out);
}

std::string GsSummary::report() const {
  std::vector<const Group*> order;
  for (const auto& entry : m_groups) order.push_back(&entry.second);
  // Largest area first; the stable sort keeps groups of equal area in map order.
  std::stable_sort(order.begin(), order.end(), [](const Group* a, const Group* b) { return a->area > b->area; });
  std::ostringstream out;
  out << "[gs:resumen] " << order.size() << " grupos entre " << m_start << " y " << m_start + 1 << " s\n";
  for (size_t i = 0; i < order.size() && i < 60; ++i) {
    const Group& g = *order[i];
    out << "[gs:resumen] n=" << g.n << " area=" << int64_t(g.area) << " " << g.key << " | " << g.example << " todo=["
        << g.minX << "," << g.minY << "]-[" << g.maxX << "," << g.maxY << "] qMixta=" << g.mixedQ << "\n";
  }
  // Not bound by the limit of 60 above, so a small group that touches the pixel is still listed.
  for (const Group* g : order)
    if (g->pixelHits)
      out << "[gs:resumen] pixel n=" << g->pixelHits << " orden=[" << g->smallestOrder << "," << g->largestOrder << "] "
          << g->key << " |" << g->pixelExample << "\n";
  size_t listed = 0;
  // The count advances only for groups with mixed Q, so the limit of 30 applies to those alone.
  for (const Group* g : order)
    if (g->mixedQ && listed++ < 30)
      out << "[gs:resumen] conQMixta=" << g->mixedQ << " n=" << g->n << " " << g->key << " | " << g->example << "\n";
  return out.str();
}

void GsSummary::collect(const GsPrimitive& p, std::string& out) {
  const GsDrawState& st = p.state;
  const GSContext& c = st.context;
  const uint8_t prim = st.prim & 7;
  const std::string key = summaryKey(p);
  Group& g = m_groups[key];
  if (g.key.empty()) g.key = key;
  ++g.n;
  // Vertices that count for the kind: one for a point, two for a line or sprite, three otherwise.
  const int used = prim == 0 ? 1 : (prim == 1 || prim == 2 || prim == 6) ? 2 : 3;
  // The offset has four fraction bits, dropped here: 27648 becomes 1728, which puts a vertex at x
  // 2048 on window column 320. The scissor and the chosen pixel use the same window coordinates.
  const float ofx = float(c.xyoffset.ofx >> 4), ofy = float(c.xyoffset.ofy >> 4);
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (int i = 0; i < used; ++i) {
    const float x = p.vertices[i].x - ofx, y = p.vertices[i].y - ofy;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  // A box wholly outside the scissor ends up with its maximum below its minimum, which the area
  // step further down relies on to skip it.
  x0 = std::max(x0, float(c.scissor.scax0));
  y0 = std::max(y0, float(c.scissor.scay0));
  x1 = std::min(x1, float(c.scissor.scax1));
  y1 = std::min(y1, float(c.scissor.scay1));
  ++m_primitiveNumber;
  const uint64_t test = c.test;
  // A sprite whose alpha test is NEVER with AFAIL ZB_ONLY writes depth and no colour, so it is
  // taken as a depth clear. Order counts from the latest one: the clear has order 0 and the next
  // primitive 1.
  const bool zClear = prim == 6 && ((test >> 12) & 3) == 2 && (test & 1) && ((test >> 1) & 7) == 0;
  if (zClear) m_lastZClear = m_primitiveNumber;
  const int64_t order = m_primitiveNumber - m_lastZClear;
  g.smallestOrder = std::min(g.smallestOrder, order);
  g.largestOrder = std::max(g.largestOrder, order);
  // A negative x turns the pixel test off, and points and lines are not tested. Only geometry is
  // compared, without scissor, alpha or depth, so a hit does not prove that the pixel was written.
  if (m_pixelX >= 0 && (used == 3 || prim == 6)) {
    const float px = m_pixelX + 0.5f, py = m_pixelY + 0.5f;
    bool hit;
    if (prim == 6) {
      const float ax = p.vertices[0].x - ofx, bx = p.vertices[1].x - ofx;
      const float ay = p.vertices[0].y - ofy, by = p.vertices[1].y - ofy;
      // Corners may come in either order. The upper bound is exclusive, so two sprites sharing an
      // edge do not both claim the pixel.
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
      // Accepting all signs positive or all negative covers both windings. For (0,0), (10,0),
      // (0,10) and pixel 2,2 the edge values are 25, 50 and 25, a hit. A triangle of zero area
      // never hits.
      hit = area != 0 && ((e[0] >= 0 && e[1] >= 0 && e[2] >= 0) || (e[0] <= 0 && e[1] <= 0 && e[2] <= 0));
    }
    if (hit) {
      // Only the group's first hit has its vertices written out; later ones just raise the count.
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
    // S and T are divided by Q, so a Q that changes sign or reaches zero within the triangle
    // breaks the division there. Values 0.5, 0.2, -0.1 count as mixed, and so do 0.5, 0.2, 0;
    // three zeros do not.
    if (!allPositive && !allNegative && !allZero) {
      ++g.mixedQ;
      // The limit of 24 lines spans all groups; the group's own count goes on past it.
      if (m_mixedQLines < 24) {
        ++m_mixedQLines;
        std::ostringstream line;
        line << "[gs:resumen] qMixta tbp=" << c.tex0.tbp0 << " tpsm=" << int(c.tex0.psm) << " tw=" << int(c.tex0.tw)
             << " th=" << int(c.tex0.th) << " prim=" << int(prim);
        for (int m = 0; m < 3; ++m) {
          const GsVertex& v = p.vertices[m];
          line << " v" << m << "=(" << v.x << "," << v.y << ",z=" << v.z << ",q=" << v.q << ",s=" << v.s << ",t="
               << v.t << ",rgba=" << int(v.r) << "/" << int(v.g) << "/" << int(v.b) << "/" << int(v.a) << ")";
        }
        line << "\n";
        out += line.str();
      }
    }
  }
  if (x1 >= x0 && y1 >= y0) {
    // This is the clipped bounding box with inclusive edges, not the pixels covered: 0 to 639 by 0
    // to 447 adds 286720, and a triangle counts its whole box.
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

void printGsSummary(const GsPrimitive& primitive) {
  // Process-wide: the settings read once, the clock from the process start;
  // guarded by its mutex (several backends may draw at once).
  // Without VEXRA_GS_RESUMEN the summary is finished from the start, so that
  // every primitive does not take the mutex and read the clock for nothing.
  static std::atomic<bool> finished{false};
  // Set on the first call, so the seconds count from the first primitive that arrives here.
  static const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();
  static GsSummary* summary = [] {
    double start = -1;
    float x = -1, y = -1;
    // Text that is not a number reads as 0, which opens the window at once.
    if (const char* value = std::getenv("VEXRA_GS_RESUMEN")) start = std::atof(value);
    if (const char* pixel = std::getenv("VEXRA_GS_PIXEL")) std::sscanf(pixel, "%f,%f", &x, &y);
    if (start < 0) finished.store(true, std::memory_order_relaxed);
    return new GsSummary(start, x, y);  // lives to the end of the process
  }();
  static std::mutex mutex;
  // Relaxed order is enough: a thread that still sees false takes the mutex, and add then returns
  // without doing anything.
  if (finished.load(std::memory_order_relaxed)) return;
  std::string out;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
    summary->add(primitive, seconds, out);
    if (summary->done()) finished.store(true, std::memory_order_relaxed);
  }
  // Written after the lock is released, so other drawing threads do not wait for stderr.
  if (!out.empty()) std::fputs(out.c_str(), stderr);
}
