// The fio library over the runtime's open-file table: PS2 device paths
// (host0:, cdrom0:, mc0:) resolved below their host folders, descriptors from
// the table. While a file that begins with a VAG header is read through a
// descriptor, the bytes read are collected and handed to the host sound
// player when the descriptor closes, keyed by the guest address of the first
// read. Transfers never leave the region that holds the guest buffer.

#include "ps2_stubs.h"
#include "stub_support.h"
#include "core/repeated_warning.h"
#include "vag_capture.h"

#include "core/ps2_runtime.h"
#include "storage/open_file_table.h"
#include "storage/storage_paths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

namespace ps2_stubs {
namespace {

using velk::storage::sanitizeForLog;

// A guest path, read inside its region; false for an address outside guest memory.
bool guestPath(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, std::string& path) {
  // Checked first because the length limit below is taken from the region that holds this address.
  if (!stubGuestPointer(rdram, address)) return false;
  // At most 1024 bytes are read, fewer when the region ends sooner: a path that starts 16 bytes
  // before the end of its region is read with a limit of 16.
  path = readGuestCString(rdram, runtime, address, std::min<uint32_t>(1024, guestRegionBytesLeft(address)));
  return true;
}

// Stores the low byte first whatever the host's byte order, and needs no alignment of the target:
// 0x12345678 becomes 78 56 34 12.
void putWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The 40-byte stat record of the fio library (little-endian): mode, attr,
// size, ctime, atime, mtime, hisize.
void buildStatRecord(const velk::storage::GuestFileStat& result, uint8_t bytes[40]) {
  // The attr word at offset 4 is not set below, so this clear is what makes it 0. Only the first
  // 40 bytes are touched, which lets fioDread pass its larger entry buffer.
  std::memset(bytes, 0, 40);
  // The kind and the permission bits are combined: a read-only file gives 0x15, a writable
  // directory 0x27.
  putWord(bytes + 0, (result.isDirectory ? 0x20u : 0x10u) | (result.readOnly ? 5u : 7u));
  // The size is split over two words, the high half going to offset 36: a size of 0x1'8000'0000
  // stores 0x8000'0000 here and 1 there.
  putWord(bytes + 8, static_cast<uint32_t>(result.size));
  toPs2DateTime(result.creationTime, bytes + 12);
  toPs2DateTime(result.accessTime, bytes + 20);
  toPs2DateTime(result.modificationTime, bytes + 28);
  putWord(bytes + 36, static_cast<uint32_t>(result.size >> 32));
}

}  // namespace

// Writes second, minute, hour, day, month and a two-byte year from offset 1 on; byte 0 stays 0.
// The time is broken down in the host's local time zone.
void toPs2DateTime(int64_t seconds, uint8_t out[8]) {
  std::memset(out, 0, 8);
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  // A time that cannot be converted leaves the record all zero, since the clear has already run.
  if (!::localtime_r(&time, &local)) return;
  out[1] = static_cast<uint8_t>(local.tm_sec);
  out[2] = static_cast<uint8_t>(local.tm_min);
  out[3] = static_cast<uint8_t>(local.tm_hour);
  out[4] = static_cast<uint8_t>(local.tm_mday);
  // The C library counts months from 0 and years from 1900, so both are shifted to calendar
  // values. The year 2004 (0x07D4) is stored as D4 07.
  out[5] = static_cast<uint8_t>(local.tm_mon + 1);
  const uint32_t year = static_cast<uint32_t>(local.tm_year + 1900);
  out[6] = static_cast<uint8_t>(year);
  out[7] = static_cast<uint8_t>(year >> 8);
}

void fioOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::string path;
  if (!guestPath(rdram, runtime, argWord(ctx, 0), path)) {
    VELK_WARN_LIMITED("fioOpen", "fioOpen error: Invalid path address\n");
    return setReturn(ctx, -1);
  }
  if (!runtime) return setReturn(ctx, -1);
  setReturn(ctx, runtime->openFiles->open(path, argWord(ctx, 1), velk::storage::fileRoots(), runtime->romFiles.get()));
}

