#pragma once
// The game's bit reader, done on the host.
//
// The game decodes its compressed data with a guest function at 0x279FA8
// that returns the next n bits of a byte stream (a0 = the stream record,
// a1 = n, 0 meaning 32), several hundred thousand times per load. Translated,
// every call pays the call and checkpoint machinery for a few dozen
// instructions; the native reader does the same work in one host call and
// leaves exactly the guest state the translated function leaves: the result,
// every register, the stream record, the bytes of the function's stack frame.
// When the function would refill its 1024-byte buffer (a call into the game's
// file code), the native reader stops at that point and the translated
// function, entered at the refill (0x279FFC), finishes the call.
//
// The stream record (guest memory): +36 mask byte of the next bit (128: fetch
// a byte first), +40 the current byte, +60 bytes consumed of the buffer
// (1024: exhausted); the buffer's base is the word at 0x4B0158. The refill
// alone reads +20, +64, +144 and +204.
//
// VEXRA_LECTOR_BITS_NATIVO=0 keeps the game's function; VEXRA_LECTOR_BITS_VERIFICAR=n
// runs both forms on 20,000 synthetic cases once and on the game's next n
// calls, and reports every difference.
//
// Contents (bit_reader.cpp): installBitReaderHook, hookBitReader, the native
// reader and its parts, the verification, the statistics.

#include "core/guest_types.h"
#include "core/r5900_context.h"

#include <cstdint>
#include <string>

class PS2Runtime;

namespace velk::game {

inline constexpr uint32_t kBitReader = 0x27'9FA8;
inline constexpr uint32_t kBitReaderRefill = 0x27'9FFC;  // where a hand-over resumes
inline constexpr uint32_t kBitReaderBufferWord = 0x4B'0158;
inline constexpr uint32_t kBitReaderBufferSize = 1024;

// What the native reader did, for the quality diagnostics (game thread; they
// read and zero it every 50 frames).
struct BitReaderStatistics {
  uint64_t calls = 0, bits = 0, cycles = 0, handOvers = 0;
};
BitReaderStatistics& bitReaderStatistics();

// The switches (read once by installBitReaderHook) and the verification's
// counts so far.
struct BitReaderSettings {
  bool native = true;
  int32_t roundsLeft = 0;  // real calls still to verify
  bool syntheticDone = false;
  uint32_t equal = 0, different = 0, interrupted = 0;
};
BitReaderSettings& bitReaderSettings();

// Reads the switches, prints "[vexra:lector-bits] nativo = ..." and puts
// hookBitReader at 0x279FA8 when the native reader or the verification is on.
void installBitReaderHook(PS2Runtime* runtime);
void hookBitReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
extern GuestFunction g_slotBitReader;

// One call from the function's entry: 1 when it completed (pc = ra), 0 when
// it handed over at the refill (pc = 0x279FFC, registers as the function has
// them there), -1 when the record or the stack frame is not plain RAM (nothing
// changed: the translated function must run the call). `bits` and `bytes`
// count what the call read.
int nativeBitReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t& bits, uint32_t& bytes);
// The native reader with its statistics and its cost charged to the EE clock
// (bits x 15 + bytes x 12 + 24 cycles, from the checkpoint credit translated
// code spends); a hand-over or a record outside RAM goes on in the replaced
// function.
void runNativeBitReader(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Whether the call as the context has it would need a refill (the record is
// not changed).
bool bitReadNeedsRefill(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime);

// Runs guest functions from the context's pc (the reader's replaced function
// for 0x279FA8, else the function table's) until pc is `returnAddress`, at
// most 1,000,000 calls; false when it did not get there.
bool runGuestUntilReturn(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t returnAddress);
// Byte equality of two contexts, the word only ERET clears left out.
bool contextsEqual(const R5900Context& a, const R5900Context& b);
// " r<i>=<a high>:<a low>/<b high>:<b low>" per differing register, " pc=",
// " ramal=" for the branch bookkeeping, or " (otros campos)".
std::string diffGuestContexts(const R5900Context& a, const R5900Context& b);

// The 20,000 synthetic cases (MT19937 seeded with 369): both forms from the
// same block and context, compared; prints the "sinteticos:" summary.
struct SyntheticCheck {
  uint32_t cases = 0, equal = 0, different = 0, withRefill = 0, notReturned = 0;
  bool ran = false;  // false: no guest block could be had
};
SyntheticCheck checkBitReaderSynthetic(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime,
                                       uint32_t cases = 20000);

void resetBitReader();  // tests: switches, counts and statistics as at start

}  // namespace velk::game
