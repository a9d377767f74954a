// Card-wide commands and folders: init and end, card information, folders
// (make, change, delete), rename, format and unformat, and sceMcSync.

#include "storage/memory_card_state.h"
#include "storage/storage_paths.h"

#include "stubs/stub_support.h"

#include <cstring>

namespace fs = std::filesystem;

namespace velk::storage::detail {
namespace {

// The caller must hold the state's mutex. The map stores plain FILE pointers, so each stream is
// closed before the map is cleared; clearing alone would leak them.
void resetLocked(MemoryCardState& state, const McCall& call, bool formatPorts) {
  for (auto& [fd, file] : state.openFiles)
    if (file.stream) std::fclose(file.stream);
  state.openFiles.clear();
  state.nextFd = 1;
  // An IOP reset must not wipe a result the game has yet to collect, so the sync record is cleared
  // only for an EE caller.
  if (call.caller == McCaller::Ee) {
    state.lastCmd = 0;
    state.lastResult = 0;
    state.pending = false;
  }
  for (McPortState& port : state.ports) {
    port.currentDirectory = "/";
    // With formatPorts false a port keeps its flag, so an unformatted card stays unformatted.
    if (formatPorts) port.formatted = true;
  }
}

// Port and format checks: 0 when the command may go on.
int32_t checkPort(const MemoryCardState& state, const McCall& call) {
  // The port must pass first, because the next line uses it as an index into state.ports.
  if (!mcPortValid(call.word[0], call.word[1])) return kMcNoEntry;
  return state.ports[call.word[0]].formatted ? kMcOk : kMcNotFormatted;
}

// Format and unformat both empty the card's folder and differ only in the flag they leave. The
// port's format state is not checked, since an unformatted card has to be formattable.
int32_t formatCommand(const McCall& call, bool formatted) {
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  if (!mcPortValid(call.word[0], call.word[1])) return kMcNoEntry;
  const auto port = static_cast<int32_t>(call.word[0]);
  // Files of this port are closed before their folder goes, so no descriptor outlives the card
  // contents it was opened on. The other port's files stay open.
  mcClosePortFiles(state, port);
  const fs::path slot = mcSlotRoot(port);
  std::error_code error;
  fs::remove_all(slot, error);
  fs::create_directories(slot, error);
  // The command succeeds only if the slot folder is there again; otherwise the port keeps its old
  // directory and flag.
  if (!fs::is_directory(slot, error)) return kMcNoEntry;
  state.ports[port].currentDirectory = "/";
  state.ports[port].formatted = formatted;
  return kMcOk;
}

// A command on one named entry: the name at a2, then, under the card mutex
// and after the port and format checks, `body` with the port, the entry's
// card path and its host path.
template <class Body>
int32_t onNamedEntry(const McCall& call, Body body) {
  // The guest string is fetched before the lock is taken, which keeps the locked stretch to card
  // state and host work.
  const std::string name = mcReadGuestString(call, call.word[2]);
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  if (const int32_t check = checkPort(state, call); check != kMcOk) return check;
  const auto port = static_cast<int32_t>(call.word[0]);
  std::string cardPath;
  const fs::path host = mcHostPathLocked(state, port, name, cardPath);
  // `body` runs with the mutex held, so it must not call anything that locks the card state again.
  return body(port, cardPath, host);
}

}  // namespace

int32_t mcInitCommand(const McCall& call) {
  MemoryCardState& state = memoryCardState();
  {
    std::lock_guard lock(state.mutex);
    // Init also marks both ports formatted, so it undoes an earlier unformat; mcEndCommand passes
    // false and leaves the flags alone.
    resetLocked(state, call, true);
  }
  // Runs after the lock is released, but Mkdir and Chdir call the same helper while holding it, so
  // the helper must never take the card mutex.
  mcEnsureSlotFolder(0);
  mcEnsureSlotFolder(1);
  return kMcOk;
}

int32_t mcEndCommand(const McCall& call) {
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  resetLocked(state, call, false);
  return kMcOk;
}

int32_t mcGetInfoCommand(const McCall& call) {
  const uint32_t port = call.word[0];
  // These are the answers for a bad port or slot: three zeros and kMcNoEntry. An unformatted card
  // gives type 2, free 0, format 0 and kMcNotFormatted; a formatted one gives 2, 8192, 1 and
  // kMcOk.
  int32_t type = 0, free = 0, format = 0, result = kMcNoEntry;
  {
    MemoryCardState& state = memoryCardState();
    std::lock_guard lock(state.mutex);
    if (mcPortValid(port, call.word[1])) {
      type = 2;
      if (state.ports[port].formatted) {
        // A fixed figure: neither the folder's contents nor the host disk is measured, so saving
        // never lowers it.
        free = 8192;
        format = 1;
        result = kMcOk;
      } else {
        result = kMcNotFormatted;
      }
    }
  }
  mcStoreWord(call, call.word[2], type);
  mcStoreWord(call, call.word[3], free);
  mcStoreWord(call, call.word[4], format);
  mcLog("[MC] GetInfo port=" + std::to_string(call.signedWord(0)) + " type=" + std::to_string(type) +
        " free=" + std::to_string(free) + " format=" + std::to_string(format) + " result=" + std::to_string(result));
  return result;
}

int32_t mcMkdirCommand(const McCall& call) {
  return onNamedEntry(call, [](int32_t port, const std::string&, const fs::path& host) {
    // create_directory below makes one level only, so the slot folder has to exist before a folder
    // can be made directly under it.
    mcEnsureSlotFolder(port);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(host, error);
    // An existing folder counts as success, so making it twice is harmless. A file, or a link that
    // leads to no folder, is refused.
    if (fs::exists(status)) return fs::is_directory(fs::status(host, error)) ? kMcOk : kMcRefused;
    if (fs::create_directory(host, error) && !error) return kMcOk;
    // Tells the two failures apart: with the parent present the host refused the folder, otherwise
    // the path leads through a missing one.
    return fs::is_directory(host.parent_path(), error) ? kMcRefused : kMcNoEntry;
  });
}

int32_t mcChdirCommand(const McCall& call) {
  const std::string path = mcReadGuestString(call, call.word[2]);
  std::string reported = "/";
  int32_t result = kMcNoEntry;
  {
    MemoryCardState& state = memoryCardState();
    std::lock_guard lock(state.mutex);
    if (mcPortValid(call.word[0], call.word[1])) {
      const auto port = static_cast<int32_t>(call.word[0]);
      // From here a failed change reports the directory that stays in force; a bad port reports
      // "/".
      reported = state.ports[port].currentDirectory;
      if (!state.ports[port].formatted) {
        result = kMcNotFormatted;
      } else {
        mcEnsureSlotFolder(port);
        std::string target;
        // An empty name asks where the port is. The assignment inside the argument makes the
        // current directory the target, so the check below still fails if that host folder has
        // disappeared.
        const fs::path host = path.empty() ? mcResolvePath(port, target = state.ports[port].currentDirectory)
                                           : mcHostPathLocked(state, port, path, target);
        std::error_code error;
        if (fs::is_directory(host, error)) {
          // The directory changes only once the host folder is known to exist, so a failed command
          // leaves relative names resolving as before.
          state.ports[port].currentDirectory = target;
          reported = target;
          result = kMcOk;
        }
      }
    }
  }
  mcLog("[MC] Chdir port=" + std::to_string(call.signedWord(0)) + " '" + sanitizeForLog(path) +
        "' -> result=" + std::to_string(result) + " cwd='" + sanitizeForLog(reported) + "'");
  // A zero address means the caller wants no path back. The terminator is part of the checked
  // span, so "/SAVE" needs 6 bytes.
  if (call.word[3] != 0)
    if (uint8_t* buffer = mcGuestSpan(call, call.word[3], static_cast<uint32_t>(reported.size() + 1)))
      std::memcpy(buffer, reported.c_str(), reported.size() + 1);
  return result;
}

// The info record is not applied: the host keeps the entry's own name,
// attributes and times. Only the entry's existence is answered.
int32_t mcSetFileInfoCommand(const McCall& call) {
  return onNamedEntry(call, [](int32_t, const std::string&, const fs::path& host) {
    std::error_code error;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(host, error)) ? kMcOk : kMcNoEntry;
  });
}

