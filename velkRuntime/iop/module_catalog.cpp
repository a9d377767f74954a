// PS2 path classes, module keys and the module catalog.
#include "module_catalog.h"

#include "storage/open_file_table.h"

#include <algorithm>
#include <cctype>

namespace velk::iop {
namespace {

// The IOP kernel and driver modules the host stands in for. Those with a host
// library answer their imports on the host; the others (sio2man, padman,
// mcman, dev9, the network stack, ...) are acknowledged: they count as loaded,
// get an HLE id and run nothing.
constexpr std::string_view kKernelModules[] = {
    "sysmem",  "loadcore", "intrman", "sifman",  "sifcmd",   "sifinit", "ioman",  "iomanx",  "modload", "stdio",
    "sysclib", "thbase",   "thevent", "thsemap", "thmsgbx",  "timrman", "vblank", "secrman", "sio2man", "xsio2man",
    "sio2d",   "padman",   "xpadman", "mcman",   "xmcman",   "mcserv",  "libsd",  "cdvdman", "cdvdfsv", "dev9",
    "usbd",    "usbhdfsd", "udnl",    "fileio",  "poweroff", "netman",  "ps2ip",  "dbcman",  "dbcm",
};
// A missing comma would silently join two neighbouring names into one literal; the count catches
// that. It has to change along with the list.
static_assert(std::size(kKernelModules) == 39);

// Changes only A to Z, so keys do not depend on the locale.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// The storage unit's classification is the one every reader of guest paths
// shares; an empty text names no path here.
Ps2Path parsePs2Path(std::string_view text) {
  Ps2Path result;
  if (text.empty()) return result;
  velk::storage::Ps2Path parsed = velk::storage::parsePs2Path(text);
  // The cast carries the number over, so both enums must keep the same values for the same kinds.
  result.kind = static_cast<Ps2PathKind>(parsed.kind);
  result.device = std::move(parsed.device);
  result.path = std::move(parsed.rest);
  return result;
}

// Reduces a path to its last component in lower case without ".irx": \MODULES\SIO2MAN.IRX becomes
// sio2man. An invalid path gives an empty key, which the catalog's methods take as no module.
std::string moduleKeyFromPath(const Ps2Path& path) {
  if (path.kind == Ps2PathKind::Invalid) return {};
  std::string name = path.path;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  // Lowering comes before the suffix test, so that .IRX is cut as well.
  name = asciiLower(name);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".irx") == 0) name.resize(name.size() - 4);
  return name;
}

// Names from callers pass through here before they reach the maps, so a full path and a bare name
// meet under one key.
std::string normalizeModuleName(std::string_view text) { return moduleKeyFromPath(parsePs2Path(text)); }

IopModuleCatalog::IopModuleCatalog() {
  for (std::string_view name : kKernelModules) m_kernelModules.emplace(name);
}

// Expects a finished key; a path or an upper-case name would not match.
bool IopModuleCatalog::isKnownModule(const std::string& key) const {
  return m_kernelModules.count(key) != 0 || m_serviceModules.count(key) != 0;
}

bool IopModuleCatalog::isLoaded(const std::string& key) const {
  const auto it = m_loadedNames.find(key);
  return it != m_loadedNames.end() && it->second != 0;
}

void IopModuleCatalog::markLoaded(const std::string& key) { ++m_loadedNames[key]; }

// Loads are counted per name, across host-side and real modules alike, so a name loaded twice
// stays loaded until it has been unmarked twice.
void IopModuleCatalog::unmarkLoaded(const std::string& key) {
  const auto it = m_loadedNames.find(key);
  if (it == m_loadedNames.end()) return;
  if (it->second >= 2)
    --it->second;
  else
    m_loadedNames.erase(it);
}

// Accepting a name again returns the id it already has and raises its reference count. An empty or
// unknown name gets the default result and changes nothing.
IopModuleLoadResult IopModuleCatalog::acceptHleModule(std::string_view moduleText) {
  IopModuleLoadResult result;
  const std::string key = normalizeModuleName(moduleText);
  if (key.empty() || !isKnownModule(key)) return result;
  int32_t id;
  if (const auto found = m_hleIdByName.find(key); found != m_hleIdByName.end()) {
    id = found->second;
    ++m_modulesById[id].refCount;
  } else {
    if (m_nextHleId <= 0) return result;  // every id up to 0x7FFF'FFFF handed out
    id = m_nextHleId;
    // Adding 1 to the largest id would overflow a signed integer. The 0 stored instead marks the
    // ids as used up until reset.
    m_nextHleId = id == 0x7FFF'FFFF ? 0 : id + 1;
    m_modulesById[id] = CatalogModule{key, 1, false};
    m_hleIdByName[key] = id;
  }
  // Runs for new and repeated loads alike, which keeps the name's count in step with the
  // references that stopHleModule takes away.
  markLoaded(key);
  result.moduleId = id;
  result.startResult = 0;
  return result;
}

// A module really placed in IOP memory is marked physical and gets no entry in m_hleIdByName, so a
// host-side load of the same name never shares its id.
void IopModuleCatalog::recordLoadedModule(int32_t id, std::string_view moduleText) {
  const std::string key = normalizeModuleName(moduleText);
  if (id < 1 || key.empty()) return;
  m_modulesById[id] = CatalogModule{key, 1, true};
  markLoaded(key);
}

// Refuses unknown ids and physical modules, leaving stopResult untouched. After two accepts, the
// first stop lowers both counts from 2 to 1 and the second removes the module, so a later accept
// hands out a new id.
bool IopModuleCatalog::stopHleModule(int32_t id, int32_t* stopResult) {
  const auto it = m_modulesById.find(id);
  if (it == m_modulesById.end() || it->second.physical) return false;
  const std::string key = it->second.key;
  unmarkLoaded(key);
  if (it->second.refCount < 2) {
    m_hleIdByName.erase(key);
    m_modulesById.erase(it);
  } else {
    --it->second.refCount;
  }
  if (stopResult) *stopResult = 0;
  return true;
}

// The counterpart for physical modules; host-side ids are ignored.
void IopModuleCatalog::forgetLoadedModule(int32_t id) {
  const auto it = m_modulesById.find(id);
  if (it == m_modulesById.end() || !it->second.physical) return;
  // The key is passed by reference out of the record, so the record may be erased only afterwards.
  unmarkLoaded(it->second.key);
  m_modulesById.erase(it);
}

// A service that names no modules is active from the start; otherwise one loaded name is enough.
bool IopModuleCatalog::isServiceActive(std::span<const std::string_view> names) const {
  if (names.empty()) return true;
  return std::any_of(names.begin(), names.end(),
                     [this](std::string_view name) { return isLoaded(normalizeModuleName(name)); });
}

// Replaces the whole set and leaves the load counts alone.
void IopModuleCatalog::setServiceModules(std::vector<std::string_view> names) {
  m_serviceModules.clear();
  for (std::string_view name : names) {
    std::string key = normalizeModuleName(name);
    if (!key.empty()) m_serviceModules.insert(std::move(key));
  }
}

// The kernel and service names stay, so the same modules are still known afterwards; only loads
// and ids start over.
void IopModuleCatalog::reset() {
  m_modulesById.clear();
  m_hleIdByName.clear();
  m_loadedNames.clear();
  m_nextHleId = kFirstHleId;
}

}  // namespace velk::iop
