// The dense guest function table, its lookup with the per-thread trace of
// recent targets, and replacement of entries by hooks.
#include "function_table.h"
#include "hex_text.h"
#include "repeated_warning.h"

#include "handler_names.h"
#include "ps2_runtime.h"
#include "registrar.h"

#include <cstdio>
#include <string>

// Entry i stands for guest address tableBase + 4 * i; a null entry means that address has no
// function.
GuestFunctionTable guestFunctionTable;

namespace {

// recentGuestTargets: one ring per host thread, so lookups made while hooks
// are installed (main thread) and by the game thread do not mix.
struct RecentGuestTargets {
  // next is the slot the following record goes into. Once wrapped is set, all 64 slots hold
  // targets and next points at the oldest.
  uint32_t pcs[64] = {};
  uint32_t next = 0;
  bool wrapped = false;
};
thread_local RecentGuestTargets recentGuestTargets;

}  // namespace

// Adds entries to the table, rebuilding it only when the range changes, so several lists can be
// loaded over the same range. A later entry for an address replaces the earlier one, hooks
// included. Returns how many entries fell outside the range.
size_t fillGuestFunctionTable(uint32_t tableBase, uint32_t tableEnd, const GuestFunctionEntry* entries,
                              size_t count) {
  tableBase &= ~3u;
  tableEnd &= ~3u;
  if (tableEnd < tableBase) tableEnd = tableBase;
  GuestFunctionTable& table = guestFunctionTable;
  if (table.tableBase != tableBase || table.tableEnd != tableEnd) {
    const uint32_t newCount = (tableEnd - tableBase) / 4;
    GuestFunction* fresh = new GuestFunction[newCount]();
    // Entries are carried over by guest address, not by index: if the base moves from 0x100000 to
    // 0xFFFF0, old index 0 becomes index 4. Those outside the new range are dropped.
    for (uint32_t i = 0; i < table.entryCount; ++i) {
      const uint32_t pc = table.tableBase + 4 * i;
      if (table.entries[i] && pc >= tableBase && pc < tableEnd) fresh[(pc - tableBase) / 4] = table.entries[i];
    }
    // The old array is freed here, so a pointer into entries must not be kept across a call that
    // changes the range.
    delete[] table.entries;
    table.entries = fresh;
    table.tableBase = tableBase;
    table.tableEnd = tableEnd;
    table.entryCount = newCount;
  }
  size_t ignored = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t index = table.indexOf(entries[i].address);
    if (index < table.entryCount)
      table.entries[index] = entries[i].function;
    else
      ++ignored;
  }
  return ignored;
}

void recordGuestTarget(uint32_t pc) {
  RecentGuestTargets& ring = recentGuestTargets;
  ring.pcs[ring.next] = pc;
  ring.next = (ring.next + 1) % 64;
  if (ring.next == 0) ring.wrapped = true;
}

void clearGuestCallTrace() { recentGuestTargets = RecentGuestTargets{}; }

std::string formatGuestCallTrace() {
  const RecentGuestTargets& ring = recentGuestTargets;
  const uint32_t count = ring.wrapped ? 64 : ring.next;
  if (count == 0) return "(empty)";
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    if (i != 0) text += " -> ";
    // Walks from oldest to newest. With 3 records and next = 3 it starts at slot 0; after
    // wrapping, with next = 5, it starts at slot 5.
    text += "0x" + hexText(ring.pcs[(ring.next + 64 + i - count) % 64]);
  }
  return text;
}

// Has the signature of a guest function so that lookupGuestFunction can return it in place of
// null; the missing target is taken from ctx->pc when it is called.
void missingFunctionHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runtime->handleMissingTarget(rdram, ctx, ctx->pc, 0, IndirectJump, "dispatch");
}

// Never returns null, so the result can be called directly. The target is recorded before the
// lookup, which makes a missing one the last item in the trace it prints.
GuestFunction PS2Runtime::lookupGuestFunction(uint32_t pc) {
  recordGuestTarget(pc);
  const GuestFunctionTable& table = guestFunctionTable;
  const uint32_t index = table.indexOf(pc);
  if (index < table.entryCount && table.entries[index]) return table.entries[index];
  // One line, built whole and written with one call so that it cannot be cut
  // by another thread's output; a guest that keeps jumping to code with no
  // translation is reported the first few times, then counted.
  static RepeatedWarning missing{"No exact recompiled function"};
  const WarningTurn turn = missing.take();
  if (turn == WarningTurn::Show || turn == WarningTurn::ShowLast) {
    const std::string line = "Error: No exact recompiled function for guest PC 0x" + hexText(pc) + " tableBase=0x" +
                             hexText(table.tableBase) + " tableEnd=0x" + hexText(table.tableEnd) +
                             " codeRegion=" + (memory.isCodeAddress(pc) ? "yes" : "no") +
                             " trace=" + formatGuestCallTrace() + "\n";
    std::fputs(line.c_str(), stderr);
    if (turn == WarningTurn::ShowLast) missing.notice();
  }
  return &missingFunctionHandler;
}

// A plain query: unlike lookupGuestFunction it neither records the target in the trace nor warns.
bool PS2Runtime::hasGuestFunction(uint32_t pc) const {
  const GuestFunctionTable& table = guestFunctionTable;
  const uint32_t index = table.indexOf(pc);
  return index < table.entryCount && table.entries[index] != nullptr;
}

// Any slot inside the range can be set, even an empty one. The previous function is not returned,
// so a caller that needs it must look it up first.
bool PS2Runtime::replaceGuestFunction(uint32_t pc, GuestFunction fn) {
  GuestFunctionTable& table = guestFunctionTable;
  const uint32_t index = table.indexOf(pc);
  if (index >= table.entryCount) {
    const std::string line = "[function-table] cannot replace guest PC 0x" + hexText(pc) +
                             ": outside generated dense table [0x" + hexText(table.tableBase) + ", 0x" +
                             hexText(table.tableEnd) + ")\n";
    std::fputs(line.c_str(), stderr);
    return false;
  }
  table.entries[index] = fn;
  return true;
}

// Routes each listed address through its wrapper, with the handler found by name. An entry whose
// name has no handler or whose address is outside the table is skipped and keeps its current
// function; the result counts only those bound.
size_t bindReplacedGuestFunctionList(const ReplacedFunctionEntry* entries, size_t count) {
  size_t bound = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::optional<GuestFunction> handler = resolveStubHandler(entries[i].name);
    if (!handler || !*handler) continue;
    const uint32_t index = guestFunctionTable.indexOf(entries[i].address);
    if (index >= guestFunctionTable.entryCount) continue;
    *entries[i].handler = *handler;
    // The wrapper is installed after its handler pointer is filled in, so it does not enter the
    // table without a handler.
    guestFunctionTable.entries[index] = entries[i].wrapper;
    ++bound;
  }
  return bound;
}

// Undoes bindReplacedGuestFunctionList only where the slot still holds this entry's wrapper. A
// function installed there since, for instance by replaceGuestFunction, stays, and that entry's
// handler pointer is left alone.
size_t unbindReplacedGuestFunctionList(const ReplacedFunctionEntry* entries, size_t count) {
  size_t unbound = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t index = guestFunctionTable.indexOf(entries[i].address);
    if (index >= guestFunctionTable.entryCount || guestFunctionTable.entries[index] != entries[i].wrapper) continue;
    // The entry's own function goes back before the handler is cleared, the reverse of the binding
    // order, so the table no longer leads to the wrapper when its handler becomes null.
    guestFunctionTable.entries[index] = entries[i].own;
    *entries[i].handler = nullptr;
    ++unbound;
  }
  return unbound;
}
