#pragma once
// The card state shared by the files of the memory-card handlers (internal to
// velkRuntime/storage): the process-wide record under its mutex, one call's
// arguments, and the helpers every command uses.

#include "storage/memory_card.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace velk::storage::detail {

struct McOpenFile {
  std::FILE* stream = nullptr;  // owned: closed when the entry leaves the table
  int32_t port = 0;
  std::filesystem::path hostPath;
};

struct McPortState {
  std::string currentDirectory = "/";
  bool formatted = true;        // never stored on the host: every run starts formatted
  std::string lastListingPath;  // the card path of the last listing, for its continuation
  uint64_t listingCursor = 0;   // entries of that listing already handed out
};

// The one card state of the process. `mutex` guards every member.
struct MemoryCardState {
  std::mutex mutex;
  int32_t nextFd = 1;
  std::unordered_map<int32_t, McOpenFile> openFiles;
  McPortState ports[2];
  // The game's completion record (sceMcSync).
  int32_t lastCmd = 0;
  int32_t lastResult = 0;
  bool pending = false;
  // The IOP card service's last operation, kept apart from the game's.
  int32_t iopLastCmd = -1;
  int32_t iopLastResult = 0;
  int32_t cvCursor = 0;  // the save menu's file-select cursor, -1..15
};
MemoryCardState& memoryCardState();

enum class McCaller { Ee, Iop };

// One command call: the argument words a0, a1, a2, a3, t0, t1 and the guest
// memory the addresses among them point into.
struct McCall {
  uint32_t word[6] = {};
  uint8_t* ram = nullptr;
  PS2Runtime* runtime = nullptr;
  McCaller caller = McCaller::Ee;
  int32_t signedWord(int index) const { return static_cast<int32_t>(word[index]); }
};

using McCommandBody = int32_t (*)(const McCall& call);
// Runs a command body and records its result for its caller (the game's
// sceMcSync record, or the IOP's own); a host exception inside the body is
// reported once per command and recorded as -5. Init (number 0) records
// nothing: its body resets the record itself. Answers the result.
int32_t runMcCommand(int32_t command, McCommandBody body, const McCall& call);
// The call of an EE handler, and the v0 of 0 that every recording handler answers.
McCall eeMcCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void runEeMcCommand(int32_t command, McCommandBody body, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

bool mcPortValid(uint32_t port, uint32_t slot);
// Up to 1024 bytes of a guest string; 0 gives the empty string.
std::string mcReadGuestString(const McCall& call, uint32_t address);
// The whole of [address, address + length) in guest memory, or null.
uint8_t* mcGuestSpan(const McCall& call, uint32_t address, uint32_t length);
// A 32-bit word through a result pointer; a zero or unmapped pointer is skipped.
void mcStoreWord(const McCall& call, uint32_t address, int32_t value);
// The text to standard output (with its line end) and the runtime log ring.
void mcLog(const std::string& text);
// The host path of a guest name on a port (its card path in `cardPath`); the
// state mutex must be held.
std::filesystem::path mcHostPathLocked(MemoryCardState& state, int32_t port, std::string_view name,
                                       std::string& cardPath);
std::string mcParseDevicePathLocked(const MemoryCardState& state, int32_t port, std::string_view guestName);
void mcEnsureSlotFolder(int32_t port);
// Closes and forgets every open file of one port (state mutex held).
void mcClosePortFiles(MemoryCardState& state, int32_t port);
// A C stdio open mode for sceMcOpen's flags; `exists` tells whether the file is there.
const char* mcOpenMode(uint32_t flags, bool exists);

// The command bodies, shared by the game's handlers and the IOP's road. Each
// takes the card mutex itself and answers the command's result.
int32_t mcInitCommand(const McCall& call);
int32_t mcEndCommand(const McCall& call);
int32_t mcGetInfoCommand(const McCall& call);
int32_t mcOpenCommand(const McCall& call);
int32_t mcCloseCommand(const McCall& call);
int32_t mcSeekCommand(const McCall& call);
int32_t mcReadCommand(const McCall& call);
int32_t mcWriteCommand(const McCall& call);
int32_t mcFlushCommand(const McCall& call);
int32_t mcMkdirCommand(const McCall& call);
int32_t mcChdirCommand(const McCall& call);
int32_t mcGetDirCommand(const McCall& call);
int32_t mcSetFileInfoCommand(const McCall& call);
int32_t mcDeleteCommand(const McCall& call);
int32_t mcFormatCommand(const McCall& call);
int32_t mcUnformatCommand(const McCall& call);
int32_t mcGetEntSpaceCommand(const McCall& call);
int32_t mcRenameCommand(const McCall& call);

}  // namespace velk::storage::detail
