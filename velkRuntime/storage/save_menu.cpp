// The game's save-menu library, answered on the host. Its windows and icons
// are the game's own drawing, which the port replaces; the card work behind
// them is done by the memory-card commands. What is left is fixed answers,
// the capacity figures the menu shows, the end of a guest string, and the
// file-select cursor (16 positions and -1 for "none").

#include "storage/memory_card_state.h"

#include "stubs/ps2_stubs.h"
#include "stubs/stub_support.h"

namespace ps2_stubs {
namespace {

using velk::storage::detail::memoryCardState;

int32_t clampCursor(int64_t value) { return static_cast<int32_t>(value < -1 ? -1 : value > 15 ? 15 : value); }

void setCursor(int32_t value) {
  auto& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  state.cvCursor = value;
}

template <int32_t Value>
void answer(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setReturn(ctx, Value);
}

}  // namespace

#define VELK_SAVE_MENU_ANSWER(name, value) \
  void name(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { answer<value>(rdram, ctx, runtime); }

VELK_SAVE_MENU_ANSWER(mcCallMessageTypeSe, 0)
VELK_SAVE_MENU_ANSWER(mcCheckReadStartConfigFile, 1)
VELK_SAVE_MENU_ANSWER(mcCheckReadStartSaveFile, 1)
VELK_SAVE_MENU_ANSWER(mcCheckWriteStartConfigFile, 1)
VELK_SAVE_MENU_ANSWER(mcCheckWriteStartSaveFile, 1)
VELK_SAVE_MENU_ANSWER(mcCreateConfigInit, 1)
VELK_SAVE_MENU_ANSWER(mcCreateFileSelectWindow, 1)
VELK_SAVE_MENU_ANSWER(mcCreateIconInit, 1)
VELK_SAVE_MENU_ANSWER(mcCreateSaveFileInit, 1)
VELK_SAVE_MENU_ANSWER(mcDispFileName, 0)
VELK_SAVE_MENU_ANSWER(mcDispFileNumber, 0)
VELK_SAVE_MENU_ANSWER(mcDispWindowCurSol, 0)
VELK_SAVE_MENU_ANSWER(mcDispWindowFoundtion, 0)
VELK_SAVE_MENU_ANSWER(mcDisplayFileSelectWindow, 0)
VELK_SAVE_MENU_ANSWER(mcDisplaySelectFileInfo, 0)
VELK_SAVE_MENU_ANSWER(mcDisplaySelectFileInfoMesCount, 0)
VELK_SAVE_MENU_ANSWER(mcGetConfigCapacitySize, 52)
VELK_SAVE_MENU_ANSWER(mcGetFreeCapacitySize, 103)
VELK_SAVE_MENU_ANSWER(mcGetIconCapacitySize, 964)
VELK_SAVE_MENU_ANSWER(mcGetIconFileCapacitySize, 46072)
VELK_SAVE_MENU_ANSWER(mcGetPortSelectDirInfo, 0)
VELK_SAVE_MENU_ANSWER(mcGetSaveFileCapacitySize, 2104)
VELK_SAVE_MENU_ANSWER(mcNewCreateConfigFile, 1)
VELK_SAVE_MENU_ANSWER(mcNewCreateIcon, 1)
VELK_SAVE_MENU_ANSWER(mcNewCreateSaveFile, 1)
VELK_SAVE_MENU_ANSWER(mcReadIconData, 1)
VELK_SAVE_MENU_ANSWER(mcReadStartConfigFile, 1)
VELK_SAVE_MENU_ANSWER(mcReadStartSaveFile, 1)
VELK_SAVE_MENU_ANSWER(mcSelectSaveFileCheck, 1)
VELK_SAVE_MENU_ANSWER(mcSetStringSaveFile, 0)
VELK_SAVE_MENU_ANSWER(mcSetTyepWriteMode, 0)
VELK_SAVE_MENU_ANSWER(mcWriteIconData, 1)
VELK_SAVE_MENU_ANSWER(mcWriteStartConfigFile, 1)
VELK_SAVE_MENU_ANSWER(mcWriteStartSaveFile, 1)

#undef VELK_SAVE_MENU_ANSWER

void mcGetFileSelectWindowCursol(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  auto& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  setReturn(ctx, state.cvCursor);
}

// The step (or the new value) comes from a1; a0 is not read.
void mcMoveFileSelectWindowCursor(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  {
    auto& state = memoryCardState();
    std::lock_guard lock(state.mutex);
    const int32_t moved = static_cast<int32_t>(static_cast<uint32_t>(state.cvCursor) + argWord(ctx, 1));
    state.cvCursor = clampCursor(moved);
  }
  setReturn(ctx, 0);
}

void mcSetFileSelectWindowCursol(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setCursor(clampCursor(argSigned(ctx, 1)));
  setReturn(ctx, 0);
}

void mcSetFileSelectWindowCursolInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setCursor(0);
  setReturn(ctx, 0);
}

void mcSelectFileInfoInit(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setCursor(0);
  setReturn(ctx, 1);
}

void mcGetStringEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t start = argWord(ctx, 0);
  if (start == 0) return setReturn(ctx, 0);
  const std::string text = readGuestCString(rdram, runtime, start, 1024);
  setReturnU32(ctx, start + static_cast<uint32_t>(text.size()));
}

}  // namespace ps2_stubs
