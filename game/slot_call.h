#pragma once
// Calling the game's function from a hook that patches game data around it.
//
// A hook that zeroes the HUD's enable words, or swaps a car's LOD scale,
// around a call of its slot must put the game's values back only once the
// game's function has really finished. Two things get in the way: the
// function may give the game thread back to the scheduler (the kernel unwinds
// every host frame by EeDispatcherTransfer, and the function resumes later
// from its saved pc), and the function may return to the hook with pc not yet
// at its caller (a transfer that left through the dispatcher instead of a
// nested call). So such a hook
//   - runs the slot to completion: after the slot returns, keeps calling the
//     guest functions at pc until the guest is back at the caller's ra;
//   - restores in a ScopeGuard, which also runs when the call unwinds, so the
//     game's data is never left patched.
//
// Contents (slot_call.cpp): ScopeGuard (inline), runSlotToCompletion.

#include "core/guest_types.h"

#include <cstdint>
#include <utility>

class PS2Runtime;
struct R5900Context;

namespace velk::game {

// Runs `action` when it goes out of scope: on return and on unwind alike.
template <class Action>
class ScopeGuard {
 public:
  explicit ScopeGuard(Action action) : m_action(std::move(action)) {}
  ~ScopeGuard() { m_action(); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  Action m_action;
};
template <class Action>
ScopeGuard(Action) -> ScopeGuard<Action>;

// How far a slot call got.
enum class SlotRun : uint8_t {
  Returned,   // the guest is back at the caller's ra
  Stopped,    // the runtime was asked to stop on the way
  Abandoned,  // pc 0, or the step budget spent, before reaching ra
};
// Guest functions run after the slot before a call counts as lost.
inline constexpr uint32_t kSlotRunStepBudget = 1'000'000;

// Calls `slot` with the hook's own arguments, then runs the guest function at
// pc (PS2Runtime::lookupGuestFunction) until pc is the ra the call started
// with, pc is 0, a stop is requested or kSlotRunStepBudget functions ran.
// A host function that leaves pc as it was, without a dispatch on the way,
// returned to ra (the scheduler reads such a return the same way). An
// unwind (EeDispatcherTransfer) passes through unchanged.
SlotRun runSlotToCompletion(GuestFunction slot, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace velk::game
