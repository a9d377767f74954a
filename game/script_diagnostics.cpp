// What the game's scripts do, printed from a few places in the game's Lua
// core: the errors it raises, which Lua functions it calls most
// (VEXRA_LUA_PERFIL), how its heap fills (VEXRA_LUA_MEMORIA) and every step
// of its screen-flow graph. Every read goes through the 64 MB guest window,
// so a broken Lua state prints odd text, never a host fault. Game thread.

#include "game/game_layer.h"

#include "core/ps2_runtime.h"
#include "debug/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace velk::game {
namespace {

constexpr uint32_t kScriptAllocator = 0x40'495C;

struct GraphHook {
  uint32_t address;
  const char* function;  // graph.<function>
  uint32_t limit;        // 0: every call
};
constexpr GraphHook kGraphHooks[] = {
    {0x28'C9E8, "push", 200},  {0x28'CAE8, "pop", 200}, {0x28'CB98, "result", 200},   {0x28'C9A8, "finish", 200},
    {0x28'CDA8, "outcome", 0}, {0x28'CC90, "init", 20}, {0x28'CCB8, "transition", 5},
};
constexpr size_t kGraphHookCount = std::size(kGraphHooks);

struct DiagnosticsState {
  uint32_t errors = 0;
  std::array<uint32_t, kGraphHookCount> graphCalls{};
  double lastMemoryLine = -1e9, lastProfile = -1e9;
  bool profileStarted = false;
  std::map<uint32_t, uint64_t> profile;
};
DiagnosticsState g_diag;
std::array<GuestFunction, kGraphHookCount> g_graphSlots{};

uint32_t globalState(const uint8_t* rdram, uint32_t L) { return guestRead32(rdram, L + lua::kStateGlobal); }

template <size_t I>
void graphHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GraphHook& hook = kGraphHooks[I];
  const uint32_t L = argument(ctx, 0);
  const bool log = hook.limit == 0 || g_diag.graphCalls[I]++ < hook.limit;
  if (log) {
    std::string args;
    for (int32_t index = 0; index < (hook.limit == 0 ? 1 : 3); ++index) {
      const std::string value = formatGuestLuaValue(rdram, L, index);
      if (value.empty()) break;
      args += (index ? ", " : "") + value;
    }
    eventLine(std::cout, "lua") << "graph." << hook.function << '(' << args << ")\n";
    // The outcomes the front end reports are the events of a scripted input
    // (VEXRA_GUION): a quoted string, given without its quotes.
    if (std::string_view(hook.function) == "outcome" && !debug::scriptedInput().script.empty() &&
        args.size() >= 2 && args.front() == '"' && args.back() == '"')
      debug::stepInputScript(std::string_view(args).substr(1, args.size() - 2));
  }
  if constexpr (std::string_view(kGraphHooks[I].function) == "outcome") applyRaceOverrides(rdram);
  g_graphSlots[I](rdram, ctx, runtime);
}

template <size_t... I>
constexpr std::array<GuestFunction, sizeof...(I)> makeGraphHooks(std::index_sequence<I...>) {
  return {&graphHook<I>...};
}
constexpr auto kGraphFunctions = makeGraphHooks(std::make_index_sequence<kGraphHookCount>{});

std::string describePrototype(const uint8_t* rdram, uint32_t proto) {
  std::string text =
      "linea=" + std::to_string(static_cast<int32_t>(guestRead32(rdram, proto + lua::kProtoLine))) + " k:";
  const uint32_t constants = guestRead32(rdram, proto + lua::kProtoConstants);
  const uint32_t count = std::min<uint32_t>(guestRead32(rdram, proto + lua::kProtoConstantCount), 64);
  int strings = 0;
  for (uint32_t i = 0; i < count && strings < 6; ++i) {
    const uint32_t slot = constants + i * lua::kSlotSize;
    if (guestRead32(rdram, slot) != lua::kTagString) continue;
    text += ' ' + readGuestString(rdram, guestRead32(rdram, slot + 4) + lua::kStringChars, 40);
    ++strings;
  }
  return text;
}

}  // namespace

GuestFunction g_slotLuaError = nullptr, g_slotLuaProfile = nullptr, g_slotLuaMemory = nullptr,
              g_slotLuaRealloc = nullptr;

void resetScriptDiagnostics() { g_diag = DiagnosticsState{}; }

std::string formatGuestLuaValue(const uint8_t* rdram, uint32_t L, int32_t index) {
  const uint32_t base = guestRead32(rdram, L + lua::kStateBase), top = guestRead32(rdram, L + lua::kStateTop);
  const uint32_t slot = base + lua::kSlotSize * static_cast<uint32_t>(index);
  if (index < 0 || slot >= top) return {};
  const uint32_t tag = guestRead32(rdram, slot), value = guestRead32(rdram, slot + 4);
  switch (tag) {
    case lua::kTagNil:
      return "nil";
    case lua::kTagBoolean:
      return value ? "true" : "false";
    case lua::kTagNumber: {
      char text[32];
      std::snprintf(text, sizeof text, "%g", static_cast<double>(guestReadFloat(rdram, slot + 4)));
      return text;
    }
    case lua::kTagString:
      return '"' + readGuestString(rdram, value + lua::kStringChars, 96) + '"';
    default:
      return "<tipo " + std::to_string(tag) + ">";
  }
}

