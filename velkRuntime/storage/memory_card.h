#pragma once
// Memory cards kept as host folders, and the game's save-menu library.
//
// Each card port (0 and 1; slot 0 only) is one host folder: a card file is a
// host file in it, a card folder a host folder. Every command runs to its end
// inside the call and records its command number and result; the game takes
// them with sceMcSync (v0 of the other commands is 0). The same commands serve
// the IOP's card service through runMemoryCardOperation, whose result goes
// back to its caller alone: the game's sceMcSync never sees an IOP command.
//
// Card paths are "/"-separated with no empty, "." or ".." segment; a guest
// name becomes one ("mcParseDevicePath"), and every segment becomes exactly
// one name below the slot folder, so no guest name reaches a host file
// outside its card. Names keep the case the game wrote them in.
//
// Every guest buffer (transfers, the listing table, result words, the
// directory buffer) is checked over its whole length: one that leaves guest
// memory fails the command with -5 and nothing is touched.
//
// Concurrency: one process-wide card state under one mutex (the game thread,
// the IOP's host thread and the debugger come here); each command holds it for
// its host work and releases it before its log line and its guest stores.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class PS2Runtime;
struct R5900Context;

namespace velk::storage {

// Results recorded for sceMcSync.
inline constexpr int32_t kMcOk = 0;
inline constexpr int32_t kMcNotFormatted = -2;
inline constexpr int32_t kMcNoEntry = -4;   // bad port/slot, no such entry, descriptor not open, parent missing
inline constexpr int32_t kMcRefused = -5;   // the host refused, or a guest buffer does not map
inline constexpr int32_t kMcNotEmpty = -6;  // the folder to delete holds entries
inline constexpr int32_t kMcNoDescriptor = -7;
inline constexpr int32_t kMcMaxOpenFiles = 32;

// Command numbers (what sceMcSync reports).
enum McCommand : int32_t {
  kMcCmdInit = 0,
  kMcCmdGetInfo = 1,
  kMcCmdOpen = 2,
  kMcCmdClose = 3,
  kMcCmdSeek = 4,
  kMcCmdRead = 5,
  kMcCmdWrite = 6,
  kMcCmdFlush = 10,
  kMcCmdMkdir = 11,
  kMcCmdChdir = 12,
  kMcCmdGetDir = 13,
  kMcCmdSetFileInfo = 14,
  kMcCmdDelete = 15,
  kMcCmdFormat = 16,
  kMcCmdUnformat = 17,
  kMcCmdGetEntSpace = 18,
  kMcCmdRename = 19,
};

// One open card file, for the status snapshot.
struct McOpenFileInfo {
  int32_t fd = 0;
  int32_t port = 0;
  std::filesystem::path hostPath;
};

struct McPortInfo {
  int32_t port = 0;
  std::string currentDirectory;
  bool formatted = true;
  std::filesystem::path slotFolder;
};

// The debugger's view of the card state.
struct McStatus {
  int32_t nextFd = 1;
  int32_t lastCmd = 0;  // the game's last command and result (sceMcSync)
  int32_t lastResult = 0;
  int32_t iopLastCmd = -1;  // the IOP card service's last operation and result (-1: none yet)
  int32_t iopLastResult = 0;
  int32_t cvCursor = 0;
  McPortInfo ports[2];
  std::vector<McOpenFileInfo> openFiles;  // ascending fd
};

// --- memory_card_state.cpp: folders, names, snapshot -------------------------------
// The host folder of a port's card: the published memory-card root (else the
// host root's "mc0", else the working folder's) for port 0; for port 1 the
// sibling "mc1" when the root's last name is "mc0" in any case, else the
// sibling "<name>_slot1".
std::filesystem::path mcSlotRoot(int32_t port);
// The card path of a guest name on a port: "\" is "/", a leading "mc0:" or
// "mc1:" is dropped (the port argument alone picks the card), a relative name
// starts at the port's current directory, "." and empty segments are dropped
// and ".." climbs, never above "/".
std::string mcParseDevicePath(int32_t port, std::string_view guestName);
std::filesystem::path mcResolvePath(int32_t port, std::string_view cardPath);
McStatus mcStatusSnapshot();

// --- memory_card_listing.cpp ---------------------------------------------------------
// Bytewise, case-sensitive; '*' any run, '?' one byte.
bool mcMatchWildcard(std::string_view pattern, std::string_view name);
// The 8-byte card date of host seconds since 1970 (local time); zeros when the
// host cannot convert it.
std::array<uint8_t, 8> mcFillDateTime(int64_t seconds);

// --- memory_card_iop.cpp: the IOP's card service -------------------------------------
// IOP operation numbers: 0 Init, 1 GetInfo, 2 Open, 3 Close, 4 Seek, 5 Read,
// 6 Write, 7 Flush, 8 Chdir, 9 GetDir, 10 SetFileInfo, 11 Delete, 12 Format,
// 13 Unformat, 14 Mkdir.
enum class McIopOperation : int32_t {
  Init = 0,
  GetInfo = 1,
  Open = 2,
  Close = 3,
  Seek = 4,
  Read = 5,
  Write = 6,
  Flush = 7,
  Chdir = 8,
  GetDir = 9,
  SetFileInfo = 10,
  Delete = 11,
  Format = 12,
  Unformat = 13,
  Mkdir = 14,
};
// Runs one card command for the IOP with its arguments in the order of the
// EE call (a0..t1: port, slot, name or buffer address, ...; addresses are EE
// addresses into eeRam) and answers that command's result (the value the
// game would collect with sceMcSync), or -1 for an operation outside 0-14.
// GetDir fills the table its sixth argument names; without one it only
// counts. The game's own sceMcSync record is left alone. Any host thread;
// takes the card mutex itself.
int32_t runMemoryCardOperation(int32_t operation, const std::array<int32_t, 6>& arguments, uint8_t* eeRam,
                               PS2Runtime* runtime);

}  // namespace velk::storage

