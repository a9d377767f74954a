#pragma once
// UNPACK: packed elements of a VIF stream become 128-bit vectors in VU data
// memory. One generic path handles every case (vif_unpack.cpp); per-format
// routines handle the common 32-, 16- and 8-bit formats whose write cycle
// never fills (vif_unpack_fast.cpp) and must leave memory and the row
// registers exactly as the generic path would; vif_unpack_diagnostics.cpp
// compares the two (VEXRA_VIF1_VERIFICAR) and counts formats in use
// (VELK_VIF1_FORMATOS).
//
// The command word's fields:
//
// | field | bits           | meaning                                                       |
// |-------|----------------|---------------------------------------------------------------|
// | vl    | CMD bits 0-1   | element size: 0 32 bits, 1 16 bits, 2 8 bits, 3 V4-5 (vn 3) or raw |
// | vn    | CMD bits 2-3   | elements per vector minus 1                                   |
// | m     | CMD bit 4      | the write mask applies                                        |
// | ADDR  | IMMEDIATE 0-9  | first target quadword                                         |
// | USN   | IMMEDIATE 14   | 16- and 8-bit elements zero-extended instead of sign-extended |
// | FLG   | IMMEDIATE 15   | TOPS is added to ADDR                                         |
// | NUM   | bits 16-23     | vectors written, 0 meaning 256                                |
//
// Stream bytes per vector (vectors follow each other without gaps; the total
// is raised to a word):
//
// | vl \ vn    | 0 S    | 1 V2   | 2 V3   | 3 V4      |
// |------------|--------|--------|--------|-----------|
// | 0 (32-bit) | 4      | 8      | 12     | 16        |
// | 1 (16-bit) | 2      | 4      | 6      | 8         |
// | 2 (8-bit)  | 1      | 2      | 3      | 4         |
// | 3          | raw: 2 | raw: 4 | raw: 6 | V4-5: 2   |
//
// Write cycle: CL = CYCLE bits 0-7, WL = bits 8-15 (0 counts as 1). With
// CL >= WL the cycle skips: WL vectors are written, then CL - WL quadwords are
// left alone. With CL < WL it fills: of every WL quadwords written in turn,
// the first CL take stream vectors and the rest come from the row and column
// registers. Lane j of each vector follows its 2-bit MASK field
// f = (MASK >> (8r + 2j)) & 3 of mask row r = min(c, 3) when m is set:
//
// | f | data write                  | fill write |
// |---|-----------------------------|------------|
// | 0 | V[j] with the mode applied  | R[j]       |
// | 1 | R[j]                        | R[j]       |
// | 2 | C[r]                        | C[r]       |
// | 3 | memory kept                 | memory kept|
//
// MODE 1 adds R[j] to V[j]; MODE 2 adds it and stores the sum into R[j] for
// the next vector; MODE 0 and 3 add nothing; V4-5 never takes a mode.

#include <velkRuntime/core/ps2_memory.h>

#include <emmintrin.h>

#include <cstdint>

struct VifUnpackShape {
  uint32_t vl = 0, vn = 0;
  bool masked = false;    // m
  bool unsignedElements = false;  // USN
  bool addTops = false;   // FLG
  uint32_t address = 0;   // ADDR
  uint32_t num = 0;       // 1 to 256
  uint32_t cl = 1, wl = 1;
  uint32_t vectorBytes = 0;
  uint32_t dataVectors = 0;  // vectors taken from the stream
  uint32_t dataBytes = 0;    // consumed after the word
  bool raw() const { return vl == 3 && vn != 3; }
  bool v45() const { return vl == 3 && vn == 3; }
  // Index of the per-format routine family: vn + 4 x vl (12 and above: none).
  uint32_t formatIndex() const { return vn + 4 * vl; }
};

VifUnpackShape vifUnpackShape(uint32_t code, uint32_t cycle);

// The write-cycle position shared by the routines and the generic path: c
// starts at WL - 1 and b at -1; each vector advances c and, at WL, wraps it
// and advances b.
struct VifCyclePosition {
  uint32_t c = 0;
  int32_t b = -1;
};

// Per mask row r: all-ones lanes where the MASK field is 0 (data), 1 (row),
// 2 (column) or 3 (keep); without m every lane counts as data. C[r] in all
// four lanes beside them.
struct VifMaskTables {
  __m128i data[4], row[4], column[4], keep[4], columnBroadcast[4];
};
void buildVifMaskTables(uint32_t mask, bool masked, const uint32_t* column, bool laneByLane, VifMaskTables& tables);

