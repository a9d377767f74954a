// The C library's stdio streams over host files. The guest gets a small
// integer handle (from 1; 0 is fopen's failure value) in place of a FILE
// pointer. Paths are confined to their device's host folder by the rules of
// the open-file table (host0:, cdrom0:, mc0:; no device is the disc), so a
// guest path never names a host file outside those folders. While a disc
// image is mounted, disc paths name its files, read-only, as they do for fio.
// Transfers never leave the region that holds the guest buffer.

#include "ps2_stubs.h"
#include "stub_support.h"
#include "core/repeated_warning.h"

#include "core/ps2_runtime.h"
#include "storage/open_file_table.h"
#include "storage/storage_paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ps2_stubs {
namespace {

// One per process, cleared only by tests. The mutex guards the map and the counter.
struct GuestFileTable {
  std::mutex mutex;
  std::map<int32_t, std::FILE*> files;
  uint32_t nextHandle = 1;
};

GuestFileTable& fileTable() {
  static GuestFileTable table;
  return table;
}

int32_t addFile(std::FILE* file) {
  GuestFileTable& table = fileTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (;;) {
    const uint32_t candidate = table.nextHandle;
    table.nextHandle = candidate + 1 == 0 ? 1 : candidate + 1;
    const int32_t handle = static_cast<int32_t>(candidate);
    if (candidate == 0 || table.files.count(handle)) continue;
    table.files[handle] = file;
    return handle;
  }
}

std::FILE* findFile(uint32_t handle) {
  if (handle == 0) return nullptr;
  GuestFileTable& table = fileTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.files.find(static_cast<int32_t>(handle));
  return found == table.files.end() ? nullptr : found->second;
}

// A string in guest memory, read inside its region (at most 1024 bytes).
bool guestText(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, std::string& text) {
  if (!stubGuestPointer(rdram, address)) return false;
  text = readGuestCString(rdram, runtime, address, std::min<uint32_t>(1024, guestRegionBytesLeft(address)));
  return true;
}

void transfer(const char* name, bool writing, uint8_t* rdram, R5900Context* ctx) {
  const uint32_t buffer = argWord(ctx, 0);
  const uint32_t size = argWord(ctx, 1);
  const uint32_t count = argWord(ctx, 2);
  const uint32_t handle = argWord(ctx, 3);
  uint8_t* host = stubGuestPointer(rdram, buffer);
  std::FILE* file = findFile(handle);
  if (!host || !file || size == 0 || count == 0) {
    VELK_WARN_LIMITED("stdio", "%s error: Invalid arguments. Ptr: 0x%x (host ptr valid: %d), Handle: 0x%x (file valid: %d), Size: %u, Count: %u\n",
                 name, buffer, host ? 1 : 0, handle, file ? 1 : 0, size, count);
    return setReturn(ctx, 0);
  }
  // Only whole elements that fit before the end of the buffer's region move.
  const uint64_t fit = guestRegionBytesLeft(buffer) / size;
  const size_t elements = static_cast<size_t>(std::min<uint64_t>(count, fit));
  const size_t done = writing ? std::fwrite(host, size, elements, file) : std::fread(host, size, elements, file);
  setReturnU32(ctx, static_cast<uint32_t>(done));
}

void formattedToFile(const char* name, bool fromVaList, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t handle = argWord(ctx, 0);
  const uint32_t formatAddress = argWord(ctx, 1);
  const std::string format = readGuestCString(rdram, runtime, formatAddress, 1024);
  std::FILE* file = findFile(handle);
  if (!file || formatAddress == 0) {
    VELK_WARN_LIMITED("stdio", "%s error: Invalid file handle or format address. Handle: 0x%x (file valid: %d), Format: 0x%x\n",
                 name, handle, file ? 1 : 0, formatAddress);
    return setReturn(ctx, -1);
  }
  std::string text;
  const GuestStringReader reader{rdram, runtime};
  if (fromVaList) {
    GuestVaCursor cursor{rdram, runtime, argWord(ctx, 2)};
    formatGuestVprintf(text, rdram, format.c_str(), cursor, reader);
  } else {
    GuestArgCursor cursor = makeGuestArgCursor(rdram, ctx, runtime, 2);
    formatGuestPrintf(text, rdram, format.c_str(), cursor, reader);
  }
  setReturn(ctx, std::fprintf(file, "%s", text.c_str()));
}

// A read-only stream over a file of the disc image: the host C library's
// buffering, fseek and ftell work on it as on a host file. The stream owns
// the file and frees it when it is closed.
std::FILE* discStream(std::unique_ptr<velk::storage::IPS2OpenFile> file) {
  using velk::storage::IPS2OpenFile;
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
    const int64_t got = static_cast<IPS2OpenFile*>(cookie)->read(buffer, size);
    return got < 0 ? -1 : static_cast<ssize_t>(got);
  };
  io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
    const int32_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
    const int64_t at = static_cast<IPS2OpenFile*>(cookie)->seek(*offset, from);
    if (at < 0) return -1;
    *offset = at;
    return 0;
  };
  io.close = [](void* cookie) -> int {
    delete static_cast<IPS2OpenFile*>(cookie);
    return 0;
  };
  std::FILE* stream = fopencookie(file.get(), "rb", io);
  if (stream) file.release();
  return stream;
}