void fioClose(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t descriptor = argSigned(ctx, 0);
  // The table closes first: a descriptor it refuses gives -1 and never reaches the capture step,
  // so a failed close hands no sound over.
  if (!runtime || runtime->openFiles->close(descriptor) != 0) return setReturn(ctx, -1);
  finishVagCapture(descriptor);
  setReturn(ctx, 0);
}

void fioRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t descriptor = argSigned(ctx, 0);
  const uint32_t buffer = argWord(ctx, 1);
  const uint32_t count = argWord(ctx, 2);
  uint8_t* host = stubGuestPointer(rdram, buffer);
  if (!host) {
    VELK_WARN_LIMITED("fioRead", "fioRead error: Invalid buffer address for fd %d\n", descriptor);
    return setReturn(ctx, -1);
  }
  if (!runtime) {
    VELK_WARN_LIMITED("fioRead", "fioRead error: Invalid file descriptor %d\n", descriptor);
    return setReturn(ctx, -1);
  }
  // The buffer has been checked by now but the descriptor has not: a zero-byte read with a bad
  // buffer gives -1, while one with a good buffer gives 0 for any descriptor number.
  if (count == 0) return setReturn(ctx, 0);
  // A request that runs past the region becomes a short read: 0x1000 bytes into a buffer 0x200
  // bytes before the region's end asks the table for 0x200.
  const uint32_t bounded = std::min(count, guestRegionBytesLeft(buffer));
  const int64_t done = runtime->openFiles->read(descriptor, host, bounded);
  if (done < 0) return setReturn(ctx, -1);
  // Runs only after a successful read and passes the bytes actually read, not the count asked for.
  // The guest address goes along because it can become the capture's key.
  noteVagRead(descriptor, host, static_cast<size_t>(done), buffer);
  setReturn(ctx, static_cast<int32_t>(done));
}

void fioWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t buffer = argWord(ctx, 1);
  const uint32_t count = argWord(ctx, 2);
  uint8_t* host = stubGuestPointer(rdram, buffer);
  if (!rdram || !host || !runtime) return setReturn(ctx, -1);
  // As in fioRead, an empty transfer answers 0 without consulting the descriptor.
  if (count == 0) return setReturn(ctx, 0);
  const uint32_t bounded = std::min(count, guestRegionBytesLeft(buffer));
  const int64_t done = runtime->openFiles->write(argSigned(ctx, 0), host, bounded);
  // Every negative result of the table reaches the guest as -1; otherwise the guest gets the
  // number of bytes written, which may be less than it asked for.
  setReturn(ctx, done < 0 ? -1 : static_cast<int32_t>(done));
}

void fioLseek(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t descriptor = argSigned(ctx, 0);
  // Read as signed and widened, so that 0xFFFF'FFF0 moves back by 16 bytes.
  const int64_t offset = argSigned(ctx, 1);
  const uint32_t whence = argWord(ctx, 2);
  // The unsigned comparison also refuses negative values, which appear here as large numbers; the
  // message prints them as signed again.
  if (whence > 2) {
    VELK_WARN_LIMITED("fioLseek", "fioLseek error: Invalid whence value %d for fd %d\n", static_cast<int32_t>(whence), descriptor);
    return setReturn(ctx, -1);
  }
  if (!runtime) {
    VELK_WARN_LIMITED("fioLseek", "fioLseek error: Invalid file descriptor %d\n", descriptor);
    return setReturn(ctx, -1);
  }
  OpenFileTable& table = *runtime->openFiles;
  // A seek by 0 from the current position only reads it. It has to come before the real seek,
  // which overwrites the position that the overflow case below restores.
  const int64_t before = table.seek(descriptor, 0, 1);
  const int64_t position = table.seek(descriptor, offset, static_cast<int>(whence));
  if (position < 0) return setReturn(ctx, -1);
  // 0x7FFF'FFFF is the largest position that fits the signed result; 0x8000'0000 would reach the
  // guest as a negative number and look like an error.
  if (position > 0x7FFF'FFFF) {
    // A position the guest cannot hold: the call fails and leaves the file
    // where it was.
    VELK_WARN_LIMITED("fioLseek", "fioLseek warning: New position exceeds 32-bit for fd %d\n", descriptor);
    if (before >= 0) table.seek(descriptor, before, 0);
    return setReturn(ctx, -1);
  }
  setReturn(ctx, static_cast<int32_t>(position));
}