// What one UNPACK works on.
struct VifUnpackJob {
  VifUnpackShape shape;
  const uint8_t* data = nullptr;  // the first data byte
  const uint8_t* end = nullptr;   // the end of the readable stream (elements beyond read 0)
  uint32_t base = 0;              // A: ADDR, plus TOPS with FLG
  uint32_t mode = 0;
  uint32_t mask = 0;
  uint8_t* memory = nullptr;      // VU data memory
  uint32_t quadwords = 0;         // 1,024 (VU1; targets wrap) or 256 (VU0; targets past it dropped)
  uint32_t* row = nullptr;        // R0-R3
  const uint32_t* column = nullptr;  // C0-C3
};

// The per-format routines' arguments (vif_unpack_fast.cpp).
struct VifUnpackRoutineArgs {
  uint32_t vl = 0, vn = 0;
  uint8_t* memory = nullptr;  // 1,024 quadwords
  const uint8_t* data = nullptr;
  uint32_t vectorBytes = 0;
  const uint8_t* end = nullptr;
  uint32_t num = 0;
  uint32_t base = 0;
  uint32_t cl = 1, wl = 1;
  bool unsignedElements = false;
  uint32_t mode = 0;
  const VifMaskTables* tables = nullptr;
  uint32_t* row = nullptr;
  VifCyclePosition* cycle = nullptr;
  bool forcePerVector = false;
};
// Each writes the first k vectors of the command (0 <= k <= NUM) and returns
// k: it stops at the first vector that starts less than 16 bytes before the
// end of the stream. Plain: m clear and MODE 0. Masked: otherwise.
uint32_t vif1UnpackPlain(VifUnpackRoutineArgs& args);
uint32_t vif1UnpackMasked(VifUnpackRoutineArgs& args);
// The routine that applies to the job, run on `memory` and `row` (the job's
// own, or scratch copies) from the start of the cycle; `cycle` is left where
// the routine's last vector put it. Returns k.
uint32_t runVif1UnpackRoutine(const VifUnpackJob& job, const VifMaskTables& tables, uint8_t* memory, uint32_t* row,
                              VifCyclePosition& cycle, bool forcePerVector);

// The generic path's checks under VEXRA_VIF1_VERIFICAR (vif_unpack_diagnostics.cpp).
struct VifUnpackCheck;

// The generic path from vector `first` on, with `dataDone` stream vectors
// already consumed and the cycle where the routine left it. With a check,
// every vector is built lane by lane, compared and counted.
void vifUnpackGeneric(const VifUnpackJob& job, const VifMaskTables& tables, uint32_t first, uint32_t dataDone,
                      VifCyclePosition cycle, VifUnpackCheck* check);

// One UNPACK of VIF1 into VU1 data memory: the routines where they apply, the
// generic path for the rest, and the diagnostics.
void vif1Unpack(PS2Memory& memory, uint32_t code, const uint8_t* data, const uint8_t* end);
// One UNPACK of VIF0 into VU0 data memory, on the generic path.
void vif0Unpack(PS2Memory& memory, uint32_t code, const uint8_t* data, const uint8_t* end);

// Diagnostics, called by vif1Unpack for every UNPACK it carries out.
bool vif1UnpackVerifying();
void countVif1UnpackFormat(const VifUnpackShape& shape, uint32_t mode);
// Runs the routines on a scratch copy of VU1 data memory and R0-R3 and
// returns the check the generic path then fills on the real ones.
VifUnpackCheck* beginVif1UnpackCheck(const VifUnpackJob& job, const VifMaskTables& tables, bool routinesChosen,
                                     bool forcePerVector);
void endVif1UnpackCheck(VifUnpackCheck* check, const VifUnpackJob& job);
// Compares one generic vector (the lane-by-lane value) with what the direct
// store and the combined expression give.
void checkVif1UnpackVector(VifUnpackCheck* check, const VifUnpackJob& job, bool fill, bool plainData, uint32_t c,
                           const uint32_t lanes[4], const uint32_t rowAfter[4], const uint32_t direct[4],
                           const uint32_t expression[4], const uint32_t expressionRow[4]);
