// System information and GS syscalls: the memory size, the console's OSD
// configuration words, the boot-mode records, per-thread storage blocks, the
// GS interrupt mask and display mode, a TLB reset, a memory copy and a word
// search. None of them blocks; every guest address goes through the checked
// accessor of guest memory and is refused (-1) outside it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/runtime_log.h"
#include "core/repeated_warning.h"
#include "kernel_call_support.h"
#include "kernel_process_state.h"

using namespace velk::kernel;

namespace {

// --- OSD configuration ------------------------------------------------------

struct OsdConfigState {
  std::mutex lock;  // guards the three fields
  uint32_t config = 0;
  uint32_t extended = 0;
  bool initialised = false;
};
// A function-local static is built on first use, and C++ makes that construction happen once even
// when several threads arrive together.
OsdConfigState& osdState() {
  static OsdConfigState state;
  return state;
}

// Reads the same instant as local and as UTC calendar time, turns both back with mktime and takes
// the difference in minutes. With the daylight flag cleared on both, the two are read by the same
// rule and a summer hour stays in the result: 14:00 local against 12:00 UTC gives 120. A failed
// conversion gives 0.
int32_t hostUtcOffsetMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{}, utc{};
  if (!localtime_r(&now, &local) || !gmtime_r(&now, &utc)) return 0;
  local.tm_isdst = 0;
  utc.tm_isdst = 0;
  const std::time_t a = std::mktime(&local);
  const std::time_t b = std::mktime(&utc);
  if (a == static_cast<std::time_t>(-1) || b == static_cast<std::time_t>(-1)) return 0;
  // The limits are those of a signed 11-bit number, the width of the field applyDefaults stores it
  // in.
  return std::clamp(static_cast<int32_t>((a - b) / 60), -1024, 1023);
}

// Called with the state's lock held.
void applyDefaults(OsdConfigState& state) {
  if (state.initialised) return;
  const int32_t offset = hostUtcOffsetMinutes();
  // The offset goes into bits 21 to 31 in two's complement. An offset of 120 is 0x078 and gives
  // 0x0F01'2011; -300 is 0x6D4 and gives 0xDA81'2011.
  state.config = (static_cast<uint32_t>(offset) & 0x7FFu) << 21 | 0x0001'2011u;
  // This is what derivedExtended makes of the default first word: version 1 in bits 16 to 18 and
  // language 1 in bits 24 to 28.
  state.extended = 0x0101'0000u;
  state.initialised = true;
}

// The version sits in bits 13 to 15. Only 0, 1 and 2 are kept; 3 to 7 become 1.
uint32_t formatVersion(uint32_t config) {
  const uint32_t version = (config >> 13) & 7;
  return version > 2 ? 1 : version;
}

// Builds the second word from two sources: the low 16 bits come from the stored second word, the
// version and language from the first, so those two cannot disagree between the words. Bits 8 to
// 11 are dropped, and bits 14 and 15 are cleared when both are set: a low half of 0xFFFF becomes
// 0x30FF, but 0x8FFF becomes 0x80FF.
uint32_t derivedExtended(uint32_t config, uint32_t extended) {
  const uint32_t high = extended & 0xFFFF;
  const uint32_t low = (high & 0xC000) == 0xC000 ? high & 0x30FF : high & 0xF0FF;
  return low | formatVersion(config) << 16 | ((config >> 16) & 0x1F) << 24;
}

