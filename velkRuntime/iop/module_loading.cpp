// Loading and stopping IOP modules: a module runs from its IRX image when the
// machine can load it; otherwise, and always for rom0: paths, a kernel or
// service module is accepted by name (the host does its work), which makes
// the matching high-level service active.
#include "iop_facade.h"
#include "iop_machine.h"

#include "storage/storage_paths.h"

using velk::iop::IopModuleLoadResult;
using velk::iop::Ps2PathKind;

namespace velk::iop::detail {

void IopEmulator::logModuleFallback(std::string_view moduleText, bool fallback) {
  constexpr size_t kMaximumMessages = 32;
  if (messages.size() >= kMaximumMessages) return;
  if (!loggedModules.emplace(moduleText).second) return;
  // The path is the game's text: it also becomes a note of the status snapshot.
  const std::string shown = velk::storage::sanitizeForLog(moduleText);
  std::string message;
  if (fallback) {
    message = "[IOP:HLE] fallback module='" + shown + "' physical IRX unavailable; using registered HLE provider";
  } else {
    message =
        "[IOP:load-failed] module='" + shown + "' no HLE provider accepted the module; physical IRX was not loaded";
  }
  messages.push_back(message);
  host.log(fallback ? IopLogLevel::Info : IopLogLevel::Warning, message);
}

}  // namespace velk::iop::detail

IopModuleLoadResult IopFacade::loadModule(std::string_view path, const uint8_t* arguments, int32_t length) {
  velk::iop::detail::IopEmulator& e = *m_emulator;
  const velk::iop::Ps2Path parsed = velk::iop::parsePs2Path(path);
  if (parsed.kind == Ps2PathKind::Invalid) return {};
  if (parsed.kind != Ps2PathKind::Rom) {
    const IopModuleLoadResult loaded = e.impl->loadIrxFile(path, arguments, length);
    if (loaded.moduleId > 0) {
      e.catalog.recordLoadedModule(loaded.moduleId, path);
      e.rebuildSidMap();
      return loaded;
    }
  }
  const IopModuleLoadResult accepted = e.catalog.acceptHleModule(path);
  if (accepted.moduleId > 0) {
    e.rebuildSidMap();
    if (parsed.kind != Ps2PathKind::Rom) e.logModuleFallback(path, true);
  } else {
    e.logModuleFallback(path, false);
  }
  return accepted;
}

IopModuleLoadResult IopFacade::loadModuleBuffer(uint32_t eeAddress, const uint8_t* arguments, int32_t length) {
  // A module from EE memory never stands for a service: the catalog is not told.
  return m_emulator->impl->loadIrxBuffer(eeAddress, arguments, length);
}

bool IopFacade::stopModule(int32_t id, int32_t* stopResult) {
  velk::iop::detail::IopEmulator& e = *m_emulator;
  if (e.catalog.stopHleModule(id, stopResult)) {
    e.rebuildSidMap();
    return true;
  }
  if (!e.impl->unloadModule(id, stopResult)) return false;
  e.catalog.forgetLoadedModule(id);
  e.rebuildSidMap();
  return true;
}