void installLuaGraphTrace(PS2Runtime* runtime) {
  const char* profile = std::getenv("VEXRA_LUA_PERFIL");
  if (profile && std::atoi(profile) != 0)
    hookGuestFunction(runtime, 0x2A'9DD0, hookLuaProfile, g_slotLuaProfile, "hookLuaProfile");
  static constexpr const char* kNames[] = {"hookLuaGraphPush",      "hookLuaGraphPop",     "hookLuaGraphResult",
                                           "hookLuaGraphFinish",    "hookLuaGraphOutcome", "hookLuaGraphInit",
                                           "hookLuaGraphTransition"};
  for (size_t i = 0; i < kGraphHookCount; ++i)
    hookGuestFunction(runtime, kGraphHooks[i].address, kGraphFunctions[i], g_graphSlots[i], kNames[i]);
}

void hookLuaError(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t L = argument(ctx, 0), code = argument(ctx, 1);
  if (g_diag.errors++ < 200) {
    const uint32_t base = guestRead32(rdram, L + lua::kStateBase), top = guestRead32(rdram, L + lua::kStateTop);
    const std::string message =
        top >= base + lua::kSlotSize
            ? formatGuestLuaValue(rdram, L, static_cast<int32_t>((top - base - lua::kSlotSize) / lua::kSlotSize))
            : "?";
    eventLine(std::cout, "lua-error") << "codigo=" << code
                                      << " protegido=" << (guestRead32(rdram, L + lua::kStateErrorJump) ? "si" : "NO")
                                      << " mensaje=" << message << '\n';
    if (code == 4) {
      const uint32_t G = globalState(rdram, L);
      std::cout << "[vexra:lua-error]   sin memoria: frealloc=0x" << std::hex
                << guestRead32(rdram, G + lua::kGlobalAlloc) << " ud=0x"
                << guestRead32(rdram, G + lua::kGlobalAllocData) << std::dec
                << " totalLua=" << guestRead32(rdram, G + lua::kGlobalBytesInUse) << '\n';
    }
    std::string chain;
    debug::printGuestBacktrace(chain, rdram, returnAddress(ctx), ctx->gpr[kRegSp].u32[0], 12);
    std::cout << chain;
  }
  g_slotLuaError(rdram, ctx, runtime);
}

void hookLuaProfile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t L = argument(ctx, 0);
  const uint32_t function = guestRead32(rdram, L + lua::kStateBase) - lua::kSlotSize;
  if (guestRead32(rdram, function) == lua::kTagFunction)
    ++g_diag.profile[guestRead32(rdram, guestRead32(rdram, function + 4) + lua::kClosureProto)];
  const double now = secondsSinceStart();
  if (!g_diag.profileStarted) {
    g_diag.profileStarted = true;
    g_diag.lastProfile = now;
  } else if (now - g_diag.lastProfile >= 5.0) {
    std::vector<std::pair<uint32_t, uint64_t>> list(g_diag.profile.begin(), g_diag.profile.end());
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::cout << "[vexra:luaperfil] t=" << now << " protos=" << list.size() << '\n';
    for (size_t i = 0; i < list.size() && i < 8; ++i)
      std::cout << "[vexra:luaperfil]   0x" << std::hex << list[i].first << std::dec << " x" << list[i].second << ' '
                << describePrototype(rdram, list[i].first) << '\n';
    g_diag.profile.clear();
    g_diag.lastProfile = now;
  }
  g_slotLuaProfile(rdram, ctx, runtime);
}

void hookLuaMemory(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const double now = secondsSinceStart();
  if (now - g_diag.lastMemoryLine >= 1.0) {
    g_diag.lastMemoryLine = now;
    const uint32_t G = globalState(rdram, argument(ctx, 0));
    eventLine(std::cout, "lua-mem") << "bytes=" << guestRead32(rdram, G + lua::kGlobalBytesInUse)
                                    << " umbral=" << guestRead32(rdram, G + lua::kGlobalThreshold)
                                    << " pide=" << argument(ctx, 3) << " heap=0x" << std::hex
                                    << guestRead32(rdram, kScriptAllocator) << " frealloc=0x"
                                    << guestRead32(rdram, G + lua::kGlobalAlloc) << std::dec << '\n';
  }
  g_slotLuaMemory(rdram, ctx, runtime);
}

void hookLuaRealloc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t block = argument(ctx, 1), oldSize = argument(ctx, 2), newSize = argument(ctx, 3);
  g_slotLuaRealloc(rdram, ctx, runtime);
  if (newSize != 0 && ctx->gpr[kRegV0].u32[0] == 0)
    eventLine(std::cout, "lua-frealloc") << "NULL bloque=0x" << std::hex << block << std::dec << " viejo=" << oldSize
                                         << " nuevo=" << newSize << " monton=0x" << std::hex
                                         << guestRead32(rdram, kScriptAllocator) << std::dec << '\n';
}

}  // namespace velk::game
