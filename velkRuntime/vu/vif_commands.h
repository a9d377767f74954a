#pragma once
// The VIF command set, described once: what each CMD code is called, how many
// data bytes follow its word in the stream, and which of the two VIFs carries
// it out. Both interpreters, the stream carry across blocks and the
// diagnostics read this table.
//
// VIF code word, little-endian in the stream: bits 0-15 IMMEDIATE, 16-23 NUM,
// 24-30 CMD, 31 the interrupt bit.
//
// | CMD       | command          | data after the word                          | VIF0                |
// |-----------|------------------|----------------------------------------------|---------------------|
// | 0x00      | NOP              | none                                         | yes                 |
// | 0x01      | STCYCL           | none (IMMEDIATE: CL 0-7, WL 8-15)             | yes                 |
// | 0x02      | OFFSET           | none                                         | ends the block      |
// | 0x03      | BASE             | none                                         | ends the block      |
// | 0x04      | ITOP             | none                                         | yes                 |
// | 0x05      | STMOD            | none                                         | yes                 |
// | 0x06      | MSKPATH3         | none                                         | ends the block      |
// | 0x07      | MARK             | none                                         | yes                 |
// | 0x10-0x13 | FLUSHE/FLUSH/-/FLUSHA | none (0x12 has no meaning)              | 0x12 ends the block |
// | 0x14/0x15 | MSCAL / MSCALF   | none (IMMEDIATE: start in 64-bit units)      | ends the block      |
// | 0x17      | MSCNT            | none                                         | ends the block      |
// | 0x20      | STMASK           | 1 word                                       | yes                 |
// | 0x30/0x31 | STROW / STCOL    | 4 words                                      | yes                 |
// | 0x4A      | MPG              | NUM x 8 bytes (NUM 0: 256)                   | yes                 |
// | 0x50/0x51 | DIRECT/DIRECTHL  | IMMEDIATE quadwords (0: 65,536)              | ends the block      |
// | 0x60-0x7F | UNPACK           | vector bytes x data vectors, to a word       | yes                 |
// | others    | none             | none: only the word is consumed              | ends the block      |
//
// The VIFs have no timing here: FLUSH* wait for nothing and MSCALF acts as
// MSCAL (VU1 runs to its end inside the command).

#include <cstdint>

enum class VifCommand : uint8_t {
  Nop, Stcycl, Offset, Base, Itop, Stmod, Mskpath3, Mark,
  Flushe, Flush, Flusha, Mscal, Mscalf, Mscnt,
  Stmask, Strow, Stcol, Mpg, Direct, Directhl, Unpack,
  Undefined,  // codes without a meaning
};

// How the data size of a command is found.
enum class VifDataSize : uint8_t {
  None,    // the word only
  Word,    // 4 bytes
  Quad,    // 16 bytes
  Mpg,     // NUM x 8
  Direct,  // IMMEDIATE x 16
  Unpack,  // from the format, NUM and CYCLE
};

struct VifCommandInfo {
  const char* name;
  VifCommand command;
  VifDataSize size;
  bool vif0;  // VIF0 carries it out; any other code ends a VIF0 block
};

// The row of a CMD code (bits 24-30 of the word).
const VifCommandInfo& vifCommandInfo(uint32_t cmd);

// Fields of the code word.
inline uint32_t vifImmediate(uint32_t code) { return code & 0xFFFF; }
inline uint32_t vifNum(uint32_t code) { return (code >> 16) & 0xFF; }
inline uint32_t vifCmd(uint32_t code) { return (code >> 24) & 0x7F; }
inline bool vifInterruptBit(uint32_t code) { return (code & 0x8000'0000u) != 0; }

// The data bytes that follow a code word, with CYCLE as it stands for UNPACK.
uint32_t vifDataBytes(uint32_t code, uint32_t cycle);

// Carries out a register command that both VIFs know (STCYCL, ITOP, STMOD,
// MARK, STMASK, STROW, STCOL) on a VIF's registers, its data at `data`;
// false for every other command.
bool runVifRegisterCommand(uint32_t* registers, uint32_t code, const uint8_t* data);

// STAT bits the interpreters set (no other bit is ever set).
inline constexpr uint32_t kVifStatMrk = 0x40;   // a MARK was seen
inline constexpr uint32_t kVifStatDbf = 0x80;   // TOPS double buffer
inline constexpr uint32_t kVifStatVis = 0x400;  // VIF1 stalled by an interrupt bit
inline constexpr uint32_t kVifStatInt = 0x800;  // a code with the interrupt bit was seen

// INTC causes as PS2Memory::queueInterrupt takes them.
inline constexpr uint32_t kIntcVif0Entry = 0x8000'0004;
inline constexpr uint32_t kIntcVif1Entry = 0x8000'0005;
