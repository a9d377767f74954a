#pragma once
// The game's bitmap fonts (.bft) and button pictures (.pct), captured while
// the game itself loads them, for the host overlays and the network guest
// (which would otherwise have to parse the disc). Hooks on the game's file
// open, read and finish follow one font and one picture at a time: a read's
// bytes are taken at the next read of that file or at its finish (the game's
// read fills the buffer after the hook saw it), and a finished file goes to
// the game-asset store. VEXRA_BFT_VOLCAR and VEXRA_PCT_VOLCAR dump the
// captured files into a folder, under names made safe: a disc name never
// leads a dump outside its folder. Two more hooks log the game's file opens
// and reads.
//
// Contents (asset_capture.cpp): CaptureRecord, flushPendingRead, AssetCapture,
// the hooks, their installer.

#include "core/guest_types.h"

#include <cstdint>
#include <string>
#include <vector>

class PS2Runtime;
struct R5900Context;

namespace velk::game {

inline constexpr uint32_t kFontReadCap = 0x10'0000, kPictureReadCap = 0x40'0000;
// No file of the game is near this; a runaway sequence of reads stops growing here.
inline constexpr size_t kCaptureFileCap = 0x100'0000;

struct CaptureRecord {
  bool armed = false;
  uint32_t handle = 0;  // 0: not bound to a file yet
  std::string name;
  std::vector<uint8_t> bytes;
  uint32_t pendingAddress = 0, pendingLength = 0;
  void reset() { *this = CaptureRecord{}; }
};
// Appends the pending read's bytes (in the 64 MB window) and clears it.
void flushPendingRead(const uint8_t* rdram, CaptureRecord& record);

struct AssetCapture {
  CaptureRecord font, picture;
  std::string pictureDumpFolder;  // VEXRA_PCT_VOLCAR, kept at installation
  uint32_t readLines = 0;
};
AssetCapture& assetCapture();  // game thread only

void hookOpenFontOrPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookFontCaptureArm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookAssetCaptureRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookAssetCaptureFinish(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void hookFileRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
extern GuestFunction g_slotOpenFontOrPicture, g_slotFontCaptureArm, g_slotAssetCaptureRead, g_slotAssetCaptureFinish,
    g_slotFileRead;

// The four capture hooks (0x258778, 0x264888, 0x27A0B8, 0x27A340), in this
// order, and VEXRA_PCT_VOLCAR; the read log (0x261620) goes in later in the
// installation order.
void installAssetCaptureHooks(PS2Runtime* runtime);

}  // namespace velk::game