void fioGetstat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::string path;
  if (!guestPath(rdram, runtime, argWord(ctx, 0), path)) {
    VELK_WARN_LIMITED("fioGetstat", "fioGetstat error: Invalid path addr\n");
    return setReturn(ctx, -1);
  }
  // The whole 40-byte record must fit in guest memory, and this is settled before the file is
  // looked up.
  GuestSpan record = stubGuestSpan(rdram, argWord(ctx, 1), 40);
  if (!record) {
    VELK_WARN_LIMITED("fioGetstat", "fioGetstat error: Invalid buffer addr\n");
    return setReturn(ctx, -1);
  }
  velk::storage::GuestFileStat result;
  if (!runtime || !runtime->openFiles->stat(path, velk::storage::fileRoots(), runtime->romFiles.get(), result))
    return setReturn(ctx, -1);
  // The record is built on the host and copied in one step after the lookup succeeds, so a failed
  // call leaves the guest's buffer as it was.
  uint8_t bytes[40];
  buildStatRecord(result, bytes);
  std::memcpy(record.data, bytes, sizeof bytes);
  setReturn(ctx, 0);
}

void fioChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::string path;
  if (!guestPath(rdram, runtime, argWord(ctx, 0), path)) {
    VELK_WARN_LIMITED("fioChdir", "fioChdir error: Invalid path address\n");
    return setReturn(ctx, -1);
  }
  velk::storage::GuestFileStat result;
  const bool found = runtime && runtime->openFiles->stat(path, velk::storage::fileRoots(), runtime->romFiles.get(), result);
  // The result is looked at only when the lookup succeeded. A path that names a file fails just
  // like one that does not exist.
  setReturn(ctx, found && result.isDirectory ? 0 : -1);  // a check only: no state changes
}

void fioMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::string path;
  if (!guestPath(rdram, runtime, argWord(ctx, 0), path)) {
    VELK_WARN_LIMITED("fioMkdir", "fioMkdir error: Invalid path address\n");
    return setReturn(ctx, -1);
  }
  std::filesystem::path host;
  if (!runtime || !OpenFileTable::translatePath(path, velk::storage::fileRoots(), host)) {
    VELK_WARN_LIMITED("fioMkdir", "fioMkdir error: Failed to translate path '%s'\n", sanitizeForLog(path).c_str());
    return setReturn(ctx, -1);
  }
  std::error_code error;
  // Makes the last path component only; a missing parent folder is an error.
  std::filesystem::create_directory(host, error);
  // A directory that already exists is no error for create_directory, so making it again answers
  // 0. This test turns a success with something other than a directory at the path into a failure.
  if (!error && !std::filesystem::is_directory(host)) error = std::make_error_code(std::errc::file_exists);
  if (error) {
    VELK_WARN_LIMITED("fioMkdir", "fioMkdir error: create_directory failed for '%s': %s\n",
                      sanitizeForLog(host.string()).c_str(), error.message().c_str());
    return setReturn(ctx, -1);
  }
  traceStub("fioMkdir: Created directory '" + sanitizeForLog(host.string()) + "'");
  setReturn(ctx, 0);
}

