// The mechanics every hook shares: putting a hook at a guest address with
// the function it replaces kept in its slot, returning to the game's caller,
// the form of the log lines, and reading the game's strings and lists.

#include "game/game_layer.h"

#include "core/ps2_runtime.h"

#include <iostream>

namespace velk::game {
namespace {

// Written by installGameLayer before the game thread starts.
std::vector<InstalledHook>& installedList() {
  static std::vector<InstalledHook> list;
  return list;
}

}  // namespace

const std::vector<InstalledHook>& installedHooks() { return installedList(); }
void noteInstalledHook(uint32_t address, const char* name) { installedList().push_back({address, name}); }
void clearInstalledHooks() { installedList().clear(); }

bool hookGuestFunction(PS2Runtime* runtime, uint32_t address, GuestFunction hook, GuestFunction& slot,
                       const char* name) {
  // A miss hands back the missing-function handler (after its report), so a
  // later call of the slot meets the runtime's missing-target policy.
  GuestFunction replaced = runtime->lookupGuestFunction(address);
  if (!runtime->replaceGuestFunction(address, hook)) return false;
  // The function table lives as long as the process, not the runtime: a
  // second install in one process finds its own hook in place. The slot
  // keeps the function the first install saved; saving the hook instead
  // would make it call itself until the stack ran out.
  if (replaced != hook) slot = replaced;
  noteInstalledHook(address, name);
  return true;
}

int32_t guestReturn(R5900Context* ctx, int32_t value) {
  ctx->gpr[kRegV0].s64[0] = value;
  ctx->pc = ctx->gpr[kRegRa].u32[0];
  return value;
}

std::string readGuestString(const uint8_t* rdram, uint32_t address, size_t maximum) {
  std::string text;
  for (size_t i = 0; i < maximum; ++i) {
    const int c = guestRead8(rdram, address + static_cast<uint32_t>(i));
    if (c == 0) break;
    text.push_back(c >= 32 && c <= 126 ? static_cast<char>(c) : '.');
  }
  return text;
}

GuestListSum sumGuestList(const uint8_t* rdram, uint32_t head) {
  GuestListSum result;
  result.usedWord = guestRead32(rdram, head + 12);
  result.maximumWord = guestRead32(rdram, head + 20);
  for (uint32_t node = guestRead32(rdram, head); node != 0 && result.count < 64; node = guestRead32(rdram, node)) {
    result.sum += guestRead32(rdram, node + 12);
    ++result.count;
  }
  return result;
}

std::ostream& eventLine(std::ostream& out, std::string_view family) {
  return out << "[vexra:" << family << "] t=" << secondsSinceStart() << ' ';
}

std::ostream& hexWord(std::ostream& out, uint32_t value) { return out << "0x" << std::hex << value << std::dec; }

}  // namespace velk::game
