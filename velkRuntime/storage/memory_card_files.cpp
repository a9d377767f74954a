// Card files: open, close, seek, read, write and flush over host streams.

#include "storage/memory_card_state.h"

#include <climits>
#include <sys/types.h>

namespace fs = std::filesystem;

namespace velk::storage::detail {
namespace {

// The pointer leads into the map of open files, so the caller must hold the state's mutex from
// this call until its last use of the result; a close on another thread could otherwise erase the
// entry. Null means the descriptor is not open.
McOpenFile* findFile(MemoryCardState& state, int32_t fd) {
  auto found = state.openFiles.find(fd);
  return found == state.openFiles.end() ? nullptr : &found->second;
}

}  // namespace

// Answers a descriptor of 1 or more, or a negative result, so the sign alone tells success from
// failure.
int32_t mcOpenCommand(const McCall& call) {
  const uint32_t port = call.word[0];
  const std::string name = mcReadGuestString(call, call.word[2]);
  const uint32_t flags = call.word[3];
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  if (!mcPortValid(port, call.word[1])) return kMcNoEntry;
  if (!state.ports[port].formatted) return kMcNotFormatted;
  std::string cardPath;
  const fs::path host = mcHostPathLocked(state, static_cast<int32_t>(port), name, cardPath);
  // "/" is the card's own folder, which can't be opened as a file.
  if (cardPath == "/") return kMcRefused;
  std::error_code error;
  const fs::file_status status = fs::status(host, error);
  const bool exists = fs::exists(status);
  if (exists && fs::is_directory(status)) return kMcRefused;
  // Bit 0x0200 is what allows a missing file to be created; an existing file passes with or
  // without it.
  if (!exists && !(flags & 0x0200)) return kMcNoEntry;
  if (!fs::is_directory(host.parent_path(), error)) return kMcNoEntry;
  // The limit comes before the host open: opening creates or truncates the
  // file, and a refused open must leave the card as it was.
  if (state.openFiles.size() >= static_cast<size_t>(kMcMaxOpenFiles)) return kMcNoDescriptor;
  std::FILE* stream = std::fopen(host.c_str(), mcOpenMode(flags, exists));
  if (!stream) return exists ? kMcRefused : kMcNoEntry;
  // Descriptors count upwards and wrap from INT32_MAX to 1, skipping those still in use. With
  // nextFd at 5 and 5 still open, the first pass moves nextFd to 6, the second hands out 6 and
  // leaves 7. At most 31 files are open here, so a free number turns up within 32 passes.
  for (int attempt = 0; attempt < 65536; ++attempt) {
    const int32_t candidate = state.nextFd < 1 ? 1 : state.nextFd;
    state.nextFd = candidate == INT32_MAX ? 1 : candidate + 1;
    if (state.openFiles.count(candidate)) continue;
    state.openFiles.emplace(candidate, McOpenFile{stream, static_cast<int32_t>(port), host});
    return candidate;
  }
  std::fclose(stream);
  return kMcNoDescriptor;
}

int32_t mcCloseCommand(const McCall& call) {
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  auto found = state.openFiles.find(call.signedWord(0));
  if (found == state.openFiles.end()) return kMcNoEntry;
  // fclose ends the stream even when it reports an error, so the entry is erased in both cases;
  // keeping it would leave a dangling stream behind a live descriptor.
  const int closed = std::fclose(found->second.stream);
  state.openFiles.erase(found);
  return closed == 0 ? kMcOk : kMcNoEntry;
}

int32_t mcSeekCommand(const McCall& call) {
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  McOpenFile* file = findFile(state, call.signedWord(0));
  if (!file) return kMcNoEntry;
  // Origin 1 is the current position and 2 the end; any other value counts from the start. The
  // offset is signed: -20 from the end of a 100-byte file answers 80.
  const int origin = call.word[2] == 1 ? SEEK_CUR : call.word[2] == 2 ? SEEK_END : SEEK_SET;
  if (::fseeko(file->stream, static_cast<off_t>(call.signedWord(1)), origin) != 0) return kMcRefused;
  const off_t position = ::ftello(file->stream);
  if (position < 0 || position > INT32_MAX) return kMcRefused;
  return static_cast<int32_t>(position);
}

namespace {

// Reads (or writes) the whole guest range at once; a range that leaves guest
// memory fails before the host stream is touched.
int32_t transfer(const McCall& call, bool writing) {
  const int32_t size = call.signedWord(2);
  // Nothing to move answers 0 before the descriptor is looked up, so even a closed descriptor
  // gives 0 here.
  if (size <= 0) return 0;
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  McOpenFile* file = findFile(state, call.signedWord(0));
  if (!file) return kMcNoEntry;
  uint8_t* buffer = mcGuestSpan(call, call.word[1], static_cast<uint32_t>(size));
  if (!buffer) return kMcRefused;
  // Reaching the end of the file is no error: asking for 100 bytes with 40 left answers 40, and
  // the next read answers 0.
  const size_t done = writing ? std::fwrite(buffer, 1, static_cast<size_t>(size), file->stream)
                              : std::fread(buffer, 1, static_cast<size_t>(size), file->stream);
  // The stream's error flag is sticky. Without clearing it, every later transfer on this
  // descriptor would be refused too.
  if (std::ferror(file->stream)) {
    std::clearerr(file->stream);
    return kMcRefused;
  }
  // Pushes the bytes out of the stdio buffer at once, so a host failure that shows only on
  // flushing is answered by this write and not by a later command.
  if (writing && std::fflush(file->stream) != 0) {
    std::clearerr(file->stream);
    return kMcRefused;
  }
  return static_cast<int32_t>(done);
}

}  // namespace

int32_t mcReadCommand(const McCall& call) { return transfer(call, false); }
int32_t mcWriteCommand(const McCall& call) { return transfer(call, true); }

int32_t mcFlushCommand(const McCall& call) {
  MemoryCardState& state = memoryCardState();
  std::lock_guard lock(state.mutex);
  McOpenFile* file = findFile(state, call.signedWord(0));
  if (!file) return kMcNoEntry;
  // Writes have already been flushed by transfer, so this normally finds nothing buffered.
  return std::fflush(file->stream) == 0 ? kMcOk : kMcRefused;
}

}  // namespace velk::storage::detail

namespace ps2_stubs {

using namespace velk::storage;
using namespace velk::storage::detail;

// Each entry point pairs a command function with the number that sceMcSync reports for it. The
// function sees only the McCall and returns its result, which lets the IOP's service run it as
// well.
void sceMcOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdOpen, mcOpenCommand, rdram, ctx, runtime);
}
void sceMcClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdClose, mcCloseCommand, rdram, ctx, runtime);
}
void sceMcSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdSeek, mcSeekCommand, rdram, ctx, runtime);
}
void sceMcRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdRead, mcReadCommand, rdram, ctx, runtime);
}
void sceMcWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdWrite, mcWriteCommand, rdram, ctx, runtime);
}
void sceMcFlush(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  runEeMcCommand(kMcCmdFlush, mcFlushCommand, rdram, ctx, runtime);
}

}  // namespace ps2_stubs