namespace ps2_stubs {

// --- memory_card_files.cpp -------------------------------------------------------------
void sceMcOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcFlush(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- memory_card_folders.cpp -----------------------------------------------------------
void sceMcInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcGetInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcGetSlotMax(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcSetFileInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcDelete(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcFormat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcUnformat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcGetEntSpace(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcRename(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mceGetInfoApdx(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mceIntrReadFixAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mceStorePwd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- memory_card_listing.cpp: folder listings into 64-byte guest records -------------
// a0 port, a1 slot, a2 name or pattern, a3 mode (0 starts the listing, any
// other value continues the last listing of the same name), t0 maximum
// entries, t1 table. ".", ".." (when the pattern matches them) then the
// matching host entries in case-folded order.
void sceMcGetDir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- save_menu.cpp: the game's save-menu library ---------------------------------------
// Nothing is drawn and no card is touched (the card commands above do the
// card work); the file-select cursor stays in -1..15. The 40 names are the
// library's own, spelling included.
void mcCallMessageTypeSe(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCheckReadStartConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCheckReadStartSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCheckWriteStartConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCheckWriteStartSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCreateConfigInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCreateFileSelectWindow(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCreateIconInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcCreateSaveFileInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDispFileName(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDispFileNumber(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDispWindowCurSol(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDispWindowFoundtion(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDisplayFileSelectWindow(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDisplaySelectFileInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcDisplaySelectFileInfoMesCount(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcGetConfigCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcGetFileSelectWindowCursol(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcGetFreeCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcGetIconCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcGetIconFileCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcGetPortSelectDirInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcGetSaveFileCapacitySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcGetStringEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcMoveFileSelectWindowCursor(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcNewCreateConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcNewCreateIcon(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcNewCreateSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcReadIconData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcReadStartConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcReadStartSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcSelectFileInfoInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcSelectSaveFileCheck(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcSetFileSelectWindowCursol(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcSetFileSelectWindowCursolInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcSetStringSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcSetTyepWriteMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcWriteIconData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcWriteStartConfigFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcWriteStartSaveFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