int32_t mcDeleteCommand(const McCall& call) {
  return onNamedEntry(call, [](int32_t, const std::string& cardPath, const fs::path& host) {
    // Keeps the card's own folder from being deleted through a name such as "/" or "..".
    if (cardPath == "/") return kMcNoEntry;
    std::error_code error;
    // Links are not followed: a link to a folder is not taken for a folder here, and the remove
    // below takes the link and leaves its target.
    const fs::file_status status = fs::symlink_status(host, error);
    if (!fs::exists(status)) return kMcNoEntry;
    if (fs::is_directory(status)) {
      fs::directory_iterator entries(host, error);
      // A folder that can't be listed is treated like one with entries, so it is kept.
      if (error || entries != fs::directory_iterator()) return kMcNotEmpty;
    }
    return fs::remove(host, error) && !error ? kMcOk : kMcRefused;
  });
}

int32_t mcFormatCommand(const McCall& call) { return formatCommand(call, true); }
int32_t mcUnformatCommand(const McCall& call) { return formatCommand(call, false); }
// The same answer for any port, slot or folder; the card state is not consulted.
int32_t mcGetEntSpaceCommand(const McCall&) { return 1024; }

// The target must not exist: a rename never replaces another save.
int32_t mcRenameCommand(const McCall& call) {
  const std::string oldName = mcReadGuestString(call, call.word[2]);
  const std::string newName = mcReadGuestString(call, call.word[3]);
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  if (const int32_t check = checkPort(state, call); check != kMcOk) return check;
  const auto port = static_cast<int32_t>(call.word[0]);
  std::string oldCard, newCard;
  // Both names are resolved on their own against the port's current directory, so a rename can
  // also move an entry. In "/A", renaming "X" to "/B/X" moves it to folder B of the same card.
  const fs::path from = mcHostPathLocked(state, port, oldName, oldCard);
  const fs::path to = mcHostPathLocked(state, port, newName, newCard);
  std::error_code error;
  if (oldCard == "/" || newCard == "/") return kMcNoEntry;
  if (!fs::exists(fs::symlink_status(from, error)) || !fs::is_directory(to.parent_path(), error)) return kMcNoEntry;
  // Has to come before the existence check: an entry renamed to its own path would otherwise be
  // refused because the target, itself, exists.
  if (from == to) return kMcOk;
  // fs::rename would silently replace an existing file, so the target is tested first.
  if (fs::exists(fs::symlink_status(to, error))) return kMcRefused;
  fs::rename(from, to, error);
  return error ? kMcRefused : kMcOk;
}

}  // namespace velk::storage::detail

