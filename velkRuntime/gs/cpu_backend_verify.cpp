// The draw check of the software backend (VEXRA_GS_VERIFICAR), off unless
// asked for: single primitives drawn by the reference path and by the direct
// path, all of VRAM compared. The GS summary is in gs_summary.cpp.
#include "gs/cpu_backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

double gsSecondsSinceFirstDraw();

namespace {

// --- the draw check --------------------------------------------------------------

// Process-wide, used by the thread that drives a backend under its lock.
struct DrawCheck {
  // Primitives still to be checked, counted apart: a setting of 500 allows 500 sprites and 500
  // triangles.
  std::atomic<uint64_t> spriteBudget{0}, triangleBudget{0};
  double fromSeconds = 0;
  std::vector<uint8_t> before, reference;
  // Index 0 counts sprites, index 1 triangles.
  std::atomic<uint64_t> checks[2] = {}, differences[2] = {};
  std::mutex mutex;  // the copies, when several backends check at once
  std::atomic<GSCpuBackend::DrawCheckDirectHook> directHook{nullptr};
};

DrawCheck& drawCheck() {
  static DrawCheck* check = [] {
    auto* c = new DrawCheck;  // lives to the end of the process
    if (const char* value = std::getenv("VEXRA_GS_VERIFICAR")) {
      // Base 0 also accepts hexadecimal, so 0x10 means 16. Text that is not a number gives 0,
      // which leaves the check off.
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

// Claims one check from the budget of this kind; true means the unit is spent. The time test comes
// before the claim, so primitives drawn before fromSeconds use nothing up.
bool GSCpuBackend::verifyTakes(bool isSprite) {
  DrawCheck& c = drawCheck();
  std::atomic<uint64_t>& budget = isSprite ? c.spriteBudget : c.triangleBudget;
  uint64_t left = budget.load(std::memory_order_relaxed);
  if (left == 0 || gsSecondsSinceFirstDraw() < c.fromSeconds) return false;
  // A failed exchange reloads left with the current value, so the budget never drops below zero.
  // If two threads see 1, one swaps in 0 and leaves with left at 1, while the other reloads 0 and
  // returns false.
  while (left && !budget.compare_exchange_weak(left, left - 1)) {
  }
  return left != 0;
}

// Draws the primitive twice from the same starting memory and compares every byte of VRAM. Nothing
// else may write VRAM meanwhile, or the write would show up as a difference between the paths.
// m_vram must be set, as it is not tested here.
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
  // Puts the starting picture back; otherwise the direct path would blend and depth-test against
  // the reference path's own output.
  std::memcpy(m_vram, c.before.data(), bytes);
  if (isSprite)
    drawSprite(p);
  else
    drawTriangle(p);
  // Runs after the direct draw and before the comparison, so whatever a test hook changes in VRAM
  // is counted as a difference.
  if (GSCpuBackend::DrawCheckDirectHook hook = c.directHook.load(std::memory_order_relaxed)) hook(m_vram, m_vramBytes);
  const int kind = isSprite ? 0 : 1;
  // Numbered from 1 within its kind and counted before the comparison, so a reader of the counts
  // can briefly see a check whose difference is not yet added.
  const uint64_t number = c.checks[kind].fetch_add(1, std::memory_order_release) + 1;
  if (std::memcmp(m_vram, c.reference.data(), bytes) != 0) {
    const uint64_t differences = c.differences[kind].fetch_add(1, std::memory_order_release) + 1;
    // first starts at bytes, an index the loop cannot reach, to mean that no difference has been
    // found yet.
    size_t count = 0, first = bytes;
    for (size_t i = 0; i < bytes; ++i)
      if (m_vram[i] != c.reference[i]) {
        if (first == bytes) first = i;
        ++count;
      }
    // Only the first 20 differences of each kind are described; later ones are still counted and
    // still replaced by the reference result.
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

GSCpuBackend::DrawCheckCounts GSCpuBackend::drawCheckCounts() {
  DrawCheck& c = drawCheck();
  return {c.checks[0].load(std::memory_order_acquire), c.differences[0].load(std::memory_order_acquire),
          c.checks[1].load(std::memory_order_acquire), c.differences[1].load(std::memory_order_acquire)};
}

// A null hook turns the call in verifyDraw off again.
void GSCpuBackend::setDrawCheckDirectHookForTest(DrawCheckDirectHook hook) {
  drawCheck().directHook.store(hook, std::memory_order_relaxed);
}