// Replaces the field values that are not accepted and keeps bits 16 to 31 as they are. Bits 1 and
// 2 may not both be set, and the version goes through formatVersion. For example 0x0001'6017 has
// version 3 and both bits set, and becomes 0x0001'2011. A second pass changes nothing more.
uint32_t normaliseConfig(uint32_t word) {
  uint32_t low = word & 0x1FFF;
  if ((low & 0x6) == 0x6) low &= ~0x6u;
  return (word & 0xFFFF'0000u) | formatVersion(word) << 13 | low;
}

void reportAddress(const char* call, uint32_t address) {
  VELK_WARN_LIMITED("invalid parameter address", "PS2 %s error: Invalid parameter address: 0x%x\n", call, address);
}

// --- boot modes ---------------------------------------------------------------

constexpr uint32_t kBootModeArena = 0x1F3'0000;

struct BootModeTable {
  std::mutex lock;
  bool built = false;
  // Maps a boot mode to the guest address of its 16-byte record.
  std::map<uint8_t, uint32_t> records;
};
BootModeTable& bootModes() {
  static BootModeTable table;
  return table;
}

// Writes the records one after another into guest memory, 16 bytes apart: mode 1 at 0x1F3'0000,
// mode 3 at 0x1F3'0010, up to mode 7 at 0x1F3'0050. Each is a header word followed by zeros. The
// caller must hold the table's lock.
void buildBootModes(BootModeTable& table, uint8_t* rdram) {
  static constexpr struct {
    uint8_t mode;
    uint32_t header;
  } kRecords[] = {{1, 0x0001'0000}, {3, 0x0103'0000}, {4, 0x0004'0000},
                  {5, 0x0105'0000}, {6, 0x0006'0000}, {7, 0x0007'0000}};
  uint32_t cursor = 0;
  for (const auto& record : kRecords) {
    if (!rdram) {
      table.records[record.mode] = 0;
      continue;
    }
    const uint32_t address = kBootModeArena + cursor;
    cursor += 16;
    zeroGuestClamped(rdram, address, 16);
    std::memcpy(rdram + address, &record.header, 4);
    table.records[record.mode] = address;
  }
  table.built = true;
}

// --- thread storage blocks ----------------------------------------------------

constexpr uint32_t kTlsArena = 0x1F2'0000;
// 256 blocks of 0x100 bytes fill 0x1'0000 bytes, so the arena ends exactly at 0x1F3'0000, where
// the boot mode records begin. A larger block or count would run into them.
constexpr uint32_t kTlsBlockBytes = 0x100;
constexpr uint32_t kTlsBlockCount = 256;

std::mutex g_tlsLock;      // guards g_tlsCursor
uint32_t g_tlsCursor = 0;  // the next block tried, for the whole process

// A block no live thread holds; the blocks of deleted threads come back.
uint32_t takeTlsBlock(EeKernel& kernel) {
  std::lock_guard<std::mutex> guard(g_tlsLock);
  for (uint32_t tries = 0; tries < kTlsBlockCount; ++tries) {
    // The mask must stay equal to the block count less one. The cursor may overflow freely: 2^32
    // is a multiple of 256, so the round goes on from block 0. Starting after the last block tried
    // delays the reuse of a block just given up.
    const uint32_t address = kTlsArena + kTlsBlockBytes * (g_tlsCursor++ & 0xFF);
    bool held = false;
    for (const auto& [id, thread] : kernel.threads)
      if (thread.tlsAddress == address) {
        held = true;
        break;
      }
    // Nothing is reserved here: the block counts as held only once the caller has stored it in the
    // thread's tlsAddress. After a full round with every block held the answer is 0.
    if (!held) return address;
  }
  return 0;
}

// --- logs ---------------------------------------------------------------------

void logLine(const std::string& text) {
  std::cout << text << std::endl;
  appendRuntimeLog(text);
}

// The second OSD configuration word as the kernel derives it from the first,
// with the defaults applied on first use.
uint32_t currentDerivedOsdConfig() {
  OsdConfigState& state = osdState();
  std::lock_guard<std::mutex> guard(state.lock);
  applyDefaults(state);
  return derivedExtended(state.config, state.extended);
}

}  // namespace

void velk::kernel::resetBootModes() {
  BootModeTable& table = bootModes();
  std::lock_guard<std::mutex> guard(table.lock);
  // The records are rebuilt by the next QueryBootMode, which also writes them into guest memory
  // again.
  table.built = false;
  table.records.clear();
}

void velk::kernel::resetOsdConfiguration() {
  OsdConfigState& state = osdState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.config = state.extended = 0;
  // The next reader applies the defaults again and so computes the host's UTC offset anew.
  state.initialised = false;
}

namespace ps2_syscalls {

void GetMemorySize(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResult(ctx, 0x200'0000); }

void GetOsdConfigParam(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  const uint32_t address = argument(ctx, 0);
  // The address is checked before the lock is taken, so a refused call neither reads the state nor
  // sets up its defaults.
  const GuestSpan word = runtime->memory.guestSpan(address, 4);
  if (!word) {
    reportAddress("GetOsdConfigParam", address);
    return setResult(ctx, kEeErrorGeneral);
  }
  OsdConfigState& state = osdState();
  std::lock_guard<std::mutex> guard(state.lock);
  applyDefaults(state);
  std::memcpy(word.data, &state.config, 4);
  setResult(ctx, 0);
}

void SetOsdConfigParam(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  const uint32_t address = argument(ctx, 0);
  const GuestSpan word = runtime->memory.guestSpan(address, 4);
  if (!word) {
    reportAddress("SetOsdConfigParam", address);
    return setResult(ctx, kEeErrorGeneral);
  }
  uint32_t value;
  std::memcpy(&value, word.data, 4);
  const uint32_t config = normaliseConfig(value);
  OsdConfigState& state = osdState();
  std::lock_guard<std::mutex> guard(state.lock);
  // Marks the state as set up so that a later read does not put the defaults over the guest's
  // word. Skipping applyDefaults loses nothing: the low half of the default second word is zero,
  // as in an untouched state, and the rest is derived from the new word.
  state.initialised = true;
  state.extended = derivedExtended(config, state.extended);
  state.config = config;
  setResult(ctx, 0);
}

void GetOsdConfigParam2(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  const uint32_t derived = currentDerivedOsdConfig();
  const uint32_t address = argument(ctx, 0);
  // At most four bytes are written, lowest first. Size 0 answers 0 without looking at the address.
  const uint32_t size = std::min<uint32_t>(argument(ctx, 1), 4);
  for (uint32_t i = 0; i < size; ++i) {
    // The address is checked byte by byte, so bytes before the first refused one have already been
    // written when the call answers with an error.
    const GuestSpan byte = runtime->memory.guestSpan(address + i, 1);
    if (!byte) {
      reportAddress("GetOsdConfigParam2", address + i);
      return setResult(ctx, kEeErrorGeneral);
    }
    byte.data[0] = static_cast<uint8_t>(derived >> (8 * i));
  }
  setResult(ctx, 0);
}

void SetOsdConfigParam2(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  const uint32_t derived = currentDerivedOsdConfig();
  const uint32_t address = argument(ctx, 0);
  const uint32_t size = std::min<uint32_t>(argument(ctx, 1), 4);
  if (size == 0) return setResult(ctx, 0);
  uint8_t bytes[4];
  // Bytes the guest does not supply keep their present value: with size 2, the version and
  // language bytes come from the word as it stands. All bytes are gathered before the state is
  // changed, so a refused address leaves the stored settings in place.
  for (uint32_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(derived >> (8 * i));
  for (uint32_t i = 0; i < size; ++i) {
    const GuestSpan byte = runtime->memory.guestSpan(address + i, 1);
    if (!byte) {
      reportAddress("SetOsdConfigParam2", address + i);
      return setResult(ctx, kEeErrorGeneral);
    }
    bytes[i] = byte.data[0];
  }
  const uint32_t b1 = bytes[1];
  const uint32_t top = b1 >> 6;
  // From byte 1, bits 4 and 5 go to bits 12 and 13 and the top pair to bits 14 and 15, where a
  // pair of 3 becomes 0; its low four bits are dropped. A byte of 0xF5 thus gives 0x3000. A
  // version byte above 2 becomes 1.
  const uint32_t extended = bytes[0] | ((b1 >> 4) & 1) << 12 | ((b1 >> 5) & 1) << 13 | (top == 3 ? 0 : top) << 14 |
                            static_cast<uint32_t>(bytes[2] > 2 ? 1 : bytes[2]) << 16 |
                            static_cast<uint32_t>(bytes[3]) << 24;
  OsdConfigState& state = osdState();
  std::lock_guard<std::mutex> guard(state.lock);
  state.extended = extended;
  // Version and language are carried into the first word only when the guest supplied their bytes,
  // at least 3 for the version and 4 for the language. This matters because derivedExtended reads
  // both from the first word, so a change made only in the second would not be seen again.
  const uint32_t version = size >= 3 ? (extended >> 16) & 0xFF : formatVersion(state.config);
  const uint32_t language = size == 4 ? (extended >> 24) & 0x1F : (state.config >> 16) & 0x1F;
  // The mask clears bits 13 to 20, three for the version and five for the language. Version 2 with
  // language 5 puts 0x0005'4000 there.
  const uint32_t config = (state.config & ~0x001F'E000u) | (version & 7) << 13 | language << 16;
  state.config = normaliseConfig(config);
  state.initialised = true;
  setResult(ctx, 0);
}

void GsGetIMR(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  const uint64_t imr = runtime->memory.gsPrivilegedRegisters().slots[kGsSlotImr].load();
  std::ostringstream line;
  line << std::hex << "PS2 GsGetIMR: Returning IMR=0x" << imr << " pc=0x" << ctx->pc << " ra=0x"
       << ctx->gpr[kRegRa].u32[0];
  logLine(line.str());
  // The whole 64-bit register goes back in v0 and its upper half again in v1. The second u64 of
  // each is cleared because these guest registers are 128 bits wide.
  ctx->gpr[kRegV0].u64[0] = imr;
  ctx->gpr[kRegV0].u64[1] = 0;
  ctx->gpr[kRegV1].u64[0] = imr >> 32;
  ctx->gpr[kRegV1].u64[1] = 0;
}

void GsPutIMR(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  const uint64_t value = ctx->gpr[kRegA0].u64[0];
  // The exchange sets the new mask and fetches the old one in a single step, so a change made by
  // another host thread cannot fall between the two.
  const uint64_t previous = runtime->memory.gsPrivilegedRegisters().slots[kGsSlotImr].exchange(value);
  std::ostringstream line;
  line << std::hex << "PS2 GsPutIMR: "
       << " new=0x" << value << " a0_64=0x" << value << " a0_32=0x" << argument(ctx, 0) << " a1_32=0x"
       << argument(ctx, 1) << " pc=0x" << ctx->pc << " ra=0x" << ctx->gpr[kRegRa].u32[0];
  logLine(line.str());
  ctx->gpr[kRegV0].u64[0] = previous;
  ctx->gpr[kRegV0].u64[1] = 0;
  ctx->gpr[kRegV1].u64[0] = previous >> 32;
  ctx->gpr[kRegV1].u64[1] = 0;
}

void iGsGetIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  GsGetIMR(rdram, ctx, runtime);
}
void iGsPutIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  GsPutIMR(rdram, ctx, runtime);
}

void GsSetCrt(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  auto& slots = runtime->memory.gsPrivilegedRegisters().slots;
  const int32_t interlaced = signedArgument(ctx, 0);
  const int32_t videoMode = signedArgument(ctx, 1);
  const int32_t frameMode = signedArgument(ctx, 2);
  // Bit 0 takes interlaced and bit 1 frameMode, using only the lowest bit of each: 1 and 1 store
  // 3, 1 and 0 store 1. The video mode goes only to the log.
  slots[kGsSlotSmode2].store((static_cast<uint64_t>(frameMode) & 1) << 1 | (static_cast<uint64_t>(interlaced) & 1));
  // A display with neither read circuit enabled shows nothing: enable the first.
  if ((slots[kGsSlotPmode].load() & 3) == 0) slots[kGsSlotPmode].fetch_or(1);
  std::ostringstream line;
  line << "PS2 GsSetCrt: interlaced=" << interlaced << ", videoMode=" << videoMode << ", frameMode=" << frameMode;
  logLine(line.str());
  setResult(ctx, 0);
}

void SetGsCrt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  GsSetCrt(rdram, ctx, runtime);
}

void GsSetVideoMode(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  std::ostringstream line;
  line << std::hex << "PS2 GsSetVideoMode: mode=0x" << argument(ctx, 0);
  logLine(line.str());
}

void InitTLB(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  const uint32_t entries = runtime->memory.tlbEntryCount();
  for (uint32_t i = 0; i < entries; ++i) runtime->memory.setTlbEntry(i, 0, 0, 0, false);
  ctx->cop0[kCop0Index] = 0;
  // Random starts at the highest entry index, 47 for a table of 48. The test for zero keeps an
  // empty table from wrapping to 0xFFFF'FFFF.
  ctx->cop0[kCop0Random] = entries == 0 ? 0 : entries - 1;
  ctx->cop0[kCop0EntryLo0] = ctx->cop0[kCop0EntryLo1] = 0;
  ctx->cop0[kCop0Context] = ctx->cop0[kCop0PageMask] = 0;
  ctx->cop0[kCop0EntryHi] = 0;
  setResult(ctx, 0);
}

void QueryBootMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  BootModeTable& table = bootModes();
  std::lock_guard<std::mutex> guard(table.lock);
  // The table is built on the first query, under the lock, so two callers cannot both build it. A
  // mode without a record answers 0, and only the low byte of the argument counts: 0x103 asks for
  // mode 3.
  if (!table.built) buildBootModes(table, rdram);
  const auto it = table.records.find(static_cast<uint8_t>(argument(ctx, 0) & 0xFF));
  setResult(ctx, it == table.records.end() ? 0 : static_cast<int32_t>(it->second));
}

void GetThreadTLS(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(rdram, ctx, runtime)) return;
  EeKernel& kernel = enterKernel(rdram, ctx, runtime);
  EeThread* thread = eeFindThread(kernel, kernel.currentThreadId);
  if (!thread) return setResult(ctx, 0);
  // A thread gets its block on its first call and the same address on later ones while tlsAddress
  // stays set. The block is zeroed before it is assigned, because a deleted thread may have left
  // data in it. With no free block the answer is 0.
  if (thread->tlsAddress == 0 && rdram) {
    const uint32_t block = takeTlsBlock(kernel);
    if (block != 0) {
      zeroGuestClamped(rdram, block, kTlsBlockBytes);
      thread->tlsAddress = block;
    }
  }
  setResult(ctx, static_cast<int32_t>(thread->tlsAddress));
}

void Copy(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  const uint32_t size = argument(ctx, 2);
  // A copy of nothing succeeds before either address is looked at.
  if (size == 0) return setResult(ctx, 0);
  const GuestSpan destination = runtime->memory.guestSpan(argument(ctx, 0), size);
  const GuestSpan source = runtime->memory.guestSpan(argument(ctx, 1), size);
  // Both ranges must be valid in full before a byte moves, so a refused copy changes nothing.
  // memmove allows the two to overlap.
  if (!destination || !source) return setResult(ctx, kEeErrorGeneral);
  std::memmove(destination.data, source.data, size);
  setResult(ctx, 0);
}

void GetEntryAddress(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  // Reads one word of a table in guest memory, with the argument as the index. An index that leads
  // outside guest memory answers 0, not an error number.
  const GuestSpan word = runtime->memory.guestSpan(0x8001'1F80u + 4 * argument(ctx, 0), 4);
  uint32_t value = 0;
  if (word) std::memcpy(&value, word.data, 4);
  setResult(ctx, static_cast<int32_t>(value));
}

void findWordInRange(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (withoutKernel(nullptr, ctx, runtime)) return;
  // The start is rounded up and the end down to whole words: 0x1001 to 0x100F scans the words at
  // 0x1004 and 0x1008. As both are multiples of 4, the loop meets end exactly.
  const uint32_t start = (argument(ctx, 0) + 3) & ~3u;
  const uint32_t end = argument(ctx, 1) & ~3u;
  const uint32_t value = argument(ctx, 2);
  if (start >= end) return setResult(ctx, 0);
  // Addresses from 0x8000'0000 up to 0xC000'0000 are two windows onto the same physical memory.
  // Dropping the top three bits lets 0x8010'0000, 0xA010'0000 and 0x0010'0000 match one another.
  auto compareForm = [](uint32_t word) {
    return word >= 0x8000'0000u && word < 0xC000'0000u ? word & 0x1FFF'FFFFu : word;
  };
  const uint32_t wanted = compareForm(value);
  // The whole range in one piece when it lies inside one memory; otherwise
  // word by word, the scan ending at the first word outside guest memory.
  // No match answers 0, as does a range outside guest memory: the guest
  // takes any other answer for the address of a match.
  const GuestSpan range = runtime->memory.guestSpan(start, end - start);
  for (uint32_t address = start; address < end; address += 4) {
    const GuestSpan word = range ? GuestSpan{range.data + (address - start), 4} : runtime->memory.guestSpan(address, 4);
    if (!word) break;
    uint32_t found;
    std::memcpy(&found, word.data, 4);
    if (found == value || compareForm(found) == wanted) return setResult(ctx, static_cast<int32_t>(address));
  }
  setResult(ctx, 0);
}

}  // namespace ps2_syscalls
