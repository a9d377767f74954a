#pragma once
// The IOP's six hardware timers (library timrman) and the video frame
// (library vblank), on the IOP clock. The timers exist only in this model:
// their register addresses identify them, and guest loads and stores at
// those addresses go to the bus's register store without reaching it.
//
// A frame is 615,014 IOP cycles (59.94 frames per second, whatever video
// timing the EE side uses); its blanking ends 38,438 cycles after the frame
// boundary. Frame boundaries are the multiples of 615,014 on the IOP clock.
//
// Contents, by implementing file:
//   iop_timers.cpp   IopHardTimer, IopRootCounters, dispatchTimrman
//   iop_vblank.cpp   IopVblank, dispatchVblank

#include "iop_guest_executor.h"
#include "r3000.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velk::iop {

class IopThreadManager;

inline constexpr uint64_t kIopFrameCycles = 615'014;
inline constexpr uint64_t kIopBlankingCycles = 38'438;
inline constexpr uint64_t kNoEvent = ~uint64_t{0};

struct IopTimerHandler {
  uint32_t function = 0;  // 0 = none
  uint32_t common = 0;
  uint32_t gp = 0;
};

struct IopHardTimer {
  // Fixed identity.
  uint32_t registerBase = 0;
  uint8_t sources = 0;  // allowed count sources: 1 system clock, 2 pixel clock, 4 horizontal line, 8 hold
  uint8_t width = 16;
  uint16_t maxPrescale = 1;
  uint8_t interruptLine = 0;
  // State.
  uint8_t useCount = 0;
  uint32_t source = 1;
  uint32_t prescale = 1;
  uint32_t mode = 0;
  uint32_t status = 0;
  uint32_t counter = 0;
  uint32_t compare = 0;
  uint64_t referenceCycle = 0;
  uint64_t compareEventCycle = kNoEvent;
  uint64_t overflowEventCycle = kNoEvent;
  bool setUp = false;
  bool running = false;
  IopTimerHandler compareHandler;
  IopTimerHandler overflowHandler;

  uint64_t rate() const;  // counts per second by source
  uint64_t elapsedCounts(uint64_t now) const;
  uint32_t currentCount(uint64_t now) const;
  uint64_t cyclesForCounts(uint64_t counts) const;
  void scheduleEvents(uint64_t now);
  void stop(uint64_t now);
  void freeState();  // back to free: the fixed fields kept
  uint32_t widthMask() const { return width == 16 ? 0xFFFFu : 0xFFFF'FFFFu; }
};

class IopRootCounters {
 public:
  IopRootCounters();  // six free, stopped timers
  // The timer of an id, null for a bad id (out of range, free, or a wrong low part).
  IopHardTimer* timerById(uint32_t id);
  static uint32_t timerId(unsigned index);
  // Delivers each running timer's due event (one per timer per call).
  void fireDue(uint64_t now, detail::IopGuestExecutor& executor);
  uint64_t nextEventCycle(uint64_t cap) const;

  std::array<IopHardTimer, 6> timers;
  uint32_t holdModes = 0;  // 4 bits per hold number 0-7
  bool firing = false;
};

bool dispatchTimrman(IopRootCounters& counters, uint16_t index, IopCpuContext& context, uint64_t now);

// A vblank handler registered by a module: it runs as a guest call at every
// frame boundary (edge 0, the start of blanking) or blanking end (edge 1)
// until it is released; handlers of one edge run by priority, then in the
// order they were registered.
struct IopVblankHandler {
  uint32_t edge = 0;
  uint32_t priority = 0;
  uint32_t function = 0;
  uint32_t argument = 0;
  uint32_t gp = 0;
  uint64_t order = 0;
};

class IopVblank {
 public:
  explicit IopVblank(IopThreadManager& threads) : threads(threads) {}
  void reset();
  // The first cycle after now of a frame boundary (edge 0) or a blanking end (edge 1).
  static uint64_t nextEdge(uint64_t now, uint32_t edge);
  void fireDue(uint64_t now, detail::IopGuestExecutor& executor);
  uint64_t nextEventCycle(uint64_t cap) const;

  IopThreadManager& threads;
  std::vector<IopVblankHandler> handlers;
  uint64_t nextEdgeCycle[2] = {kNoEvent, kNoEvent};
  uint64_t nextOrder = 0;
  bool firing = false;
};

bool dispatchVblank(IopVblank& vblank, uint16_t index, IopCpuContext& context, uint64_t now);

}  // namespace velk::iop
