// The EE side's record of the IOP modules the game loaded, shared with the
// SIF layer and read by the debugger, and the load of a module that the game
// holds in guest memory. The load itself is the IOP side's, reached through
// the runtime (or through a loader a test installs in its place).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>

#include "core/runtime_log.h"
#include "iop/iop.h"
#include "kernel_call_support.h"
#include "storage/storage_paths.h"

using namespace velk::kernel;

namespace {

// Longest argument block a buffer load accepts, 64 KB; a longer one fails the call before any of
// it is copied.
constexpr uint32_t kModuleArgumentMaximum = 0x1'0000;
constexpr uint32_t kModuleNameHashBytes = 2048;

// The maps, the next id and the log count sit in one view, so a single lock keeps them consistent
// and one assignment resets them.
struct Registry {
  std::mutex lock;  // guards every field
  SifModuleRegistryView view;  // with the count of "[SIF module]" lines
};
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

// Names a module by content, since a buffer has no path: the first 2048 bytes are hashed whatever
// the module's real size, so the same bytes give the same name at any address. The mask wraps
// reads at the end of RAM, and a null RAM pointer hashes as zeros.
std::string iopBufferModuleName(uint8_t* rdram, uint32_t address) {
  uint64_t hash = 0x1465'0FB0'739D'0383ull;
  for (uint32_t i = 0; i < kModuleNameHashBytes; ++i) {
    hash ^= rdram ? rdram[(address + i) & kRdramMask] : 0;
    hash *= 0x100'0000'01B3ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "iopbuf:fnv64:%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// Keeps two maps in step: id to record, and key to the id that currently holds it. The key is the
// normalised, lower-case path, so spellings that differ only in case count as one module, while
// the record keeps the name as given. Returns the id, or -1 for an empty name or key or an id
// below 1.
int32_t recordLoadedIopModule(const std::string& name, int32_t id) {
  if (name.empty() || id < 1) return -1;
  std::string key = normalizeGuestRelativePath(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (key.empty()) return -1;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto& byId = r.view.byId;
  auto& byKey = r.view.byKey;
  if (auto it = byId.find(id); it != byId.end()) {
    // The same module under the same id is a repeat load: it only gains a reference.
    if (it->second.key == key) {
      it->second.loaded = true;
      ++it->second.referenceCount;
      return id;
    }
    if (!it->second.key.empty()) {
      // The id now belongs to another module. Its old key is erased only if it still points here,
      // because that key may since have moved to a different id.
      auto old = byKey.find(it->second.key);
      if (old != byKey.end() && old->second == id) byKey.erase(old);
    }
  }
  // The module came back under a new id. If it was id 3 and is now 5, record 3 stays but is marked
  // unloaded with no references, and the key leads to 5.
  if (auto other = byKey.find(key); other != byKey.end() && other->second != id) {
    if (auto record = byId.find(other->second); record != byId.end()) {
      record->second.referenceCount = 0;
      record->second.loaded = false;
    }
  }
  byKey[key] = id;
  byId[id] = SifModuleRecord{id, name, key, 1, true};
  // Keeps nextId above every id recorded since the last reset: recording 7 raises it to at least
  // 8.
  if (static_cast<uint32_t>(id) >= r.view.nextId) r.view.nextId = static_cast<uint32_t>(id) + 1;
  return id;
}

void logSifModule(const std::string& tag, int32_t id, const std::string& name, uint32_t reference) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // At most 24 lines are written until the registry is reset, which also clears this count.
  if (r.view.moduleLogs >= 24) return;
  ++r.view.moduleLogs;
  std::ostringstream line;
  // The path is the game's text (SifLoadModule's argument).
  line << "[SIF module] " << tag << " id=" << id << " ref=" << reference << " path=\""
       << velk::storage::sanitizeForLog(name) << "\"";
  std::cout << line.str() << std::endl;
  appendRuntimeLog(line.str());
}

void resetSifModuleRegistry() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.view = {};
}

// Drops one reference and reports what is left: from 2 the module stays loaded with 1, from 1 it
// becomes unloaded. The record itself is kept, so a further release still finds it, with the count
// held at 0. An unknown id returns the default result.
IopModuleRelease releaseLoadedIopModule(int32_t id) {
  IopModuleRelease release;
  if (id <= 0) return release;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.view.byId.find(id);
  if (it == r.view.byId.end()) return release;
  SifModuleRecord& record = it->second;
  if (record.referenceCount > 0) --record.referenceCount;
  record.loaded = record.referenceCount > 0;
  release.known = true;
  release.remaining = static_cast<uint32_t>(record.referenceCount);
  release.path = record.name;
  return release;
}

std::string activeIopModuleList() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::string list;
  int listed = 0;
  for (const auto& [id, record] : r.view.byId) {
    if (!record.loaded) continue;
    // Stops at the seventh loaded module, so the text names six at most.
    if (listed == 6) break;
    if (listed++) list += "; ";
    list += record.key.empty() ? record.name : record.key;
  }
  return list;
}

// Returns a copy made under the lock, so the caller can read it while loads go on.
SifModuleRegistryView sifModuleRegistry() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.view;
}

namespace ps2_syscalls {

void sceSifLoadModuleBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  const uint32_t buffer = argument(ctx, 0);
  const uint32_t length = argument(ctx, 1);
  const uint32_t address = argument(ctx, 2);
  if (!rdram || buffer == 0) return setResult(ctx, kEeErrorGeneral);
  // Hashed before the load, so the name reflects the buffer as the game passed it.
  const std::string name = iopBufferModuleName(rdram, buffer);
  std::vector<uint8_t> arguments;
  if (length != 0) {
    // The address matters only when the length is nonzero; a zero length loads without arguments.
    if (address == 0 || length > kModuleArgumentMaximum || !runtime) return setResult(ctx, kEeErrorGeneral);
    const GuestSpan bytes = runtime->memory.guestSpan(address, length);
    if (!bytes) return setResult(ctx, kEeErrorGeneral);
    arguments.assign(bytes.data, bytes.data + length);
  }
  const velk::iop::IopModuleLoadResult loaded = runtime->loadIopModuleBuffer(
      buffer, arguments.empty() ? nullptr : arguments.data(), static_cast<int32_t>(arguments.size()));
  // An unhandled load and an id below 1 both end as the general error, and neither reaches the
  // registry.
  const int32_t id = loaded.handled ? loaded.moduleId : -1;
  if (id < 1) return setResult(ctx, kEeErrorGeneral);
  recordLoadedIopModule(name, id);
  logSifModule("load-buffer-emulated", id, name, 1);
  setResult(ctx, id);
}

}  // namespace ps2_syscalls
