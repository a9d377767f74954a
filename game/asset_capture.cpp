// Capture of the game's fonts and pictures as it loads them. See asset_capture.h.
#include "game/asset_capture.h"

#include "game/game_layer.h"

#include "core/atomic_file.h"
#include "core/r5900_context.h"
#include "present/overlays.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace velk::game {

// Copies font and picture files out of guest memory while the game reads them. An open ties a
// record to the file's handle, each read on that handle leaves a pending address and length, and
// the finish gathers the last bytes and passes the file on. A font is followed only after the arm
// hook has run, while a picture arms itself at its open. All hooks share g_capture without a lock,
// and each one hands the call on to the function kept in its slot.
GuestFunction g_slotOpenFontOrPicture = nullptr, g_slotFontCaptureArm = nullptr, g_slotAssetCaptureRead = nullptr,
              g_slotAssetCaptureFinish = nullptr, g_slotFileRead = nullptr;

namespace {

constexpr size_t kNameLength = 96;
constexpr uint32_t kReadLines = 200;

AssetCapture g_capture;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

// A failed dump is skipped: the capture itself goes on. The folder is the
// developer's to make.
void dump(const std::string& folder, const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::string ignored;
  saveFileAtomically(std::filesystem::path(folder) / fileName, bytes, ignored, {.makeFolders = false});
}

// The earlier read is flushed before its address is overwritten, or its bytes would be lost. This
// runs ahead of the game's new read, so a buffer used for both still holds the old bytes. Reads on
// other handles leave the record as it was.
void follow(CaptureRecord& record, uint32_t handle, uint32_t buffer, uint32_t length, uint32_t cap,
            const uint8_t* rdram) {
  if (!record.armed || record.handle != handle) return;
  flushPendingRead(rdram, record);
  record.pendingAddress = buffer;
  record.pendingLength = std::min(length, cap);
}

}  // namespace

AssetCapture& assetCapture() { return g_capture; }

void flushPendingRead(const uint8_t* rdram, CaptureRecord& record) {
  // The inner min keeps the subtraction from wrapping below zero. With 0xFFFFF0 bytes held and
  // 0x100 pending, room is 0x10, so 16 bytes are taken and the rest are dropped.
  const size_t room = kCaptureFileCap - std::min(kCaptureFileCap, record.bytes.size());
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(record.pendingLength, room));
  record.bytes.reserve(record.bytes.size() + length);
  for (uint32_t i = 0; i < length; ++i)
    record.bytes.push_back(static_cast<uint8_t>(guestRead8(rdram, record.pendingAddress + i)));
  // Zero marks the read as taken, so a second flush appends nothing.
  record.pendingLength = 0;
}

void hookFontCaptureArm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The reset also returns the handle to 0, the state the open hook needs to bind a font. It comes
  // before the game's function, so an open made inside that call is caught too.
  g_capture.font.reset();
  g_capture.font.armed = true;
  g_slotFontCaptureArm(rdram, ctx, runtime);
}

void hookOpenFontOrPicture(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // The name is read first because the game's function may change the argument registers; the
  // handle is in v0 only after it returns.
  const std::string name = readGuestString(rdram, argument(ctx, 0), kNameLength);
  g_slotOpenFontOrPicture(rdram, ctx, runtime);
  const uint32_t handle = ctx->gpr[kRegV0].u32[0];
  std::cout << "[vexra] abrir \"" << name << "\" -> 0x" << std::hex << handle << std::dec << '\n';
  CaptureRecord& font = g_capture.font;
  // Only the first .bft opened after arming is bound. If that open gave handle 0 the record still
  // counts as unbound, and a later .bft can take it. Five characters means at least one before the
  // extension.
  if (font.armed && font.handle == 0 && name.size() >= 5 && endsWith(name, ".bft")) {
    font.handle = handle;
    font.name = name;
    return;
  }
  if (name.size() >= 5 && endsWithIgnoreCase(name, ".pct") && handle != 0 &&
      (isGameButtonPicture(name) || !g_capture.pictureDumpFolder.empty())) {
    CaptureRecord& picture = g_capture.picture;
    // A new picture replaces one still being followed, whose bytes so far are dropped.
    picture.reset();
    picture.armed = true;
    picture.handle = handle;
    picture.name = name;
  }
}

void hookAssetCaptureRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t handle = argument(ctx, 0), buffer = argument(ctx, 1), length = argument(ctx, 2);
  follow(g_capture.font, handle, buffer, length, kFontReadCap, rdram);
  follow(g_capture.picture, handle, buffer, length, kPictureReadCap, rdram);
  g_slotAssetCaptureRead(rdram, ctx, runtime);
}

void hookAssetCaptureFinish(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t handle = argument(ctx, 0);
  CaptureRecord& font = g_capture.font;
  if (font.armed && font.handle == handle) {
    flushPendingRead(rdram, font);
    font.armed = false;
    // The dump and the size both come before the move below, which may leave the vector empty.
    if (const char* folder = std::getenv("VEXRA_BFT_VOLCAR"); folder && *folder)
      dump(folder, fontDumpFileName(font.name), font.bytes);
    const size_t size = font.bytes.size();
    if (recordGameAsset(font.name, std::move(font.bytes)))
      std::cout << "[vexra:letra] \"" << font.name << "\": " << size << " bytes leidos\n";
    font.bytes.clear();
  }
  CaptureRecord& picture = g_capture.picture;
  if (picture.armed && picture.handle == handle) {
    flushPendingRead(rdram, picture);
    picture.armed = false;
    if (!g_capture.pictureDumpFolder.empty())
      dump(g_capture.pictureDumpFolder, pictureDumpFileName(picture.name), picture.bytes);
    if (isGameButtonPicture(picture.name)) {
      const size_t size = picture.bytes.size();
      if (storeGameAsset(picture.name, std::move(picture.bytes)))
        std::cout << "[vexra:grafico] \"" << picture.name << "\": " << size << " bytes leidos\n";
      picture.bytes.clear();
    }
  }
  // The game's finish runs last, so the final bytes are copied before it can release or reuse the
  // buffer.
  g_slotAssetCaptureFinish(rdram, ctx, runtime);
}

void hookFileRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t file = argument(ctx, 0);
  // Reads that fail the test on the word at +8 do not use up the 200 lines.
  if (guestRead32(rdram, file + 8) == 1 && g_capture.readLines < kReadLines) {
    ++g_capture.readLines;
    eventLine(std::cout, "leer") << std::hex << "archivo=0x" << file << " a1=0x" << argument(ctx, 1) << " a2=0x"
                                 << argument(ctx, 2) << " a3=0x" << argument(ctx, 3) << " campos=";
    for (uint32_t i = 0; i < 16; ++i) std::cout << (i ? "," : "") << guestRead32(rdram, file + 4 * i);
    std::cout << std::dec << '\n';
  }
  g_slotFileRead(rdram, ctx, runtime);
}

void installAssetCaptureHooks(PS2Runtime* runtime) {
  // Clears what an earlier installation left. The folder is set afterwards, since this assignment
  // would empty it.
  g_capture = AssetCapture{};
  if (const char* folder = std::getenv("VEXRA_PCT_VOLCAR"); folder && *folder) g_capture.pictureDumpFolder = folder;
  hookGuestFunction(runtime, 0x25'8778, hookOpenFontOrPicture, g_slotOpenFontOrPicture, "hookOpenFontOrPicture");
  hookGuestFunction(runtime, 0x26'4888, hookFontCaptureArm, g_slotFontCaptureArm, "hookFontCaptureArm");
  hookGuestFunction(runtime, 0x27'A0B8, hookAssetCaptureRead, g_slotAssetCaptureRead, "hookAssetCaptureRead");
  hookGuestFunction(runtime, 0x27'A340, hookAssetCaptureFinish, g_slotAssetCaptureFinish, "hookAssetCaptureFinish");
}

}  // namespace velk::game
