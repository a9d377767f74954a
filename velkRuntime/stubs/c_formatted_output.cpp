// printf, puts, sprintf, snprintf and vsprintf: the guest printf engine's text
// stored in guest memory, counted, or (puts) written to standard output.
//
// sprintf and vsprintf store the whole text; the only bound is the region that
// holds the destination (the text is cut, with its NUL, at the region's end),
// and they return the full formatted length as C does.

#include "ps2_stubs.h"
#include "stub_support.h"
#include "core/repeated_warning.h"
#include "storage/storage_paths.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace ps2_stubs {
namespace {

constexpr size_t kFormatLimit = 1024;
constexpr size_t kPrintfLengthCap = 2048;

// A window of 512 RAM bytes at 0x1EFF'FA0-0x1F0'019F whose sprintf callers are
// traced (at most 64 lines a process): the stack area of the game's main
// thread, where formatting into the wrong buffer shows first.
constexpr uint32_t kWatchStart = 0x1EF'FFA0;
constexpr uint32_t kWatchEnd = 0x1F0'019F;
uint32_t g_watchLines = 0;  // game thread only

void watchSprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t destination = argWord(ctx, 0) % kGuestRamBytes;
  if (destination < kWatchStart || destination > kWatchEnd || g_watchLines >= 64) return;
  ++g_watchLines;
  // Control bytes as '.': a line break in the guest's text cannot start a
  // trace line of its own.
  using velk::storage::sanitizeForLog;
  const std::string format = sanitizeForLog(readGuestCString(rdram, runtime, argWord(ctx, 1), 64));
  const std::string s0 = sanitizeForLog(readGuestCString(rdram, runtime, argWord(ctx, 2), 64));
  const std::string s1 = sanitizeForLog(readGuestCString(rdram, runtime, argWord(ctx, 3), 64));
  traceStub("[watch:sprintf] dest=0x" + hexText(argWord(ctx, 0)) + " fmt@0x" + hexText(argWord(ctx, 1)) +
            " arg0=0x" + hexText(argWord(ctx, 2)) + " arg1=0x" + hexText(argWord(ctx, 3)) + " fmt=\"" + format +
            "\" s0=\"" + s0 + "\" s1=\"" + s1 + "\"\n");
}

// Stores up to `length` characters of text and a NUL at destination, never
// past the end of the memory that holds it (RAM, the scratchpad or a VU
// memory). False when the destination lies outside guest memory.
bool storeText(uint8_t* rdram, PS2Runtime* runtime, uint32_t destination, const std::string& text, size_t length) {
  const GuestRun room = guestRun(rdram, runtime, destination, 0xFFFF'FFFFu);
  if (!room || room.length == 0) return false;
  length = std::min({length, text.size(), static_cast<size_t>(room.length - 1)});
  const std::string stored = text.substr(0, length);
  return writeGuestBytes(rdram, runtime, destination, reinterpret_cast<const uint8_t*>(stored.c_str()), length + 1);
}

std::string formatFromSlots(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t formatAddress,
                            int32_t firstSlot) {
  const std::string format = readGuestCString(rdram, runtime, formatAddress, kFormatLimit);
  GuestArgCursor cursor = makeGuestArgCursor(rdram, ctx, runtime, firstSlot);
  std::string text;
  formatGuestPrintf(text, rdram, format.c_str(), cursor, GuestStringReader{rdram, runtime});
  return text;
}

}  // namespace

void printf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t format = argWord(ctx, 0);
  if (format == 0) {
    VELK_WARN_LIMITED("printf", "printf error: Invalid format string address provided: 0x0\n");
    return setReturn(ctx, -1);
  }
  const std::string text = formatFromSlots(rdram, ctx, runtime, format, 1);
  setReturnU32(ctx, static_cast<uint32_t>(std::min(text.size(), kPrintfLengthCap)));
}

void puts(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t address = argWord(ctx, 0);
  if (!stubGuestPointer(rdram, address)) {
    VELK_WARN_LIMITED("puts", "puts error: Invalid address provided: 0x%x\n", address);
    return setReturn(ctx, -1);
  }
  const std::string text = readGuestCString(rdram, runtime, address, guestRegionBytesLeft(address));
  const int result = std::puts(text.c_str());
  std::fflush(stdout);
  setReturn(ctx, result < 0 ? -1 : 0);
}

void sprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t destination = argWord(ctx, 0);
  const uint32_t format = argWord(ctx, 1);
  if (format == 0) {
    VELK_WARN_LIMITED("sprintf", "sprintf error: Invalid format address provided. Dest: 0x%x, Format: 0x0\n", destination);
    return setReturn(ctx, -1);
  }
  watchSprintf(rdram, ctx, runtime);
  const std::string text = formatFromSlots(rdram, ctx, runtime, format, 2);
  if (!storeText(rdram, runtime, destination, text, text.size())) {
    VELK_WARN_LIMITED("sprintf", "sprintf error: Failed to write destination buffer at 0x%x\n", destination);
    return setReturn(ctx, -1);
  }
  setReturnU32(ctx, static_cast<uint32_t>(text.size()));
}

void vsprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t destination = argWord(ctx, 0);
  const uint32_t formatAddress = argWord(ctx, 1);
  if (formatAddress == 0) {
    VELK_WARN_LIMITED("vsprintf", "vsprintf error: Invalid address provided. Dest: 0x%x, Format: 0x0\n", destination);
    return setReturn(ctx, -1);
  }
  const std::string format = readGuestCString(rdram, runtime, formatAddress, kFormatLimit);
  GuestVaCursor cursor{rdram, runtime, argWord(ctx, 2)};
  std::string text;
  formatGuestVprintf(text, rdram, format.c_str(), cursor, GuestStringReader{rdram, runtime});
  if (!storeText(rdram, runtime, destination, text, text.size())) {
    VELK_WARN_LIMITED("vsprintf", "vsprintf error: Failed to write destination buffer at 0x%x\n", destination);
    return setReturn(ctx, -1);
  }
  setReturnU32(ctx, static_cast<uint32_t>(text.size()));
}

void snprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t destination = argWord(ctx, 0);
  const uint32_t size = argWord(ctx, 1);
  const uint32_t format = argWord(ctx, 2);
  if (format == 0) {
    VELK_WARN_LIMITED("snprintf", "snprintf error: Invalid address provided or size is zero. Dest: 0x%x, Format: 0x0, Size: %u\n",
                 destination, size);
    return setReturn(ctx, -1);
  }
  const std::string text = formatFromSlots(rdram, ctx, runtime, format, 3);
  if (size != 0 && !storeText(rdram, runtime, destination, text, size - 1)) {
    VELK_WARN_LIMITED("snprintf", "snprintf error: Failed to write destination buffer at 0x%x\n", destination);
    return setReturn(ctx, -1);
  }
  setReturnU32(ctx, static_cast<uint32_t>(text.size()));
}

uint32_t sprintfWatchLinesWritten() { return g_watchLines; }

}  // namespace ps2_stubs
