// The stdio library (console output) and the IOP side of the one printf
// engine: printf, fdprintf, vfdprintf, sysmem's Kprintf and sysclib's
// sprintf and vsprintf expand their formats with the o32 arguments of the
// call (they used to print and copy the format text itself).
#include "iop.h"
#include "iop_bus.h"
#include "iop_kernel_libraries.h"

#include "storage/storage_paths.h"
#include "stubs/printf_engine.h"

#include <algorithm>

namespace velk::iop {
namespace {

constexpr uint32_t kMaximumFormat = 4096;
constexpr uint32_t kMaximumPrinted = 2048;

// o32: slots 0-3 in a0-a3, slot n at sp + 4n; 64-bit values at an even slot.
struct SlotSource {
  IopBus& bus;
  const IopCpuContext& c;
  uint32_t slot;
  uint32_t wordAt(uint32_t n) const { return n < 4 ? c.gpr[kIopA0 + n] : bus.read32(c.gpr[kIopSp] + 4 * n); }
  uint32_t nextWord() { return wordAt(slot++); }
  uint64_t nextDoubleWord() {
    slot = (slot + 1) & ~1u;
    const uint64_t low = wordAt(slot), high = wordAt(slot + 1);
    slot += 2;
    return (high << 32) | low;
  }
};

struct VaSource {
  IopBus& bus;
  uint32_t address;
  uint32_t nextWord() {
    const uint32_t value = bus.read32(address);
    address += 4;
    return value;
  }
  uint64_t nextDoubleWord() {
    address = (address + 7) & ~7u;
    const uint64_t low = bus.read32(address), high = bus.read32(address + 4);
    address += 8;
    return (high << 32) | low;
  }
};

struct StringReader {
  IopBus& bus;
  std::string operator()(uint32_t address, size_t limit) const {
    return bus.readString(address, static_cast<uint32_t>(std::min<size_t>(limit, kIopRamBytes)));
  }
};

}  // namespace

std::string formatIopText(IopBus& bus, uint32_t formatAddress, const IopFormatArguments& arguments) {
  const std::string format = bus.readString(formatAddress, kMaximumFormat);
  std::string out;
  if (arguments.context) {
    ps2_stubs::printf_engine::formatPrintf(out, format.c_str(), SlotSource{bus, *arguments.context, arguments.firstSlot},
                                           StringReader{bus});
  } else {
    ps2_stubs::printf_engine::formatPrintf(out, format.c_str(), VaSource{bus, arguments.vaList}, StringReader{bus});
  }
  return out;
}

bool IopStdio::dispatch(uint16_t index, IopCpuContext& c) {
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2];
  // One log line per call: the text as the guest printed it, without its
  // closing line feed and with control bytes made visible.
  auto print = [&](const char* prefix, std::string text, uint32_t extra) {
    c.gpr[kIopV0] = static_cast<uint32_t>(text.size() + extra);
    if (text.size() > kMaximumPrinted) text.resize(kMaximumPrinted);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    host.log(IopLogLevel::Info, prefix + velk::storage::sanitizeForLog(text));
  };
  switch (index) {
    case 4: print("[IOP printf] ", formatIopText(bus, a0, {&c, 1, 0}), 0); return true;
    case 5: c.gpr[kIopV0] = static_cast<uint32_t>(-1); return true;
    case 6:
      c.gpr[kIopV0] = a0 & 0xFF;
      host.log(IopLogLevel::Info, "[IOP putchar] " + velk::storage::sanitizeForLog(std::string(1, static_cast<char>(a0))));
      return true;
    case 7: print("[IOP puts] ", bus.readString(a0, kMaximumPrinted), 1); return true;
    case 8: c.gpr[kIopV0] = 0; return true;
    case 9: print("[IOP fdprintf] ", formatIopText(bus, a1, {&c, 2, 0}), 0); return true;
    case 10: c.gpr[kIopV0] = static_cast<uint32_t>(-1); return true;
    case 11: c.gpr[kIopV0] = a0 & 0xFF; return true;
    case 12: print("[IOP fdputs] ", bus.readString(a0, kMaximumPrinted), 0); return true;
    case 13: c.gpr[kIopV0] = 0; return true;
    case 14: print("[IOP vfdprintf] ", formatIopText(bus, a1, {nullptr, 0, a2}), 0); return true;
    default: return false;
  }
}

}  // namespace velk::iop
