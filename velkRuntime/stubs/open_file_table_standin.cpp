// STAND-IN for the storage unit's open-file table (see the header); the
// storage unit replaces this file.

#include "open_file_table_standin.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <system_error>
#include <vector>

namespace ps2_stubs {
namespace {

// Gives the guest file and directory access on host folders. A guest path is first turned into a
// host path below one of three roots, or refused; open and openDirectory then store a stream or a
// listing under a fresh descriptor, which later calls use to find it again. Files and directories
// sit in separate maps but draw numbers from one counter, and the table's mutex guards all three.
// The roots are process-wide state behind this separate mutex, and callers pass a copy of them
// into the path operations.
std::mutex g_rootsMutex;
// Callers hold g_rootsMutex, since the reference exposes the shared object itself. If the current
// directory cannot be read, the host and CD roots stay empty and translatePath refuses their
// paths.
HostIoRoots& roots() {
  static HostIoRoots instance = [] {
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    return HostIoRoots{here, here, here / "mc0"};
  }();
  return instance;
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Maps PS2 flags to an fopen mode. With both access bits, truncate is tested before append: 0x0403
// gives "w+b", 0x0103 gives "a+b" and 0x0003 gives "r+b".
bool fileMode(uint32_t flags, const char*& mode) {
  const bool read = flags & kOpenRead;
  const bool write = flags & kOpenWrite;
  if (read && write) {
    mode = (flags & kOpenTruncate) ? "w+b" : (flags & kOpenAppend) ? "a+b" : "r+b";
  } else if (write) {
    mode = (flags & kOpenAppend) ? "ab" : (flags & (kOpenCreate | kOpenTruncate)) ? "wb" : "r+b";
  } else {
    mode = "rb";
  }
  return true;
}

}  // namespace

// Returns a copy, so the caller can go on using the roots after the lock is released, even if
// setHostPathSet replaces them meanwhile.
HostIoRoots hostPathSet() {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  return roots();
}

void setHostPathSet(const HostIoRoots& newRoots) {
  std::lock_guard<std::mutex> lock(g_rootsMutex);
  roots() = newRoots;
}

// Example: "cdrom0:\DATA\X.BIN;1" loses its device, one leading separator and the ";1", has its
// backslashes turned round, and becomes cdRoot/DATA/X.BIN. hostPath is written only on success.
bool OpenFileTable::translatePath(const std::string& guestPath, const HostIoRoots& ioRoots,
                                  std::filesystem::path& hostPath) {
  if (guestPath.empty()) return false;
  const size_t colon = guestPath.find(':');
  std::string rest;
  const std::filesystem::path* root = nullptr;
  if (colon == std::string::npos) {
    rest = guestPath;
    if (rest[0] == '/' || rest[0] == '\\') return false;  // an absolute host path
    root = &ioRoots.cdRoot;
  } else {
    const std::string device = lowerAscii(guestPath.substr(0, colon));
    rest = guestPath.substr(colon + 1);
    if (device == "host0" || device == "host") root = &ioRoots.hostRoot;
    else if (device == "cdrom0" || device == "cdrom") root = &ioRoots.cdRoot;
    else if (device == "mc0") root = &ioRoots.memoryCardRoot;
    else return false;  // drive letters, rom0: and devices without a folder
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);  // the device's root
    if (root == &ioRoots.cdRoot) {
      const size_t version = rest.rfind(";1");
      if (version != std::string::npos && version + 2 == rest.size()) rest.erase(version);  // ISO 9660 version
    }
  }
  if (root->empty()) return false;
  for (char& c : rest)
    if (c == '\\') c = '/';
  // A second colon could name another device or drive, and an embedded NUL would cut the path
  // short once it is passed on as a C string.
  if (rest.find(':') != std::string::npos || rest.find('\0') != std::string::npos) return false;
  if (!rest.empty() && rest[0] == '/') return false;  // still absolute after the device's root
  std::filesystem::path relative(rest);
  // Joining an absolute path with operator/ would discard the root, so such paths must be refused
  // before the join.
  if (relative.is_absolute() || relative.has_root_name()) return false;
  // Compares whole elements, so "a..b" passes and "a/../b" does not. It has to run before
  // lexically_normal, which would fold the ".." away.
  for (const std::filesystem::path& element : relative)
    if (element == "..") return false;
  hostPath = rest.empty() ? *root : *root / relative;
  hostPath = hostPath.lexically_normal();
  return true;
}

OpenFileTable::~OpenFileTable() {
  for (auto& [descriptor, file] : m_files) std::fclose(file);
}

int32_t OpenFileTable::open(const std::string& guestPath, uint32_t flags, const HostIoRoots& ioRoots) {
  std::filesystem::path hostPath;
  if (!translatePath(guestPath, ioRoots, hostPath)) return -1;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(hostPath, error);
  const bool exists = !error && std::filesystem::exists(status);
  // A missing file may still be created, so that one error is let through; other status errors end
  // the call.
  if (error && error != std::errc::no_such_file_or_directory) return -1;
  if (exists && std::filesystem::is_directory(status)) return -1;
  if (exists && (flags & kOpenCreate) && (flags & kOpenExclusive)) return -1;
  const char* mode = "rb";
  fileMode(flags, mode);
  std::FILE* file = std::fopen(hostPath.c_str(), mode);
  // "r+b" cannot create a file, so read, write and create (0x0203) on a missing file needs a
  // second try. "w+b" empties what it opens, hence the !exists condition.
  if (!file && (flags & kOpenRead) && (flags & kOpenWrite) && (flags & kOpenCreate) && !exists &&
      !(flags & (kOpenAppend | kOpenTruncate)))
    file = std::fopen(hostPath.c_str(), "w+b");
  if (!file) return -1;
  // Tested before the increment, which would otherwise overflow a signed integer. The stream is
  // not in the map yet, so it must be closed here.
  if (m_nextDescriptor == INT32_MAX) {
    std::fclose(file);
    return -1;
  }
  const int32_t descriptor = m_nextDescriptor++;
  m_files[descriptor] = file;
  return descriptor;
}

int32_t OpenFileTable::close(int32_t descriptor) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_files.find(descriptor);
  if (found == m_files.end()) return -1;
  std::fclose(found->second);
  m_files.erase(found);
  return 0;
}

