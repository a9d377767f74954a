// The INTC and DMAC handler lists and the delivery of a raised cause: each
// enabled registration of the cause becomes an invocation, in order-key order.
#include "ee_kernel.h"

#include "core/ps2_runtime.h"

#include <algorithm>

// Returns the new id, or -1 when the list index is above 1 or no id could be allocated. Ids and
// order keys are counted per list. A handler address of 0 is stored like any other, but a raise
// passes over it.
int32_t eeAddHandler(EeKernel& kernel, uint32_t list, int32_t cause, uint32_t handler, bool atEnd, uint32_t arg,
                     uint32_t gp, uint32_t sp) {
  if (list > 1) return -1;
  auto& entries = kernel.handlerLists[list];
  const int32_t id = eeAllocateObjectId(kernel.nextHandlerId[list], entries);
  if (id == 0) return -1;
  // Registrations at the front get -1, -2, ... (each before all earlier ones),
  // at the end 1001, 1002, ... (each after all earlier ones).
  auto& order = kernel.handlerOrder[list];
  // The key, not the id, fixes the call order: adding A at the end, then B and C at the front,
  // gives 1001, -1 and -2, so C runs first, then B, then A.
  const int32_t key = atEnd ? ++order[1] : --order[0];
  entries[id] = EeHandlerEntry{id, cause, handler, arg, gp, sp, true, key};
  return id;
}

// Both id and cause must match for the entry to go; the result is 0 either way.
int32_t eeRemoveHandler(EeKernel& kernel, uint32_t list, int32_t cause, int32_t id) {
  if (list > 1) return 0;
  auto& entries = kernel.handlerLists[list];
  if (auto it = entries.find(id); it != entries.end() && it->second.cause == cause) entries.erase(it);
  return 0;
}

// A disabled entry stays in the list with its order key, so enabling it again restores its old
// place.
int32_t eeSetHandlerEnabled(EeKernel& kernel, uint32_t list, int32_t id, bool enabled) {
  if (list > 1) return 0;
  auto& entries = kernel.handlerLists[list];
  if (auto it = entries.find(id); it != entries.end()) it->second.enabled = enabled;
  return 0;
}

int32_t eeSetInterruptEnabled(EeKernel& kernel, uint32_t list, uint32_t cause, bool enabled) {
  // Causes from 32 up have no bit in the mask, and shifting a 32-bit value that far would be
  // undefined.
  if (list > 1 || cause >= 32) return 0;
  if (enabled)
    kernel.interruptMask[list] |= 1u << cause;
  else
    kernel.interruptMask[list] &= ~(1u << cause);
  return 0;
}

void eeRaiseInterrupt(EeKernel& kernel, uint32_t list, uint32_t cause) {
  if (list > 1) return;
  // The mask gates causes 0 to 31 only; a higher cause goes straight to the handler search.
  if (cause < 32 && (kernel.interruptMask[list] & (1u << cause)) == 0) return;
  std::vector<const EeHandlerEntry*> chosen;
  for (const auto& [id, entry] : kernel.handlerLists[list]) {
    if (!entry.enabled || static_cast<uint32_t>(entry.cause) != cause || entry.handler == 0) continue;
    // An address with no guest function behind it is dropped here, before an invocation is queued
    // for it.
    if (!kernel.runtime || !kernel.runtime->hasGuestFunction(entry.handler)) continue;
    chosen.push_back(&entry);
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const EeHandlerEntry* a, const EeHandlerEntry* b) { return a->order < b->order; });
  if (chosen.empty()) return;
  // Counted only once a handler has been chosen, and shared by the invocations of this raise,
  // which ties them together.
  const uint64_t raise = ++kernel.raiseCount;
  for (const EeHandlerEntry* entry : chosen) {
    EeInvocation invocation;
    invocation.kind = EeInvocationKind::InterruptHandler;
    invocation.raise = raise;
    invocation.context = eeFreshContext();
    invocation.context.pc = entry->handler;
    eeSetRegister(invocation.context, kRegA0, static_cast<int32_t>(cause));
    eeSetRegister(invocation.context, kRegA1, static_cast<int32_t>(entry->arg));
    eeSetRegister(invocation.context, kRegGp, static_cast<int32_t>(entry->gp));
    eeQueueInvocation(kernel, std::move(invocation));
  }
}

void raiseDmacInterrupt(EeKernel& kernel, uint32_t channel) { eeRaiseInterrupt(kernel, kEeDmacList, channel); }
