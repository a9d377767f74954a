// The game-override registry. The registry is a function-local static so that
// registrations from any static initialiser work whatever the initialisation
// order; its mutex is constant-initialised.

#include "game_overrides.h"

#include "handler_names.h"
#include "path_names.h"
#include "ps2_runtime.h"
#include "runtime_log.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

namespace {

// Registration appends a descriptor to one shared vector under this mutex; an apply pass copies
// the vector under the lock and walks the copy after releasing it. A callback may therefore
// register, snapshot or clear without deadlocking on the non-recursive mutex, and a descriptor it
// adds is first seen by the next pass. A descriptor runs when its file name, entry point and CRC
// filters all accept the ELF. Binding a handler by name leaves the registry alone: it resolves the
// name and replaces the function at the guest address.
std::mutex gameOverrideRegistryMutex;

// The caller must hold gameOverrideRegistryMutex for as long as it uses the reference, since
// push_back may move the elements.
std::vector<GameOverrideDescriptor>& gameOverrideRegistry() {
  static std::vector<GameOverrideDescriptor> registry;
  return registry;
}

// Letter case is ignored byte by byte; bytes of 0x80 and above pass through
// tolower as unsigned char values.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

void registerGameOverride(const GameOverrideDescriptor& descriptor) {
  if (!descriptor.apply) {
    std::cerr << "[game_overrides] ignoring descriptor with null apply callback.\n";
    return;
  }
  std::lock_guard<std::mutex> lock(gameOverrideRegistryMutex);
  gameOverrideRegistry().push_back(descriptor);
}

std::vector<GameOverrideDescriptor> gameOverrideSnapshot() {
  std::lock_guard<std::mutex> lock(gameOverrideRegistryMutex);
  return gameOverrideRegistry();
}

void clearGameOverridesForTests() {
  std::lock_guard<std::mutex> lock(gameOverrideRegistryMutex);
  gameOverrideRegistry().clear();
}

void applyGameOverrides(PS2Runtime* runtime, const std::string& elfPath, uint32_t entryPc, uint32_t elfCrc32,
                        bool hasCrc) {
  const std::vector<GameOverrideDescriptor> snapshot = gameOverrideSnapshot();
  if (snapshot.empty()) return;
  const std::string matchName = overrideMatchName(elfPath);
  int applied = 0;
  for (const GameOverrideDescriptor& descriptor : snapshot) {
    if (!descriptor.apply) continue;
    if (descriptor.bootFileName && *descriptor.bootFileName &&
        !equalIgnoringCase(descriptor.bootFileName, matchName))
      continue;
    if (descriptor.entryPc != 0 && descriptor.entryPc != entryPc) continue;
    // A descriptor with a CRC cannot match when hasCrc is false, whatever elfCrc32 holds; one with
    // 0 accepts both cases.
    if (descriptor.elfCrc32 != 0 && (!hasCrc || descriptor.elfCrc32 != elfCrc32)) continue;
    const char* name = descriptor.displayName && *descriptor.displayName ? descriptor.displayName : "unnamed";
    logRuntime(std::string("[game_overrides] applying '") + name + "'");
    // An exception here ends the pass: later descriptors do not run and the summary is not logged.
    descriptor.apply(runtime);
    ++applied;
  }
  if (applied) logRuntime("[game_overrides] applied " + std::to_string(applied) + " matching override(s).");
}

bool bindOverrideHandlerByName(PS2Runtime* runtime, uint32_t guestPc, std::string_view handlerName) {
  std::optional<GuestFunction> handler = resolveStubHandler(handlerName);
  if (handler) return runtime->replaceGuestFunction(guestPc, *handler);
  char address[16];
  // Eight hex digits at most plus the terminator, so 16 bytes suffice.
  std::snprintf(address, sizeof address, "%x", guestPc);
  std::cerr << "[game_overrides] unresolved handler '" << handlerName << "' for address 0x" << address << '\n';
  return false;
}