namespace {

// fioRemove removes files only and fioRmdir directories only: a game that
// asks for one never loses the other.
void removeKind(const char* name, bool directory, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::string path;
  if (!guestPath(rdram, runtime, argWord(ctx, 0), path)) {
    VELK_WARN_LIMITED("fio", directory ? "%s error: Invalid path address\n" : "%s error: Invalid path\n", name);
    return setReturn(ctx, -1);
  }
  std::filesystem::path host;
  if (!runtime || !OpenFileTable::translatePath(path, velk::storage::fileRoots(), host)) {
    if (directory)
      VELK_WARN_LIMITED("fio", "%s error: Failed to translate path '%s'\n", name, sanitizeForLog(path).c_str());
    else
      VELK_WARN_LIMITED("fio", "%s error: Path translate fail\n", name);
    return setReturn(ctx, -1);
  }
  std::error_code error;
  // The link itself is examined, not its target: a symbolic link to a directory counts as a
  // non-directory, so fioRemove may delete the link and fioRmdir refuses it.
  const std::filesystem::file_status status = std::filesystem::symlink_status(host, error);
  bool removed = false;
  if (!error) {
    const bool isDirectory = std::filesystem::is_directory(status);
    // The kind must be compared before the removal, because std::filesystem::remove deletes files
    // and empty directories alike. A directory that still has entries passes this test but fails
    // in remove.
    if (isDirectory != directory) {
      error = std::make_error_code(directory ? std::errc::not_a_directory : std::errc::is_a_directory);
    } else {
      removed = std::filesystem::remove(host, error);
    }
  }
  if (!removed || error) {
    // remove answers false without an error when nothing was there; an error is filled in so that
    // the warning has a reason to print.
    if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    VELK_WARN_LIMITED("fio", "%s error: remove failed for '%s': %s\n", name, sanitizeForLog(host.string()).c_str(),
                      error.message().c_str());
    return setReturn(ctx, -1);
  }
  traceStub(std::string(name) + (directory ? ": Removed directory '" : ": Removed file '") +
            sanitizeForLog(host.string()) + "'");
  setReturn(ctx, 0);
}

}  // namespace

void fioRemove(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { removeKind("fioRemove", false, rdram, ctx, runtime); }
void fioRmdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { removeKind("fioRmdir", true, rdram, ctx, runtime); }

// Directory listing: fioDopen gives a descriptor, each fioDread fills one
// entry record (the 40-byte stat record, then the name in 256 bytes, then a
// word the library keeps for itself, 300 bytes) and answers 1, 0 after the
// last entry; fioDclose ends the listing.
void fioDopen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  std::string path;
  if (!guestPath(rdram, runtime, argWord(ctx, 0), path)) {
    VELK_WARN_LIMITED("fioDopen", "fioDopen error: Invalid path address\n");
    return setReturn(ctx, -1);
  }
  if (!runtime) return setReturn(ctx, -1);
  setReturn(ctx, runtime->openFiles->openDirectory(path, velk::storage::fileRoots()));
}

void fioDread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const int32_t descriptor = argSigned(ctx, 0);
  // Checked before the table is asked for an entry, so a bad buffer does not use up an entry of
  // the listing.
  GuestSpan record = stubGuestSpan(rdram, argWord(ctx, 1), kFioDirectoryEntryBytes);
  if (!record) {
    VELK_WARN_LIMITED("fioDread", "fioDread error: Invalid buffer address for fd %d\n", descriptor);
    return setReturn(ctx, -1);
  }
  if (!runtime) return setReturn(ctx, -1);
  OpenFileTable::DirectoryEntry entry;
  const int32_t result = runtime->openFiles->readDirectory(descriptor, entry);
  // Only a delivered entry writes to the guest; at the end of the listing or on failure its buffer
  // stays untouched and the table's result is passed on.
  if (result == 1) {
    uint8_t bytes[kFioDirectoryEntryBytes] = {};
    buildStatRecord(entry.stat, bytes);
    // The name is cut to 255 bytes, so byte 295, the last of its field, keeps the zero from the
    // initialiser and the name always ends. The library's own word at 296 stays zero too.
    std::memcpy(bytes + 40, entry.name.data(), std::min<size_t>(entry.name.size(), 255));
    std::memcpy(record.data, bytes, sizeof bytes);
  }
  setReturn(ctx, result);
}

void fioDclose(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  setReturn(ctx, runtime ? runtime->openFiles->closeDirectory(argSigned(ctx, 0)) : -1);
}

}  // namespace ps2_stubs