namespace ps2_stubs {

using namespace velk::storage;
using namespace velk::storage::detail;

void sceMcInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdInit, mcInitCommand, rdram, ctx, runtime);
}
void sceMcEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // End has no command number of its own, so sceMcSync reports it as kMcCmdInit, 0.
  runEeMcCommand(kMcCmdInit, mcEndCommand, rdram, ctx, runtime);
}
void sceMcGetInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdGetInfo, mcGetInfoCommand, rdram, ctx, runtime);
}
void sceMcMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdMkdir, mcMkdirCommand, rdram, ctx, runtime);
}
void sceMcChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdChdir, mcChdirCommand, rdram, ctx, runtime);
}
void sceMcSetFileInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdSetFileInfo, mcSetFileInfoCommand, rdram, ctx, runtime);
}
void sceMcDelete(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdDelete, mcDeleteCommand, rdram, ctx, runtime);
}
void sceMcFormat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdFormat, mcFormatCommand, rdram, ctx, runtime);
}
void sceMcUnformat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdUnformat, mcUnformatCommand, rdram, ctx, runtime);
}
void sceMcGetEntSpace(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdGetEntSpace, mcGetEntSpaceCommand, rdram, ctx, runtime);
}
void sceMcRename(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdRename, mcRenameCommand, rdram, ctx, runtime);
}

// Answers 1 when a result was waiting and -1 when none was. a0 is not read, because a command has
// already finished by the time the game can ask.
void sceMcSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const McCall call = eeMcCall(rdram, ctx, runtime);
  int32_t command = 0, result = 0;
  {
    MemoryCardState& state = memoryCardState();
    std::lock_guard lock(state.mutex);
    if (!state.pending) return setReturn(ctx, -1);
    // Each result is handed out once: a second call with no command in between answers -1 and
    // leaves the guest's two words untouched.
    state.pending = false;
    command = state.lastCmd;
    result = state.lastResult;
  }
  mcLog("[MC] Sync cmd=" + std::to_string(command) + " result=" + std::to_string(result));
  mcStoreWord(call, call.word[1], command);
  mcStoreWord(call, call.word[2], result);
  setReturn(ctx, 1);
}

// This and the four calls below answer directly in the return value and don't go through
// runEeMcCommand, so they leave the record read by sceMcSync as it was. The 1 matches the single
// slot, 0, of each port.
void sceMcGetSlotMax(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 1); }
void sceMcChangeThreadPriority(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }
void mceGetInfoApdx(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }
void mceIntrReadFixAlign(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }
void mceStorePwd(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }

}  // namespace ps2_stubs
