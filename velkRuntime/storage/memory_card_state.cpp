// The card state, slot folders, card paths and the command runner shared by
// every memory-card handler.

#include "storage/memory_card_state.h"
#include "storage/disc_names.h"
#include "storage/storage_paths.h"

#include "core/r5900_context.h"
#include "core/runtime_log.h"
#include "stubs/ps2_stubs.h"
#include "stubs/stub_support.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <set>

namespace fs = std::filesystem;

namespace velk::storage {
namespace detail {

// Built on first use, which the language makes thread-safe, and kept until the process ends.
MemoryCardState& memoryCardState() {
  static MemoryCardState state;
  return state;
}

// Guards the indexing of ports[]. The words are unsigned, so a guest's -1 arrives as 0xFFFFFFFF
// and fails too.
bool mcPortValid(uint32_t port, uint32_t slot) { return port <= 1 && slot == 0; }

std::string mcReadGuestString(const McCall& call, uint32_t address) {
  if (address == 0) return {};
  return ps2_stubs::readGuestCString(call.ram, call.runtime, address, 1024);
}

uint8_t* mcGuestSpan(const McCall& call, uint32_t address, uint32_t length) {
  return ps2_stubs::stubGuestSpan(call.ram, address, length).data;
}

// Written low byte first on any host: -2 becomes FE FF FF FF.
void mcStoreWord(const McCall& call, uint32_t address, int32_t value) {
  if (address == 0) return;
  if (uint8_t* at = mcGuestSpan(call, address, 4)) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
  }
}

void mcLog(const std::string& text) {
  std::cout << text << '\n';
  appendRuntimeLog(text);
}

// Works on text alone and never asks the host. The result starts with '/' and holds no empty, "."
// or ".." segment. With current directory "/SAVE", "mc0:..\B/./x" loses its prefix, ".." removes
// SAVE, and "/B/x" remains.
std::string mcParseDevicePathLocked(const MemoryCardState& state, int32_t port, std::string_view guestName) {
  std::string name(guestName);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.size() >= 4) {
    // The prefix is dropped without choosing a card: the port argument decides, so "mc1:" on port
    // 0 stays on port 0.
    const std::string prefix = asciiLower(name.substr(0, 4));
    if (prefix == "mc0:" || prefix == "mc1:") name.erase(0, 4);
  }
  std::vector<std::string> segments;
  auto append = [&](std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
      const size_t slash = path.find('/', start);
      const std::string_view segment =
          path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      if (segment == "..") {
        // At the root there is nothing to remove, so ".." stays there and a name cannot climb out
        // of the card.
        if (!segments.empty()) segments.pop_back();
      } else if (!segment.empty() && segment != ".") {
        segments.emplace_back(segment);
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  // A relative name starts from the port's current directory, an absolute one from the root. The
  // port test protects the two-element array; with another port the name is taken from the root.
  if ((name.empty() || name[0] != '/') && (port == 0 || port == 1)) append(state.ports[port].currentDirectory);
  append(name);
  std::string cardPath = "/";
  for (size_t i = 0; i < segments.size(); ++i) cardPath += (i ? "/" : "") + segments[i];
  return cardPath;
}

fs::path mcHostPathLocked(MemoryCardState& state, int32_t port, std::string_view name, std::string& cardPath) {
  cardPath = mcParseDevicePathLocked(state, port, name);
  return mcResolvePath(port, cardPath);
}

// An existing folder is no error. A failure is not reported here; callers meet it when they use
// the folder.
void mcEnsureSlotFolder(int32_t port) {
  std::error_code error;
  fs::create_directories(mcSlotRoot(port), error);
}

void mcClosePortFiles(MemoryCardState& state, int32_t port) {
  for (auto it = state.openFiles.begin(); it != state.openFiles.end();) {
    if (it->second.port == port) {
      if (it->second.stream) std::fclose(it->second.stream);
      // erase hands back the next valid iterator; stepping the erased one would be undefined.
      it = state.openFiles.erase(it);
    } else {
      ++it;
    }
  }
}

// The stdio mode must fit the file's presence: "r+b" fails on a missing file and "wb" empties an
// existing one. Append is tested before truncate. With flags 0x0202 a missing file gives "wb", an
// existing one "r+b", which keeps its contents; 0x0602 gives "wb" either way.
const char* mcOpenMode(uint32_t flags, bool exists) {
  const uint32_t access = flags & 3;
  const bool append = flags & 0x0100;
  const bool create = flags & 0x0200;
  const bool truncate = flags & 0x0400;
  if (access == 0 || access == 1) return "rb";
  const bool both = access == 3;
  if (append) return exists ? (both ? "a+b" : "ab") : (both ? "w+b" : "wb");
  if (truncate) return both ? "w+b" : "wb";
  if (create && !exists) return both ? "w+b" : "wb";
  return "r+b";
}

McCall eeMcCall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  McCall call;
  for (int i = 0; i < 6; ++i) call.word[i] = ps2_stubs::argWord(ctx, i);
  call.ram = rdram;
  call.runtime = runtime;
  call.caller = McCaller::Ee;
  return call;
}

// The body takes the card mutex itself, so it must run before the lock below: the mutex is not
// recursive, and holding it across the call would deadlock.
int32_t runMcCommand(int32_t command, McCommandBody body, const McCall& call) {
  int32_t result;
  try {
    result = body(call);
  } catch (const std::exception& error) {
    // A host failure the game can survive (a path the host cannot hold, no
    // memory for a listing): the command fails and the run goes on.
    static std::mutex reportedMutex;
    // Commands whose host failure has already been printed. It has its own mutex because the card
    // mutex is not held here, and insert tells whether the number is new.
    static std::set<int32_t> reported;
    bool first;
    {
      std::lock_guard lock(reportedMutex);
      first = reported.insert(command).second;
    }
    if (first) std::cerr << "[MC] command " << command << " failed on the host: " << sanitizeForLog(error.what()) << '\n';
    result = kMcRefused;
  }
  // Also the way out for an Init whose body threw: the failure is answered but not recorded.
  if (command == kMcCmdInit) return result;
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  if (call.caller == McCaller::Ee) {
    state.lastCmd = command;
    state.lastResult = result;
    state.pending = true;
  } else {
    state.iopLastCmd = command;
    state.iopLastResult = result;
  }
  return result;
}

// The body's result is deliberately not the return value; the game gets it from the completion
// record.
void runEeMcCommand(int32_t command, McCommandBody body, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runMcCommand(command, body, eeMcCall(rdram, ctx, runtime));
  ps2_stubs::setReturn(ctx, 0);
}

}  // namespace detail

