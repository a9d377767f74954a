#pragma once
// The x64 block compiler: a decoded block becomes one host function that does
// what the record executor does, record by record, with the common
// operations inline and everything else as calls of the same handlers.
//
//   vu_jit_arena.cpp     the code arena (never writable and executable at once) and the code map
//   vu_jit_buffer.h      the byte buffer and the small instruction emitters
//   vu_jit_compiler.cpp  compileVuBlock: prologue, records, retire code, block end, chaining
//   vu_jit_lower.cpp     lower operations (mirrors vu_block_lower.cpp)
//   vu_jit_upper.cpp     the float fast paths (mirrors vu_block_upper.cpp)
//
// Generated code and every function it calls use the Windows x64 calling
// convention (VU_JIT_CALL): rcx, rdx, r8, r9 arguments, rbx, rsi, rdi kept,
// a 32-byte home area. rbx holds the register block, rsi the run state, rdi
// the run context for the whole block.

#include "vu_block.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct VuBlockRunState;
struct VuBlockRunContext;
class VuBlockRunner;

using VuCompiledBlock = void VU_JIT_CALL (*)(VuRegisterBlock*, VuBlockRunState*, VuBlockRunContext*);

// The executable region of one unit: 64 MiB reserved on first use, filled
// from the start, 16-byte aligned blocks. Code is written while the pages are
// read-write and run while they are read-execute; the region is never both.
struct VuJitArena {
  uint8_t* base = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  bool full = false;
  bool writable = false;
  // Set when pages could not be made read-write for a copy or read-execute
  // again after it: what they hold may not execute or may stay writable, so
  // nothing in the arena runs from then on.
  bool broken = false;
  size_t requestedCapacity = size_t{64} << 20;  // a test may ask for less
  int (*protect)(void*, size_t, int) = nullptr;  // mprotect unless a test sets one

  ~VuJitArena();
  // Copies code in; null (with one message until the next rewind) when it
  // does not fit or the region cannot be had, and null for good (one
  // message) once the arena is broken.
  void* place(const uint8_t* code, size_t size);
  void rewind() {
    used = 0;
    full = false;
  }
};

// The flag-tracking variants, for programs that never read the MAC or
// status flag: MAC/status writes that land inside their block are left out
// (eliminated), and in variant 1000 the others are written as empty (dead);
// only Q's I and D bits and the clip flag stay exact.
enum class VuJitFlagMode : uint8_t { Full, Eliminated, Dead };
inline constexpr unsigned kVuJitFlagVariant = 1000, kVuJitEliminateVariant = 1001;

// The compile-time choices (the VELK_VU1_JIT_* switches and the variant).
struct VuJitOptions {
  bool sse41 = true;
  bool lowerOps = true;   // VELK_VU1_JIT_INFERIORES
  bool fmac = true;       // VELK_VU1_JIT_FMAC
  bool flags = true;      // VELK_VU1_JIT_BANDERAS
  bool sticky = true;     // VELK_VU1_JIT_PEGAJOSAS
  bool chaining = true;   // VELK_VU1_JIT_ENCADENAR
  bool shadowCache = true;  // VELK_VU1_JIT_SOMBRA
  bool loops = true;        // VELK_VU1_JIT_BUCLES
  bool clampKnowledge = true;  // operands known to be in float format are not clamped again
  bool fmacDirect = true;      // FMAC results written at once inline (experiment 30 calls their handlers)
  bool plainFast = true;       // MAX, MINI, ITOF, FTOI, ABS and CLIP inline (not experiment 70)
  // The FMAC guard lets exactly-zero lanes through (a zero factor, x + -x,
  // x - x, a zero product) and the full flag mode computes Z; experiments 35
  // and 40 take the exponent windows alone, so every zero result goes to
  // the handler and the fast path never has a Z bit to set.
  bool guardZeroLanes = true;
  bool lowerMemoryOnly = false;  // of the lower operations only LQ and SQ inline (experiments 43, 44)
  VuJitFlagMode flagMode = VuJitFlagMode::Full;
};
// The options of a variant (0, 1000, 1001 or an experiment number) under the switches.
VuJitOptions vuJitOptionsFor(unsigned variant);
// The experiment modes that run blocks as code of their own variant.
bool isVuJitExperimentVariant(int32_t mode);
inline VuJitOptions vuJitOptionsFromSwitches() { return vuJitOptionsFor(0); }
// The compiled-code slot of a variant: 0, then 1001 (which experiment
// variants share), then 1000.
inline unsigned vuJitSlotOf(unsigned variant) { return variant == kVuJitFlagVariant ? 2 : variant == 0 ? 0 : 1; }

// Compiles the block for a variant slot (0 ordinary); the slot's tried mark
// is set first, so a block is compiled at most once per slot.
bool compileVuBlock(VuBlockRunner& runner, VuBlock& block, const VuBlockRunContext& context, unsigned slot,
                    const VuJitOptions& options);

// The code map (VELK_JIT_MAPA): one "B" line per placed block, "P" lines
// per pair, "X" with the bytes when VELK_JIT_MAPA_BYTES is on.
void writeVuJitMap(const void* code, size_t size, uint32_t microSize, const VuBlock& block,
                   const uint32_t* recordOffsets);
// The processor's SSE4.1 (CPUID 1, ECX bit 19), read once; a test may
// override it (-1 restores the processor's answer).
bool vuHostHasSse41();
// Generated code exists on this host (x86-64).
bool vuJitAvailable();
void setVuHostSse41Override(int value);
