// The EE C library's printf family over the one printf engine
// (printf_engine.h): its arguments come from the slots of the handler
// conventions (a0-a3, t0-t3, then the stack) or from a guest va_list, in the
// PS2 toolchain's layout.

#include "printf_engine.h"
#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/r5900_context.h"

namespace ps2_stubs {
namespace {

// Argument source over the slots of the handler conventions.
struct SlotSource {
  GuestArgCursor& cursor;
  uint32_t wordAt(int32_t slot) {
    if (slot < 8) return cursor.ctx->gpr[kRegA0 + slot].u32[0];
    uint32_t value = 0;
    const uint32_t address = cursor.stackBase + 4u * static_cast<uint32_t>(slot - 8);
    if (!readGuestWord(cursor.rdram, cursor.runtime, address, value)) return 0;
    return value;
  }
  uint32_t nextWord() { return wordAt(cursor.nextSlot++); }
  uint64_t nextDoubleWord() {
    if (cursor.nextSlot & 1) ++cursor.nextSlot;  // 64-bit values start at an even slot
    const uint64_t low = wordAt(cursor.nextSlot);
    const uint64_t high = wordAt(cursor.nextSlot + 1);
    cursor.nextSlot += 2;
    return (high << 32) | low;
  }
};

// Argument source over a guest va_list: 4-byte words, 64-bit values 8-aligned.
struct VaSource {
  GuestVaCursor& cursor;
  uint32_t wordAt(uint32_t address) {
    uint32_t value = 0;
    if (!readGuestWord(cursor.rdram, cursor.runtime, address, value)) return 0;
    return value;
  }
  uint32_t nextWord() {
    const uint32_t value = wordAt(cursor.address);
    cursor.address += 4;
    return value;
  }
  uint64_t nextDoubleWord() {
    cursor.address = (cursor.address + 7u) & ~7u;
    const uint64_t low = wordAt(cursor.address);
    const uint64_t high = wordAt(cursor.address + 4);
    cursor.address += 8;
    return (high << 32) | low;
  }
};

struct EeStringReader {
  const GuestStringReader& reader;
  std::string operator()(uint32_t address, size_t limit) const {
    return readGuestCString(reader.rdram, reader.runtime, address,
                            limit == printf_engine::kNoStringLimit ? size_t{kGuestRamBytes} : limit);
  }
};

}  // namespace

std::string& formatGuestPrintf(std::string& out, uint8_t*, const char* format, GuestArgCursor& cursor,
                               const GuestStringReader& reader) {
  return printf_engine::formatPrintf(out, format, SlotSource{cursor}, EeStringReader{reader});
}

std::string& formatGuestVprintf(std::string& out, uint8_t*, const char* format, GuestVaCursor& cursor,
                                const GuestStringReader& reader) {
  return printf_engine::formatPrintf(out, format, VaSource{cursor}, EeStringReader{reader});
}

}  // namespace ps2_stubs