// The base is the configured card folder, else "mc0" under the host root, else "mc0" under the
// working directory. It belongs to port 0, and port 1 is derived from it: "/data/mc0" gives
// "/data/mc1", "/data/cards" gives "/data/cards_slot1", and "/data/cards/", whose last name is
// empty, gives "/data/cards/mc1".
fs::path mcSlotRoot(int32_t port) {
  fs::path base = storagePaths().memoryCardRoot;
  if (base.empty()) {
    const fs::path hostRoot = storagePaths().hostRoot;
    if (!hostRoot.empty()) {
      base = hostRoot / "mc0";
    } else {
      std::error_code error;
      const fs::path here = fs::current_path(error);
      base = error ? fs::path("mc0") : here / "mc0";
    }
  }
  base = base.lexically_normal();
  if (port < 1) return base;
  const std::string last = base.filename().string();
  if (last.empty()) return (base / "mc1").lexically_normal();
  if (asciiLower(last) == "mc0") return (base.parent_path() / "mc1").lexically_normal();
  return (base.parent_path() / (last + "_slot" + std::to_string(port))).lexically_normal();
}

// Takes the mutex, so code already holding it must call the Locked form instead.
std::string mcParseDevicePath(int32_t port, std::string_view guestName) {
  detail::MemoryCardState& state = detail::memoryCardState();
  std::lock_guard lock(state.mutex);
  return detail::mcParseDevicePathLocked(state, port, guestName);
}

// Expects a card path as the parser builds it: the first character is dropped as the leading '/',
// and ".." has already been resolved. "/" gives the slot root itself.
fs::path mcResolvePath(int32_t port, std::string_view cardPath) {
  fs::path host = mcSlotRoot(port);
  if (cardPath.size() > 1) host /= fs::path(std::string(cardPath.substr(1)));
  return host.lexically_normal();
}

// Everything is copied under one lock, so the fields belong to the same moment. Open files are
// sorted by descriptor because the hash table has no fixed order.
McStatus mcStatusSnapshot() {
  detail::MemoryCardState& state = detail::memoryCardState();
  std::lock_guard lock(state.mutex);
  McStatus status;
  status.nextFd = state.nextFd;
  status.lastCmd = state.lastCmd;
  status.lastResult = state.lastResult;
  status.iopLastCmd = state.iopLastCmd;
  status.iopLastResult = state.iopLastResult;
  status.cvCursor = state.cvCursor;
  for (int32_t port = 0; port < 2; ++port)
    status.ports[port] = {port, state.ports[port].currentDirectory, state.ports[port].formatted, mcSlotRoot(port)};
  for (const auto& [fd, file] : state.openFiles) status.openFiles.push_back({fd, file.port, file.hostPath});
  std::sort(status.openFiles.begin(), status.openFiles.end(),
            [](const McOpenFileInfo& a, const McOpenFileInfo& b) { return a.fd < b.fd; });
  return status;
}

}  // namespace velk::storage
