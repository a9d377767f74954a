// The vblank library: waits for the start or the end of the video blanking
// as timed delays of the calling thread, and vblank handlers run as guest
// calls at those edges (registering one used to answer 0 and never run it).
#include "iop_threads.h"
#include "iop_timers.h"

#include <algorithm>

namespace velk::iop {

void IopVblank::reset() {
  handlers.clear();
  nextEdgeCycle[0] = nextEdgeCycle[1] = kNoEvent;
  nextOrder = 0;
  firing = false;
}

uint64_t IopVblank::nextEdge(uint64_t now, uint32_t edge) {
  uint64_t b = (now / kIopFrameCycles) * kIopFrameCycles + (edge ? kIopBlankingCycles : 0);
  if (b <= now) b += kIopFrameCycles;
  return b;
}

// An edge that the clock jumped past several times runs its handlers once.
void IopVblank::fireDue(uint64_t now, detail::IopGuestExecutor& executor) {
  if (firing) return;
  firing = true;
  for (uint32_t edge = 0; edge < 2; ++edge) {
    if (nextEdgeCycle[edge] > now) continue;
    nextEdgeCycle[edge] = nextEdge(now, edge);
    std::vector<IopVblankHandler> due;
    for (const IopVblankHandler& h : handlers)
      if (h.edge == edge) due.push_back(h);
    std::stable_sort(due.begin(), due.end(),
                     [](const IopVblankHandler& a, const IopVblankHandler& b) { return a.priority < b.priority; });
    for (const IopVblankHandler& h : due) {
      // A handler released by an earlier one in this round does not run.
      const bool stillThere = std::any_of(handlers.begin(), handlers.end(),
                                          [&](const IopVblankHandler& x) { return x.order == h.order; });
      if (stillThere) executor.callWithBudget(h.function, h.argument, 0, 0, 0, h.gp, detail::kHandlerBudget);
    }
  }
  firing = false;
}

uint64_t IopVblank::nextEventCycle(uint64_t cap) const { return std::min({cap, nextEdgeCycle[0], nextEdgeCycle[1]}); }

bool dispatchVblank(IopVblank& vblank, uint16_t index, IopCpuContext& c, uint64_t now) {
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2], a3 = c.gpr[kIopA3];
  auto answer = [&](int32_t value) { c.gpr[kIopV0] = static_cast<uint32_t>(value); };
  switch (index) {
    case 4:
    case 6:
      vblank.threads.delayCurrentThread(IopVblank::nextEdge(now, 0), c);
      answer(0);
      return true;
    case 5:
    case 7:
      vblank.threads.delayCurrentThread(IopVblank::nextEdge(now, 1), c);
      answer(0);
      return true;
    case 8: {  // RegisterVblankHandler(edge, priority, handler, argument)
      const uint32_t edge = a0 ? 1 : 0;
      for (const IopVblankHandler& h : vblank.handlers)
        if (h.edge == edge && h.function == a2) {
          answer(kIopErrorFoundHandler);
          return true;
        }
      if (a2 == 0) {
        answer(kIopErrorNotFoundHandler);
        return true;
      }
      vblank.handlers.push_back({edge, a1, a2, a3, c.gpr[kIopGp], vblank.nextOrder++});
      if (vblank.nextEdgeCycle[edge] == kNoEvent) vblank.nextEdgeCycle[edge] = IopVblank::nextEdge(now, edge);
      answer(0);
      return true;
    }
    case 9: {  // ReleaseVblankHandler(edge, handler)
      const uint32_t edge = a0 ? 1 : 0;
      const auto found = std::find_if(vblank.handlers.begin(), vblank.handlers.end(),
                                      [&](const IopVblankHandler& h) { return h.edge == edge && h.function == a1; });
      if (found == vblank.handlers.end()) {
        answer(kIopErrorNotFoundHandler);
        return true;
      }
      vblank.handlers.erase(found);
      if (std::none_of(vblank.handlers.begin(), vblank.handlers.end(),
                       [&](const IopVblankHandler& h) { return h.edge == edge; }))
        vblank.nextEdgeCycle[edge] = kNoEvent;
      answer(0);
      return true;
    }
    default: return false;
  }
}

}  // namespace velk::iop
