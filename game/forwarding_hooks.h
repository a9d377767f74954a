#pragma once
// Internal to the game layer: hooks of the families that are not built yet.
// Each is installed at its own address in its place in the order, with a
// slot of its own, and only calls the game's function, so the chains and the
// installation order hold before the families arrive.

#include <cstdint>

class PS2Runtime;

namespace velk::game {

// False when the table cannot hold the address or no forwarding hook is left.
bool installForwardingHook(PS2Runtime* runtime, uint32_t address, const char* name);
void resetForwardingHooks();  // a fresh installation (tests)

}  // namespace velk::game
