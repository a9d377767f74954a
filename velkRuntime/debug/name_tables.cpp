// The name tables of the debugger and the dump files, the memory view's hex
// rows and the small formatters every panel uses.
#include "diagnostics.h"

#include "core/ps2_memory.h"

#include <atomic>
#include <cstdio>

namespace velk::debug {
namespace {

// The size is deduced from the table, so the bound follows when names are added. An index past the
// end gives "?" instead of reading beyond it.
template <size_t N>
const char* nameAt(const char* const (&table)[N], size_t index) {
  return index < N ? table[index] : "?";
}

// In these five tables the position is the numeric code, so a name inserted in the middle would
// rename all codes after it.
constexpr const char* kThreadStatus[] = {"RUN", "READY", "WAIT", "WAITSUSP", "SUSPEND", "DORMANT"};
constexpr const char* kWaitType[] = {"NONE", "SLEEP", "SEMA", "EVENT", "VSYNC", "EXTERNAL", "MPEG"};
constexpr const char* kGifFormat[] = {"PACKED", "REGLIST", "IMAGE", "DISABLED"};
constexpr const char* kHistoryKind[] = {"GIF", "REG", "DRAW", "XFER", "PRESENT"};
constexpr const char* kPrimitive[] = {"POINT", "LINE", "LINE_STRIP", "TRI", "TRI_STRIP", "TRI_FAN", "SPRITE"};
// One name per bit of the pad word, bit 0 first. pressedButtonNames indexes this without a bound
// check, so it must keep 16 entries.
constexpr const char* kButtons[] = {"Select", "L3",  "R3", "Start", "Up",       "Right",  "Down",  "Left",
                                    "L2",     "R2",  "L1", "R1",    "Triangle", "Circle", "Cross", "Square"};

// Register addresses leave gaps, so the address is stored beside the name instead of serving as an
// index.
struct RegisterName {
  uint8_t address;
  const char* name;
};
// The general-purpose GS registers by address (FOG, 0x0A, and the other
// unlisted addresses have no name here).
constexpr RegisterName kGsRegisters[] = {
    {0x00, "PRIM"},       {0x01, "RGBAQ"},      {0x02, "ST"},         {0x03, "UV"},        {0x04, "XYZF2"},
    {0x05, "XYZ2"},       {0x06, "TEX0_1"},     {0x07, "TEX0_2"},     {0x08, "CLAMP_1"},   {0x09, "CLAMP_2"},
    {0x0C, "XYZF3"},      {0x0D, "XYZ3"},       {0x14, "TEX1_1"},     {0x15, "TEX1_2"},    {0x16, "TEX2_1"},
    {0x17, "TEX2_2"},     {0x18, "XYOFFSET_1"}, {0x19, "XYOFFSET_2"}, {0x1A, "PRMODECONT"}, {0x1B, "PRMODE"},
    {0x1C, "TEXCLUT"},    {0x3B, "TEXA"},       {0x40, "SCISSOR_1"},  {0x41, "SCISSOR_2"}, {0x42, "ALPHA_1"},
    {0x43, "ALPHA_2"},    {0x47, "TEST_1"},     {0x48, "TEST_2"},     {0x4A, "FBA_1"},     {0x4B, "FBA_2"},
    {0x4C, "FRAME_1"},    {0x4D, "FRAME_2"},    {0x4E, "ZBUF_1"},     {0x4F, "ZBUF_2"},    {0x50, "BITBLTBUF"},
    {0x51, "TRXPOS"},     {0x52, "TRXREG"},     {0x53, "TRXDIR"},     {0x54, "HWREG"},     {0x60, "SIGNAL"},
    {0x61, "FINISH"},     {0x62, "LABEL"},
};
// Stops the build when a row is added or lost without this number being changed too.
static_assert(std::size(kGsRegisters) == 42);

struct FlagWord {
  uint32_t bit;
  const char* word;
};
// Bit 0x20 has no word.
constexpr FlagWord kRpcFlags[] = {{0x1, "nowait"},     {0x2, "hle"},        {0x4, "callback"},
                                  {0x8, "bad-client"}, {0x10, "server"},    {0x40, "unhandled"},
                                  {0x80, "fallback-copy"}, {0x100, "fallback-zero"}};

}  // namespace

const char* eeThreadStatusName(uint8_t status) { return nameAt(kThreadStatus, status); }
const char* eeWaitTypeName(uint8_t waitType) { return nameAt(kWaitType, waitType); }
const char* gifPathModeName(uint8_t format) { return nameAt(kGifFormat, format); }
const char* gsTransferKindName(uint8_t kind) { return nameAt(kHistoryKind, kind); }
const char* gsPrimitiveName(uint8_t type) { return nameAt(kPrimitive, type); }

// Compares address by address; an address without a row gives "?".
const char* gsRegisterName(uint8_t address) {
  for (const RegisterName& entry : kGsRegisters)
    if (entry.address == address) return entry.name;
  return "?";
}

std::string pressedButtonNames(uint16_t buttons) {
  std::string names;
  for (int bit = 0; bit < 16; ++bit) {
    // The pad word is active low: a clear bit means pressed. 0xFFFF gives "none", and 0xBFFE, with
    // bits 0 and 14 clear, gives "Select, Cross".
    if (buttons & (1u << bit)) continue;
    if (!names.empty()) names += ", ";
    names += kButtons[bit];
  }
  return names.empty() ? "none" : names;
}

// Joins the words in table order, so 0x5 gives "nowait,callback". Bits without a word are left out
// silently, and 0 gives an empty string.
std::string describeRpcTraceFlags(uint32_t flags) {
  std::string words;
  for (const FlagWord& flag : kRpcFlags) {
    if (!(flags & flag.bit)) continue;
    if (!words.empty()) words += ',';
    words += flag.word;
  }
  return words;
}

// Puts spaces between the bytes only, so 0x0A and 0xFF give "0A FF". A null pointer gives an empty
// string whatever the count.
std::string hexBytes(const uint8_t* bytes, size_t count) {
  std::string text;
  if (!bytes) return text;
  char digits[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    if (i) text += ' ';
    text += digits;
  }
  return text;
}

// Shows at most the first 32 bytes and, unlike hexBytes, leaves a space after the last one. Null
// gives an empty string.
std::string padReadBytesText(const uint8_t* bytes, size_t count) {
  std::string text;
  char digits[4];
  for (size_t i = 0; bytes && i < count && i < 32; ++i) {
    std::snprintf(digits, sizeof digits, "%02X ", bytes[i]);
    text += digits;
  }
  return text;
}

uint32_t clampMemoryBytes(uint32_t bytes) { return bytes < 16 ? 16 : bytes > 4096 ? 4096 : bytes; }

// Returns one line per 16 bytes, starting at the address rounded down to a multiple of 16. The
// size is clamped to 16 to 4096 bytes, so there are between 1 and 256 rows.
std::vector<std::string> hexDumpRows(uint8_t* rdram, uint32_t address, uint32_t bytes) {
  const uint32_t count = clampMemoryBytes(bytes);
  // Rounds up to whole rows: 16 bytes need one and 17 need two. The clamp keeps count above 0, so
  // the subtraction cannot wrap.
  const uint32_t rows = ((count - 1) >> 4) + 1;
  std::vector<std::string> lines;
  lines.reserve(rows);
  uint32_t row = address & ~0xFu;
  // Stays alive until the function returns, so it covers the byte reads in the loop.
  const GuestMemoryObservation observing;
  for (uint32_t i = 0; i < rows; ++i, row += 16) {
    char line[96];
    // Checked for each row, so an unmapped row is marked as invalid and the rows after it are
    // still shown.
    uint8_t* memory = rdram ? guestPointer(rdram, row) : nullptr;
    if (!memory) {
      std::snprintf(line, sizeof line, "%08X: <invalid>", row);
      lines.emplace_back(line);
      continue;
    }
    uint8_t copy[16];
    // The guest may write this memory meanwhile, so each byte is loaded atomically, which needs a
    // pointer that is not const. The copy also makes the hex and the text halves show the same
    // bytes.
    for (int b = 0; b < 16; ++b) copy[b] = std::atomic_ref<uint8_t>(memory[b]).load(std::memory_order_relaxed);
    int length = std::snprintf(line, sizeof line, "%08X: ", row);
    for (int b = 0; b < 16; ++b) length += std::snprintf(line + length, sizeof line - size_t(length), "%02X ", copy[b]);
    line[length++] = '|';
    // Only printable ASCII is shown as it is; other bytes become a dot, so a newline or zero in
    // memory cannot break the line.
    for (int b = 0; b < 16; ++b) line[length++] = copy[b] >= 0x20 && copy[b] <= 0x7E ? char(copy[b]) : '.';
    line[length++] = '|';
    line[length] = '\0';
    lines.emplace_back(line);
  }
  return lines;
}

// Names the fields of a TEST word without its bits 14 and 15, which formatGsContext does print.
// 0x5000D gives "ATE=1 ATST=6 AREF=00 AFAIL=0 ZTE=1 ZTST=2".
std::string testWordFields(uint64_t test) {
  char text[160];
  std::snprintf(text, sizeof text, "ATE=%llu ATST=%llu AREF=%02llX AFAIL=%llu ZTE=%llu ZTST=%llu",
                (unsigned long long)(test & 1), (unsigned long long)((test >> 1) & 7),
                (unsigned long long)((test >> 4) & 0xFF), (unsigned long long)((test >> 12) & 3),
                (unsigned long long)((test >> 16) & 1), (unsigned long long)((test >> 17) & 3));
  return text;
}

}  // namespace velk::debug
