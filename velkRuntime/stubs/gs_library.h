#pragma once
// What the two files of the GS library share (gs_library.cpp,
// gs_library_images.cpp). Internal to velkRuntime/stubs.

#include <cstdint>

class PS2Runtime;
struct R5900Context;

namespace ps2_stubs::gs_library {

inline constexpr uint32_t kGifChcr = 0x1000'A000;
inline constexpr uint32_t kGifMadr = 0x1000'A010;
inline constexpr uint32_t kGifQwc = 0x1000'A020;

// SMODE2 of the graph parameters: (field/frame << 1) | interlace.
uint64_t smode2Value();
bool interlaced();
// Interlaced and in field mode.
bool fieldMode();
// Frame-buffer pages of width x height (signed 16-bit) in psm: 64-pixel
// columns times 32-line rows (64-line rows when psm bit 1 is set, the 16-bit
// formats), doubled unless in field mode; cut to signed 16 bits.
int32_t bufferPages(uint32_t psm, uint32_t width, uint32_t height);
// Bytes of one row of pixels in psm (low 8 bits); -1 for widths too large.
int32_t bytesPerRow(uint32_t psm, int32_t width);
// Binds the GS to guest memory; false without a runtime or memory.
bool syncCore(PS2Runtime* runtime);
// Copies the packet into a guest-heap block, runs it through the GIF DMA
// channel in normal mode and frees the block. False when no block could be
// had or reached (nothing was sent).
bool gifKick(uint8_t* rdram, PS2Runtime& runtime, const uint8_t* packet, uint32_t bytes);
// A host-to-local image transfer by GIF kick: the transfer registers
// (TRXDIR 0) and the pixels, in kicks of at most 0x7FFF quadwords (an IMAGE
// tag's NLOOP) each with an IMAGE tag of its own; the GS goes on with the
// transfer across them until every pixel has arrived. The last quadword is
// padded with zeros. False when a kick could not be made.
bool uploadImage(uint8_t* rdram, PS2Runtime& runtime, uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg,
                 const uint8_t* pixels, uint32_t bytes);
// The extra arguments of the default-environment calls: t0 and on, unless
// all of them are 0 and one of the stack words from sp+16 is not, in which
// case the stack words.
void extraArgs(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t* values, int count);
// Stores one 64-bit privileged register through the machine's store path.
void writePrivileged(PS2Runtime& runtime, uint32_t slot, uint64_t value);

}  // namespace ps2_stubs::gs_library
