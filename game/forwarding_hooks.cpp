// Forwarding hooks: one host function and one slot per installation, each
// calling the function it replaced. Written at installation, before the game
// thread starts; read-only afterwards.

#include "game/forwarding_hooks.h"
#include "game/game_layer.h"

#include <array>
#include <cstdio>
#include <utility>

namespace velk::game {
namespace {

constexpr size_t kForwardingHooks = 128;
std::array<GuestFunction, kForwardingHooks> g_slots{};
size_t g_used = 0;

template <size_t I>
void forwardingHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  g_slots[I](rdram, ctx, runtime);
}

template <size_t... I>
constexpr std::array<GuestFunction, sizeof...(I)> makeHooks(std::index_sequence<I...>) {
  return {&forwardingHook<I>...};
}
constexpr auto kHooks = makeHooks(std::make_index_sequence<kForwardingHooks>{});

}  // namespace

bool installForwardingHook(PS2Runtime* runtime, uint32_t address, const char* name) {
  if (g_used == kForwardingHooks) {
    std::fprintf(stderr, "[vexra] sin sitio para el gancho %s en 0x%x\n", name, address);
    return false;
  }
  if (!hookGuestFunction(runtime, address, kHooks[g_used], g_slots[g_used], name)) return false;
  ++g_used;
  return true;
}

void resetForwardingHooks() {
  g_slots.fill(nullptr);
  g_used = 0;
}

}  // namespace velk::game