int64_t OpenFileTable::read(int32_t descriptor, void* buffer, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_files.find(descriptor);
  if (found == m_files.end()) return -1;
  const size_t done = std::fread(buffer, 1, count, found->second);
  // A short count without an error is end of file and is returned as it is. Clearing the error
  // flag keeps this failure from being blamed on a later call.
  if (done < count && std::ferror(found->second)) {
    std::clearerr(found->second);
    return -1;
  }
  return static_cast<int64_t>(done);
}

int64_t OpenFileTable::write(int32_t descriptor, const void* buffer, size_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_files.find(descriptor);
  if (found == m_files.end()) return -1;
  const size_t done = std::fwrite(buffer, 1, count, found->second);
  // stat asks the host by path, so bytes still in the stream's buffer would be missing from the
  // size it reports.
  std::fflush(found->second);
  if (done < count && std::ferror(found->second)) {
    std::clearerr(found->second);
    return -1;
  }
  return static_cast<int64_t>(done);
}

int64_t OpenFileTable::seek(int32_t descriptor, int64_t offset, int whence) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_files.find(descriptor);
  if (found == m_files.end()) return -1;
  if (offset < INT32_MIN || offset > INT32_MAX) return -1;
  const int host = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
  if (host < 0) return -1;
  if (::fseeko(found->second, static_cast<off_t>(offset), host) != 0) return -1;
  const off_t position = ::ftello(found->second);
  if (position < 0) return -1;
  // Going through uint32_t keeps positions from 2 GiB up to 4 GiB positive, so they cannot be
  // mistaken for the -1 of a failure.
  return static_cast<int64_t>(static_cast<uint32_t>(position));
}

// Accepts regular files and directories; for anything else it returns false and leaves result
// untouched. The host's modification time fills all three time slots.
bool OpenFileTable::statHostPath(const std::filesystem::path& hostPath, FileStatResult& result) {
  struct ::stat info {};
  if (::stat(hostPath.c_str(), &info) != 0) return false;
  const bool directory = S_ISDIR(info.st_mode);
  if (!directory && !S_ISREG(info.st_mode)) return false;
  result = FileStatResult{};
  result.directory = directory ? 1 : 0;
  result.readOnly = (info.st_mode & S_IWUSR) ? 0 : 1;
  result.size = directory ? 0 : static_cast<uint64_t>(info.st_size);
  for (int64_t& time : result.times) time = static_cast<int64_t>(info.st_mtime);
  return true;
}

bool OpenFileTable::stat(const std::string& guestPath, const HostIoRoots& ioRoots, FileStatResult& result) {
  std::filesystem::path hostPath;
  if (!translatePath(guestPath, ioRoots, hostPath)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  return statHostPath(hostPath, result);
}

int32_t OpenFileTable::openDirectory(const std::string& guestPath, const HostIoRoots& ioRoots) {
  std::filesystem::path hostPath;
  if (!translatePath(guestPath, ioRoots, hostPath)) return -1;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::error_code error;
  if (!std::filesystem::is_directory(hostPath, error)) return -1;
  OpenDirectory listing;
  // A failed step sets error and ends the loop, so the check after it tells a broken listing from
  // a complete one. Entries that statHostPath rejects are left out.
  for (std::filesystem::directory_iterator it(hostPath, error), end; !error && it != end; it.increment(error)) {
    DirectoryEntry entry;
    entry.name = it->path().filename().string();
    if (statHostPath(it->path(), entry.stat)) listing.entries.push_back(std::move(entry));
  }
  if (error) return -1;
  // The host iterates in no specified order; sorting by name makes repeated listings agree.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  if (m_nextDescriptor == INT32_MAX) return -1;
  const int32_t descriptor = m_nextDescriptor++;
  m_directories[descriptor] = std::move(listing);
  return descriptor;
}

int32_t OpenFileTable::readDirectory(int32_t descriptor, DirectoryEntry& entry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_directories.find(descriptor);
  if (found == m_directories.end()) return -1;
  if (found->second.next >= found->second.entries.size()) return 0;
  entry = found->second.entries[found->second.next++];
  return 1;
}

int32_t OpenFileTable::closeDirectory(int32_t descriptor) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Directory listings have their own map, so a file's descriptor gives -1 here and leaves the
  // file open.
  return m_directories.erase(descriptor) ? 0 : -1;
}

OpenFileTable& openFileTableOf(PS2Runtime* runtime) {
  // One table per runtime object, kept for the process (a stand-in: the
  // storage unit's table is a member of the runtime).
  static std::mutex mutex;
  static std::map<PS2Runtime*, std::unique_ptr<OpenFileTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  // The first request for a runtime inserts an empty pointer, which is filled below. The table
  // lives on the heap, so references already returned survive later insertions.
  std::unique_ptr<OpenFileTable>& table = tables[runtime];
  if (!table) table = std::make_unique<OpenFileTable>();
  return *table;
}

}  // namespace ps2_stubs
