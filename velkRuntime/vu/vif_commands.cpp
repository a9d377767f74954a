// The VIF command table (vif_commands.h) and the data size of a command.

#include "vif_commands.h"

#include "vif_unpack.h"

#include <velkRuntime/core/ps2_memory.h>

#include <array>
#include <cstring>

namespace {

// Pairs a CMD code with its entry, so kRows can list just the codes that have a meaning;
// buildTable uses cmd as the index, so it must stay below 128.
struct Row {
  uint32_t cmd;
  VifCommandInfo info;
};

// clang-format off
constexpr Row kRows[] = {
    {0x00, {"NOP",      VifCommand::Nop,      VifDataSize::None,   true}},
    {0x01, {"STCYCL",   VifCommand::Stcycl,   VifDataSize::None,   true}},
    {0x02, {"OFFSET",   VifCommand::Offset,   VifDataSize::None,   false}},
    {0x03, {"BASE",     VifCommand::Base,     VifDataSize::None,   false}},
    {0x04, {"ITOP",     VifCommand::Itop,     VifDataSize::None,   true}},
    {0x05, {"STMOD",    VifCommand::Stmod,    VifDataSize::None,   true}},
    {0x06, {"MSKPATH3", VifCommand::Mskpath3, VifDataSize::None,   false}},
    {0x07, {"MARK",     VifCommand::Mark,     VifDataSize::None,   true}},
    {0x10, {"FLUSHE",   VifCommand::Flushe,   VifDataSize::None,   true}},
    {0x11, {"FLUSH",    VifCommand::Flush,    VifDataSize::None,   true}},
    {0x13, {"FLUSHA",   VifCommand::Flusha,   VifDataSize::None,   true}},
    {0x14, {"MSCAL",    VifCommand::Mscal,    VifDataSize::None,   false}},
    {0x15, {"MSCALF",   VifCommand::Mscalf,   VifDataSize::None,   false}},
    {0x17, {"MSCNT",    VifCommand::Mscnt,    VifDataSize::None,   false}},
    {0x20, {"STMASK",   VifCommand::Stmask,   VifDataSize::Word,   true}},
    {0x30, {"STROW",    VifCommand::Strow,    VifDataSize::Quad,   true}},
    {0x31, {"STCOL",    VifCommand::Stcol,    VifDataSize::Quad,   true}},
    {0x4A, {"MPG",      VifCommand::Mpg,      VifDataSize::Mpg,    true}},
    {0x50, {"DIRECT",   VifCommand::Direct,   VifDataSize::Direct, false}},
    {0x51, {"DIRECTHL", VifCommand::Directhl, VifDataSize::Direct, false}},
};
// clang-format on

constexpr VifCommandInfo kUndefined{"-", VifCommand::Undefined, VifDataSize::None, false};
constexpr VifCommandInfo kUnpack{"UNPACK", VifCommand::Unpack, VifDataSize::Unpack, true};

// The order matters: every slot is first set to kUndefined, because a zeroed entry would read as a
// NOP with a null name. The rows then overwrite their own slots, and a duplicate cmd would
// silently keep the later row.
constexpr std::array<VifCommandInfo, 128> buildTable() {
  std::array<VifCommandInfo, 128> table{};
  for (auto& info : table) info = kUndefined;
  for (const Row& row : kRows) table[row.cmd] = row.info;
  for (uint32_t cmd = 0x60; cmd < 0x80; ++cmd) table[cmd] = kUnpack;
  return table;
}

constexpr std::array<VifCommandInfo, 128> kTable = buildTable();

}  // namespace

// The mask keeps the index inside the table even if bit 7 is set: 0xCA finds the MPG row, 0x4A.
const VifCommandInfo& vifCommandInfo(uint32_t cmd) { return kTable[cmd & 0x7F]; }

// The interpreters compare this with the bytes left in the block to choose between running a
// command and carrying it over. Only UNPACK depends on cycle, so earlier STCYCLs must already have
// been carried out.
uint32_t vifDataBytes(uint32_t code, uint32_t cycle) {
  switch (vifCommandInfo(vifCmd(code)).size) {
    case VifDataSize::None: return 0;
    case VifDataSize::Word: return 4;
    case VifDataSize::Quad: return 16;
    case VifDataSize::Mpg: {
      const uint32_t num = vifNum(code);
      // NUM has eight bits, so 0 stands for 256: NUM 3 gives 24 bytes, NUM 0 gives 2048.
      return (num == 0 ? 256 : num) * 8;
    }
    case VifDataSize::Direct: {
      const uint32_t quadwords = vifImmediate(code);
      return (quadwords == 0 ? 0x1'0000 : quadwords) * 16;
    }
    case VifDataSize::Unpack: return vifUnpackShape(code, cycle).dataBytes;
  }
  return 0;
}

// Both interpreters try this first and go on to their own switch only on false. STMASK reads 4
// bytes at data, STROW and STCOL 16, so the caller must have them complete; the other commands
// never touch data.
bool runVifRegisterCommand(uint32_t* r, uint32_t code, const uint8_t* data) {
  const uint32_t immediate = vifImmediate(code);
  auto word = [data](uint32_t i) {
    uint32_t value;
    std::memcpy(&value, data + 4 * i, 4);
    return value;
  };
  switch (vifCommandInfo(vifCmd(code)).command) {
    case VifCommand::Stcycl: r[kVifCycle] = immediate; return true;
    // Goes to ITOPS, not ITOP: on VIF1, flipTops copies it over at the next MSCAL, MSCALF or
    // MSCNT.
    case VifCommand::Itop: r[kVifItops] = immediate & 0x3FF; return true;
    case VifCommand::Stmod: r[kVifMode] = immediate & 3; return true;
    case VifCommand::Mark:
      r[kVifMark] = immediate;
      r[kVifStat] |= kVifStatMrk;
      return true;
    case VifCommand::Stmask: r[kVifMask] = word(0); return true;
    case VifCommand::Strow:
    case VifCommand::Stcol: {
      // The four words fill consecutive registers, so R0-R3 and C0-C3 must each stay contiguous in
      // the register block.
      const uint32_t first = vifCmd(code) == 0x30 ? kVifR0 : kVifC0;
      for (uint32_t i = 0; i < 4; ++i) r[first + i] = word(i);
      return true;
    }
    default: return false;
  }
}