bool readOnlyMode(const std::string& mode) {
  return !mode.empty() && mode[0] == 'r' && mode.find('+') == std::string::npos;
}

// A disc path's file on the mounted image, read-only; null when there is no
// image or no such file on it (the path translation then refuses the path
// while an image is mounted: no host folder stands behind its paths).
std::FILE* openFromImage(const std::string& rest, const std::string& mode, int& error) {
  std::unique_ptr<velk::storage::IPS2OpenFile> disc = velk::storage::openMountedDiscFile(rest);
  if (!disc) return nullptr;
  if (!readOnlyMode(mode)) {
    error = EROFS;
    return nullptr;
  }
  std::FILE* stream = discStream(std::move(disc));
  if (!stream) error = errno;
  return stream;
}

}  // namespace

void resetGuestStdioFiles() {
  GuestFileTable& table = fileTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (auto& [handle, file] : table.files) std::fclose(file);
  table.files.clear();
  table.nextHandle = 1;
}

void fopen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t pathAddress = argWord(ctx, 0);
  const uint32_t modeAddress = argWord(ctx, 1);
  std::string path, mode;
  const bool pathValid = guestText(rdram, runtime, pathAddress, path);
  const bool modeValid = guestText(rdram, runtime, modeAddress, mode);
  if (!pathValid || !modeValid) {
    VELK_WARN_LIMITED("fopen", "fopen error: Invalid address provided for path or mode. Path: 0x%x (host ptr valid: %d), Mode: 0x%x (host ptr valid: %d)\n",
                 pathAddress, pathValid ? 1 : 0, modeAddress, modeValid ? 1 : 0);
    return setReturn(ctx, 0);
  }
  // The guest's texts are quoted with their control bytes as '.': a line
  // break in them cannot start a log line of its own.
  using velk::storage::sanitizeForLog;
  traceStub("ps2_stub fopen: path='" + sanitizeForLog(path) + "', mode='" + sanitizeForLog(mode) + "'");
  std::filesystem::path hostPath;
  std::FILE* file = nullptr;
  int error = EACCES;  // a refused path reads as permission denied
  const velk::storage::Ps2Path parsed = velk::storage::parsePs2Path(path);
  if (parsed.kind == 2) file = openFromImage(parsed.rest, mode, error);
  if (!file && OpenFileTable::translatePath(path, velk::storage::fileRoots(), hostPath) &&
      !std::filesystem::is_directory(hostPath)) {
    file = std::fopen(hostPath.c_str(), mode.c_str());
    error = errno;
  }
  if (!file) {
    VELK_WARN_LIMITED("fopen", "ps2_stub fopen error: Failed to open '%s' with mode '%s'. Error: %s\n",
                      sanitizeForLog(path).c_str(), sanitizeForLog(mode).c_str(), std::strerror(error));
    return setReturn(ctx, 0);
  }
  const int32_t handle = addFile(file);
  traceStub("  -> handle=0x" + hexText(static_cast<uint32_t>(handle)));
  setReturn(ctx, handle);
}

void fclose(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = argWord(ctx, 0);
  if (handle == 0) return setReturn(ctx, 0);
  GuestFileTable& table = fileTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto found = table.files.find(static_cast<int32_t>(handle));
  if (found == table.files.end()) {
    VELK_WARN_LIMITED("fclose", "ps2_stub fclose error: Invalid file handle 0x%x\n", handle);
    return setReturn(ctx, -1);
  }
  const int result = std::fclose(found->second);
  table.files.erase(found);
  setReturn(ctx, result);
}

void fflush(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = argWord(ctx, 0);
  if (handle == 0) return setReturn(ctx, std::fflush(nullptr));
  std::FILE* file = findFile(handle);
  if (!file) {
    VELK_WARN_LIMITED("fflush", "fflush error: Invalid file handle 0x%x\n", handle);
    return setReturn(ctx, -1);
  }
  setReturn(ctx, std::fflush(file));
}

void fread(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { transfer("fread", false, rdram, ctx); }
void fwrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { transfer("fwrite", true, rdram, ctx); }

void fseek(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = argWord(ctx, 0);
  const uint32_t whence = argWord(ctx, 2);
  std::FILE* file = findFile(handle);
  if (!file) {
    VELK_WARN_LIMITED("fseek", "fseek error: Invalid file handle 0x%x\n", handle);
    return setReturn(ctx, -1);
  }
  if (whence > 2) {
    VELK_WARN_LIMITED("fseek", "fseek error: Invalid whence value: %d\n", static_cast<int32_t>(whence));
    return setReturn(ctx, -1);
  }
  const int host = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  setReturn(ctx, std::fseek(file, static_cast<long>(argSigned(ctx, 1)), host));
}

void ftell(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const uint32_t handle = argWord(ctx, 0);
  std::FILE* file = findFile(handle);
  if (!file) {
    VELK_WARN_LIMITED("ftell", "ftell error: Invalid file handle 0x%x\n", handle);
    return setReturn(ctx, -1);
  }
  const long position = std::ftell(file);
  setReturn(ctx, position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position));
}

void fprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  formattedToFile("fprintf", false, rdram, ctx, runtime);
}

void vfprintf(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  formattedToFile("vfprintf", true, rdram, ctx, runtime);
}

}  // namespace ps2_stubs
