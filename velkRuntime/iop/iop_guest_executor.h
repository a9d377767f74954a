#pragma once
// IopGuestExecutor: how host code runs a guest IOP function (a module's entry
// point, an interrupt, alarm or timer handler, a SIF RPC server or command
// handler, a device-driver routine) to its return under a cycle budget and
// gets its v0. The IOP machine (iop_machine.h) is the one implementation; the
// kernel libraries see only this interface.

#include <cstdint>

namespace velk::iop::detail {

// Budgets the system passes: module entry points, SIF handlers and servers,
// driver routines get kGuestCallBudget; interrupt, alarm, timer and vblank
// handlers and pending callbacks kHandlerBudget.
inline constexpr uint32_t kGuestCallBudget = 2'000'000;
inline constexpr uint32_t kHandlerBudget = 100'000;

class IopGuestExecutor {
 public:
  virtual ~IopGuestExecutor() = default;
  virtual uint32_t call(uint32_t pc, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp) = 0;
  // An executor that does not override this runs with its own default budget.
  virtual uint32_t callWithBudget(uint32_t pc, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                                  uint32_t /*budget*/) {
    return call(pc, a0, a1, a2, a3, gp);
  }
};

}  // namespace velk::iop::detail
