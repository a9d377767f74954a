#pragma once
// How IRX modules reach each other's functions: the export tables modules
// register with loadcore (IopExportRegistry, IopLoadcore), and the import
// stubs through which a module calls a library (resolveImportStub; the
// routing to host libraries and exports is the machine's, iop_imports.cpp).
//
// Import table, in IOP RAM as the importing module was linked:
//   +0  0x41E0'0000   +4 link word   +8 u16 version (high byte: major)
//   +10 u16 mode      +12 name, 8 bytes NUL-padded
//   +20 stubs of 8 bytes: jr ra / addiu zero, zero, index; then two zero words
// Export table, in IOP RAM as the exporting module built it:
//   +0  0x41C0'0000   +4 link word   +8 u16 version   +10 u16 mode
//   +12 name, 8 bytes  +20 function addresses by index, then a zero word
// Names compare without regard to case.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk::iop {

class IopBus;
struct IopCpuContext;

inline constexpr uint32_t kImportTableMagic = 0x41E0'0000;
inline constexpr uint32_t kExportTableMagic = 0x41C0'0000;
inline constexpr uint32_t kJrRa = 0x03E0'0008;

// The answer of the stub resolution.
struct IopImportStub {
  std::string library;  // the name field up to its first NUL, at most 8 characters
  uint16_t index = 0;
  uint16_t version = 0;
  bool valid = false;
  int8_t route = -1;  // the row of the host routing table its library matches, -1 for none
};

struct IopExportLibrary {
  uint32_t table = 0;  // physical address
  uint16_t version = 0;
  std::string name;
  std::vector<uint32_t> functions;  // at most 1,024, none of them 0
};

bool sameLibraryName(std::string_view a, std::string_view b);
// The routing row of a library name (iop_imports.cpp), -1 for none.
int8_t hostLibraryRoute(std::string_view library);

class IopExportRegistry {
 public:
  explicit IopExportRegistry(IopBus& bus) : bus(bus) {}

  bool registerLibrary(uint32_t table);
  bool releaseLibrary(uint32_t table);
  // The highest version of the wanted major version (any version without
  // one); among equal versions the lowest table address.
  const IopExportLibrary* findLibrary(std::string_view name, std::optional<uint16_t> wanted) const;
  uint32_t queryLibrary(std::string_view name, std::optional<uint16_t> wanted) const;
  uint32_t lookupExport(std::string_view name, uint16_t index, std::optional<uint16_t> wanted) const;
  int32_t setLibraryMode(uint32_t table, uint32_t mode);
  // A module's range was unloaded: its registrations go, and the stub cache.
  void releaseRange(uint32_t base, uint32_t size);
  void reset();
  // The import stub at pc: the jr ra must be followed by addiu zero, zero,
  // index and lie at most 0x1'0000 bytes above its table's header, with no
  // terminator between them. Resolutions are kept until an unload.
  IopImportStub resolveImportStub(uint32_t pc);

  IopBus& bus;
  std::map<uint32_t, IopExportLibrary> libraries;  // by table address
  std::unordered_map<uint32_t, IopImportStub> resolvedStubs;
};

class IopLoadcore {
 public:
  IopLoadcore(IopBus& bus, IopExportRegistry& exports) : bus(bus), exports(exports) {}
  bool dispatch(uint16_t index, IopCpuContext& context);
  IopBus& bus;
  IopExportRegistry& exports;
};

}  // namespace velk::iop
