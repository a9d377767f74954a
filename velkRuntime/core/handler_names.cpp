// Lookup of the library-name handler table and the per-row handlers.

#include "handler_names.h"

#include "neighbour_services.h"
#include "r5900_context.h"

#include <array>
#include <atomic>
#include <utility>

namespace {

// Turns a handler name into a function pointer and runs the table row behind it. Resolving goes
// through canonicalHandlerName to a row number, and each row has its own generated function that
// passes this number to runRow, which acts on the row's kind. Implementations sit in
// g_implementations and are read at call time, so a pointer resolved before its unit installs
// anything still reaches the later implementation.
constexpr size_t kMaxRows = 669;

// Implementations installed by the units, one slot per row.
std::array<std::atomic<GuestFunction>, kMaxRows> g_implementations{};

int32_t rowOf(HandlerList list, std::string_view name) {
  for (size_t i = 0; i < kHandlerRowCount; ++i)
    if (kHandlerRows[i].list == list && name == kHandlerRows[i].name) return static_cast<int32_t>(i);
  return -1;
}

// A kernel-call match wins even when it needs the underscore rule and the library list holds the
// exact name.
int32_t resolveRow(std::string_view name) {
  std::string_view canonical = canonicalHandlerName(name, HandlerList::KernelCall);
  if (!canonical.empty()) return rowOf(HandlerList::KernelCall, canonical);
  canonical = canonicalHandlerName(name, HandlerList::Library);
  if (!canonical.empty()) return rowOf(HandlerList::Library, canonical);
  return -1;
}

// Ends the guest call: the upper half of v0 is cleared and pc goes to ra.
void setReturn(R5900Context* ctx, int64_t value) {
  ctx->gpr[kRegV0].s64[0] = value;
  ctx->gpr[kRegV0].u64[1] = 0;
  ctx->pc = ctx->gpr[kRegRa].u32[0];
}

// GuestFunction has no room for a row number, so it is a template argument and every row gets a
// distinct pointer.
template <size_t Row>
void rowHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

template <size_t... Rows>
constexpr std::array<GuestFunction, sizeof...(Rows)> makeHandlers(std::index_sequence<Rows...>) {
  return {&rowHandler<Rows>...};
}

// Covers rows 0 to 668, the 124 kernel-call names plus 545 library entries. A longer row table
// needs a larger kMaxRows, since row numbers index this array directly.
const std::array<GuestFunction, kMaxRows> kRowHandlers = makeHandlers(std::make_index_sequence<kMaxRows>{});

void runRow(size_t row, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const HandlerRow& entry = kHandlerRows[row];
  switch (entry.kind) {
    case HandlerKind::Return0: setReturn(ctx, 0); return;
    case HandlerKind::Return1: setReturn(ctx, 1); return;
    case HandlerKind::ReturnA0: setReturn(ctx, ctx->gpr[kRegA0].s32[0]); return;
    case HandlerKind::ReportOnly: reportUnimplementedStub(entry.name, rdram, ctx, runtime); return;
    case HandlerKind::Alias: {
      // Looked up at every call and in both lists, not just the alias's own. A chain of aliases
      // must end in a row of another kind, or the calls would recurse without end.
      int32_t target = resolveRow(entry.target);
      if (target >= 0) {
        kRowHandlers[static_cast<size_t>(target)](rdram, ctx, runtime);
      } else {
        reportUnimplementedStub(entry.name, rdram, ctx, runtime);
      }
      return;
    }
    case HandlerKind::Bound:
      // The acquire load pairs with the release store in installHandlerImplementation; an empty
      // slot reports the call.
      if (GuestFunction implementation = g_implementations[row].load(std::memory_order_acquire)) {
        implementation(rdram, ctx, runtime);
      } else {
        reportUnimplementedStub(entry.name, rdram, ctx, runtime);
      }
      return;
  }
}

template <size_t Row>
void rowHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runRow(Row, rdram, ctx, runtime);
}

}  // namespace

// The view returned points at the table's own name, so it outlives the argument.
std::string_view canonicalHandlerName(std::string_view name, HandlerList list) {
  if (name.empty()) return {};
  for (size_t i = 0; i < kHandlerRowCount; ++i)
    if (kHandlerRows[i].list == list && name == kHandlerRows[i].name) return kHandlerRows[i].name;
  if (name.front() == '_') {
    std::string_view shorter = name.substr(1);
    for (size_t i = 0; i < kHandlerRowCount; ++i)
      if (kHandlerRows[i].list == list && shorter == kHandlerRows[i].name) return kHandlerRows[i].name;
    // A name that begins with an underscore is never tried with a second one.
    return {};
  }
  for (size_t i = 0; i < kHandlerRowCount; ++i) {
    std::string_view entry = kHandlerRows[i].name;
    if (kHandlerRows[i].list == list && entry.size() == name.size() + 1 && entry.front() == '_' &&
        entry.substr(1) == name)
      return entry;
  }
  return {};
}

std::optional<GuestFunction> resolveStubHandler(std::string_view handlerName) {
  int32_t row = resolveRow(handlerName);
  if (row < 0) return std::nullopt;
  return kRowHandlers[static_cast<size_t>(row)];
}

bool installHandlerImplementation(HandlerList list, std::string_view name, GuestFunction implementation) {
  bool installed = false;
  // Goes on after a match, because a name may stand in several rows of the list and each Bound one
  // gets the implementation.
  for (size_t i = 0; i < kHandlerRowCount; ++i) {
    if (kHandlerRows[i].list != list || name != kHandlerRows[i].name) continue;
    if (kHandlerRows[i].kind != HandlerKind::Bound) continue;
    g_implementations[i].store(implementation, std::memory_order_release);
    installed = true;
  }
  return installed;
}

GuestFunction installedHandlerImplementation(HandlerList list, std::string_view name) {
  const int32_t row = rowOf(list, name);
  if (row < 0 || kHandlerRows[static_cast<size_t>(row)].kind != HandlerKind::Bound) return nullptr;
  return g_implementations[static_cast<size_t>(row)].load(std::memory_order_acquire);
}
