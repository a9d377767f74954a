// The export registry, the loadcore library over it, and the import-stub
// resolution with its cache.
#include "iop_exports.h"

#include "iop_bus.h"
#include "r3000.h"

#include <cstring>

namespace velk::iop {
namespace {

// Reads the library tables that guest modules keep in IOP RAM and answers which library or
// function a name and index stand for. Registration copies a table's name, version and functions
// into a map keyed by physical address, and queries work from that copy, so later edits in RAM go
// unseen until the table is registered again. Stub resolution starts from a program counter
// instead, finds the import table around it and caches name, version and index, but no function
// address. The loadcore calls pass guest registers to the registry and leave the answer in v0.
constexpr size_t kMaximumExports = 1024;
constexpr uint32_t kStubScanReach = 0x1'0000;
constexpr int32_t kModeTableNull = -214, kModeTableBad = -213;

char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

std::string nameField(IopBus& bus, uint32_t address) {
  std::string name;
  for (uint32_t i = 0; i < 8; ++i) {
    const char ch = static_cast<char>(bus.read8(address + i));
    if (ch == 0) break;
    name.push_back(ch);
  }
  return name;
}

}  // namespace

bool sameLibraryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool IopExportRegistry::registerLibrary(uint32_t table) {
  const uint32_t p = iopPhysical(table);
  if (uint64_t(p) + 20 > kIopRamBytes || bus.read32(p) != kExportTableMagic) return false;
  IopExportLibrary library;
  library.table = p;
  library.name = nameField(bus, p + 12);
  library.version = bus.read16(p + 8);
  // A zero word or the end of RAM closes the list. The 1,025th entry refuses the whole table; the
  // map is written only after the loop, so an earlier registration at this address then stays as
  // it was.
  for (uint32_t w = p + 20; w + 3 < kIopRamBytes; w += 4) {
    const uint32_t entry = bus.read32(w);
    if (entry == 0) break;
    library.functions.push_back(entry);
    if (library.functions.size() > kMaximumExports) return false;
  }
  libraries[p] = std::move(library);
  return true;
}

bool IopExportRegistry::releaseLibrary(uint32_t table) { return libraries.erase(iopPhysical(table)) != 0; }

const IopExportLibrary* IopExportRegistry::findLibrary(std::string_view name, std::optional<uint16_t> wanted) const {
  const IopExportLibrary* best = nullptr;
  for (const auto& [address, library] : libraries) {
    if (!sameLibraryName(library.name, name)) continue;
    // Only the high byte has to agree: a wanted 0x0102 accepts 0x0105 and 0x0100, but not 0x0201.
    if (wanted && ((*wanted ^ library.version) & 0xFF00)) continue;
    // The map runs in ascending address order, so the strict comparison is what keeps the lowest
    // table among equal versions.
    if (!best || library.version > best->version) best = &library;
  }
  return best;
}

uint32_t IopExportRegistry::queryLibrary(std::string_view name, std::optional<uint16_t> wanted) const {
  const IopExportLibrary* library = findLibrary(name, wanted);
  return library ? library->table : 0;
}

uint32_t IopExportRegistry::lookupExport(std::string_view name, uint16_t index, std::optional<uint16_t> wanted) const {
  const IopExportLibrary* library = findLibrary(name, wanted);
  // Stored functions are nonzero, so 0 can only mean that the library or the index was not found.
  return library && index < library->functions.size() ? library->functions[index] : 0;
}

int32_t IopExportRegistry::setLibraryMode(uint32_t table, uint32_t mode) {
  if (table == 0) return kModeTableNull;
  const uint32_t p = iopPhysical(table);
  if (uint64_t(p) + 12 > kIopRamBytes) return kModeTableBad;
  if (!libraries.count(p) && bus.read32(p) != kExportTableMagic) return kModeTableBad;
  const uint16_t old = bus.read16(p + 10);
  // Takes bits 1 and 2 from mode and keeps the rest: old 5 with mode 2 gives 5 ^ (7 & 6) = 3.
  bus.write16(p + 10, static_cast<uint16_t>(old ^ ((mode ^ old) & 6)));
  return 0;
}

void IopExportRegistry::releaseRange(uint32_t base, uint32_t size) {
  // The whole cache goes, because a module loaded here later could place a stub with the same
  // index at the same address, which the index check on a cached entry would not notice.
  resolvedStubs.clear();
  for (auto it = libraries.begin(); it != libraries.end();) {
    // Unsigned wraparound makes this one test for both ends: a table below base yields a huge
    // difference. The keys are physical, so base must be too.
    if (it->first - base < size) it = libraries.erase(it);
    else ++it;
  }
}

void IopExportRegistry::reset() {
  libraries.clear();
  resolvedStubs.clear();
}

IopImportStub IopExportRegistry::resolveImportStub(uint32_t pc) {
  const uint32_t p = iopPhysical(pc);
  uint32_t first;
  if (!(p & 3) && uint64_t(p) + 8 <= kIopRamBytes) std::memcpy(&first, bus.ram() + p, 4);
  else first = bus.read32(pc);
  if (first != kJrRa) return {};
  const uint32_t second = bus.read32(pc + 4);
  if ((second >> 16) != 0x2400) return {};
  const uint16_t index = static_cast<uint16_t>(second);

  const auto cached = resolvedStubs.find(p);
  // The index is compared because guest code may have rewritten the stub since it was cached.
  if (cached != resolvedStubs.end() && cached->second.index == index) return cached->second;

  // The nearest acceptable table header below the stub.
  const uint32_t low = p > kStubScanReach ? p - kStubScanReach : 0;
  const uint32_t aligned = p & ~3u;
  if (aligned < low + 20) return {};
  // The counter is signed and 64 bits wide so that it can pass below 0 when low is 0. For a stub
  // at 0x101C under a header at 0x1000, it tries 0x1008, 0x1004, then 0x1000.
  for (int64_t h = int64_t(aligned) - 20; h >= int64_t(low); h -= 4) {
    const uint32_t header = static_cast<uint32_t>(h);
    if (bus.read32(header) != kImportTableMagic) continue;
    // The stub must sit on this table's 8-byte grid: 0x101C - 0x1014 = 8 passes, while a remainder
    // means the header belongs to something else.
    if ((p - (header + 20)) % 8 != 0 || header + 27 >= kIopRamBytes) continue;
    bool accepted = false;
    for (uint32_t e = header + 20; e <= p;) {
      if (bus.read32(e) == 0 && bus.read32(e + 4) == 0) break;  // the table ends before the stub
      if (e == p) {
        accepted = true;
        break;
      }
      e += 8;
      if (e + 7 >= kIopRamBytes) break;
    }
    if (!accepted) continue;
    IopImportStub stub;
    stub.library = nameField(bus, header + 12);
    stub.index = index;
    stub.version = bus.read16(header + 8);
    stub.valid = true;
    stub.route = hostLibraryRoute(stub.library);
    resolvedStubs[p] = stub;
    return stub;
  }
  return {};
}

bool IopLoadcore::dispatch(uint16_t index, IopCpuContext& c) {
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1];
  uint32_t& v0 = c.gpr[kIopV0];
  switch (index) {
    case 3: case 4: case 5: case 8: case 9: case 12: case 13: case 14: case 15: case 16: case 17: case 20: case 21:
      v0 = 0;
      return true;
    case 6:  // RegisterLibraryEntries
    case 10: v0 = exports.registerLibrary(a0) ? 0 : static_cast<uint32_t>(-1); return true;
    case 7: v0 = exports.releaseLibrary(a0) ? 0 : static_cast<uint32_t>(-1); return true;  // ReleaseLibraryEntries
    case 11: {  // QueryLibraryEntryTable
      const uint32_t p = iopPhysical(a0);
      // 0x1F'FFEC is the last address at which a 20-byte header still fits in the 2 MB of RAM.
      if (a0 == 0 || p > 0x1F'FFEC) {
        v0 = 0;
        return true;
      }
      const uint16_t version = bus.read16(p + 8);
      const uint32_t table = exports.queryLibrary(bus.readString(p + 12, 8), version);
      // The caller gets the address of the function list, not of the header: a table at 0x4000
      // answers 0x4014.
      v0 = table ? table + 20 : 0;
      return true;
    }
    case 27: v0 = static_cast<uint32_t>(exports.setLibraryMode(a0, a1)); return true;  // SetRebootTimeLibraryHandlingMode
    default: return false;
  }
}

}  // namespace velk::iop
