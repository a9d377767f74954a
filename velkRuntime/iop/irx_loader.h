#pragma once
// The IRX loader: an IOP module image (a 32-bit little-endian MIPS ELF,
// normally an IRX with e_type 0xFF80) is read from a host file or from EE
// memory, checked, placed at its link address or in the module arena
// (0x1'0000 up to 0xA'0000), relocated, and its entry point and gp found. The
// machine (iop_modules.cpp) then runs the entry with the module's arguments
// and keeps a record of the module until it is unloaded.
//
// An IRX is linked at 0 and its relocations carry no symbol: each adds the
// load address to the field it names (R_MIPS_32, R_MIPS_26, HI16/LO16 pairs).
// Its program header of type 0x7000'0080 holds the entry point (+4) and the
// gp value (+8).

#include "iop.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk::iop {

class IopBus;

inline constexpr uint32_t kModuleArenaBase = 0x1'0000;
inline constexpr uint32_t kModuleArenaEnd = 0xA'0000;

enum class IrxOutcome { Placed, HeaderRejected, ArenaExhausted, Failed };

struct IrxPlacement {
  IrxOutcome outcome = IrxOutcome::Failed;
  uint32_t base = 0;
  uint32_t size = 0;  // the image's extent, a multiple of 256
  uint32_t entry = 0;
  uint32_t gp = 0;
  uint32_t newArenaCursor = 0;
  bool relocationsComplete = true;
};

struct IrxModuleRecord {
  int32_t id = 0;
  std::string path;  // the name it was loaded under
  std::string name;  // after the last '/', '\' or ':'
  uint32_t base = 0;
  uint32_t size = 0;
  uint32_t entry = 0;
  uint32_t gp = 0;
  bool resident = false;  // the entry returned 0 or 2
};

// The first 40 bytes of a section header, as the loader keeps them.
struct IrxSection {
  uint32_t type = 0, flags = 0, address = 0, offset = 0, size = 0, link = 0, info = 0, alignment = 0, entrySize = 0;
};

// A whole file through the host interface: at most 64 MiB.
bool readHostFile(IopHost& host, std::string_view ps2Path, std::vector<uint8_t>& bytes);
// An ELF image lying in EE memory, as long as its headers say it is.
bool readEeElfImage(IopHost& host, uint32_t address, std::vector<uint8_t>& bytes);
bool isMipsElf32Header(const uint8_t* bytes, size_t size);
IrxPlacement loadIrxElfImage(const std::vector<uint8_t>& image, IopBus& bus, uint32_t arenaCursor);
// True when every entry was applied.
bool applyIrxRelocations(const std::vector<uint8_t>& image, const std::vector<IrxSection>& sections, uint32_t delta,
                         uint32_t base, bool irx, IopBus& bus);

}  // namespace velk::iop
