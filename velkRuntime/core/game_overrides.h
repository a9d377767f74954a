#pragma once
// The game-override registry: how a title's game layer attaches itself. A
// game layer registers a descriptor during static initialisation; after every
// successful ELF load the runtime applies each descriptor that matches the
// loaded ELF by boot-file name (any letter case), entry point and CRC-32.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PS2Runtime;

struct GameOverrideDescriptor {
  const char* displayName = nullptr;   // for the log; null or empty shows "unnamed"
  const char* bootFileName = nullptr;  // null or empty matches any file
  uint32_t entryPc = 0;                // 0 matches any entry
  uint32_t elfCrc32 = 0;               // 0 matches any file
  void (*apply)(PS2Runtime* runtime) = nullptr;  // must not be null
};

// Appends a copy (a null apply is refused with a line on standard error).
void registerGameOverride(const GameOverrideDescriptor& descriptor);

// A game layer defines one static instance with its descriptor.
struct GameOverrideRegistrar {
  explicit GameOverrideRegistrar(const GameOverrideDescriptor& descriptor) { registerGameOverride(descriptor); }
};

// Runs the apply callback of every matching descriptor, without the registry
// lock held; exceptions from a callback propagate.
void applyGameOverrides(PS2Runtime* runtime, const std::string& elfPath, uint32_t entryPc, uint32_t elfCrc32,
                        bool hasCrc);

// Puts the named library or kernel-call handler at a guest address.
bool bindOverrideHandlerByName(PS2Runtime* runtime, uint32_t guestPc, std::string_view handlerName);

// A copy of the registry, in registration order.
std::vector<GameOverrideDescriptor> gameOverrideSnapshot();
// Tests: the registry emptied, for a test binary with no game layer that
// registers descriptors of its own in a case that may run more than once.
void clearGameOverridesForTests();
