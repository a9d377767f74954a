#pragma once
// PS2 device paths as the IOP's module loader classifies them, module keys,
// and IopModuleCatalog: the IOP modules the host answers for itself (kernel
// and driver modules, and the modules that stand for a high-level service),
// the ids it hands out for them, and which module names count as loaded.
//
// Module ids: modules run from an IRX image get ids from the machine (1, 2,
// ...); modules the host accepts without running code get ids from
// 0x4000'0000 up, one per new key, so the two kinds never meet.

#include "iop.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velk::iop {

enum class Ps2PathKind : int8_t {
  Invalid = 0,     // empty, or a colon in a text matching nothing below
  Host = 1,        // "host0:", "host:"
  Cdrom = 2,       // "cdrom0:", "cdrom:", or a bare name without a colon
  MemoryCard = 3,  // "mc0:"
  Rom = 4,         // "rom0:"
  Native = 5,      // a host drive path: letter, colon, '/' or '\'
};

struct Ps2Path {
  Ps2PathKind kind = Ps2PathKind::Invalid;
  std::string device;  // "host0", "host", "cdrom0", "cdrom", "mc0", "rom0", "native"; empty when invalid
  // What follows the device prefix (its letter case kept), with '\' turned to
  // '/', leading '/' removed and a ";digits" version cut; a native path whole.
  std::string path;
};

// The device prefix is recognised in any letter case.
Ps2Path parsePs2Path(std::string_view text);
// The lower-case file name without folders, version and a trailing ".irx";
// empty for an invalid path.
std::string moduleKeyFromPath(const Ps2Path& path);
std::string normalizeModuleName(std::string_view text);

class IopModuleCatalog {
 public:
  static constexpr int32_t kFirstHleId = 0x4000'0000;

  IopModuleCatalog();

  // Accepts a kernel or service module by name: its HLE id (the same id for a
  // key accepted again) and start result 0; id -1 for an unknown name.
  IopModuleLoadResult acceptHleModule(std::string_view moduleText);
  void recordLoadedModule(int32_t id, std::string_view moduleText);  // a module run from an IRX image
  // True when an HLE module with that id was stopped (one load of it).
  bool stopHleModule(int32_t id, int32_t* stopResult);
  void forgetLoadedModule(int32_t id);  // an unloaded physical module
  // True for an empty list, else when one of the names is loaded.
  bool isServiceActive(std::span<const std::string_view> names) const;
  void setServiceModules(std::vector<std::string_view> names);
  bool isKnownModule(const std::string& key) const;
  bool isLoaded(const std::string& key) const;
  void reset();

  size_t loadedModuleCount() const { return m_modulesById.size(); }

 private:
  struct CatalogModule {
    std::string key;
    int32_t refCount = 0;
    bool physical = false;
  };
  void markLoaded(const std::string& key);
  void unmarkLoaded(const std::string& key);

  std::unordered_set<std::string> m_kernelModules;
  std::unordered_set<std::string> m_serviceModules;
  std::unordered_map<int32_t, CatalogModule> m_modulesById;
  std::unordered_map<std::string, int32_t> m_hleIdByName;
  std::unordered_map<std::string, int32_t> m_loadedNames;  // present only while its count is 1 or more
  int32_t m_nextHleId = kFirstHleId;
};

}  // namespace velk::iop
