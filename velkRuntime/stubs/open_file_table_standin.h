#pragma once
// STAND-IN for the storage unit's open-file table and the boot unit's host
// path set, in their least form: host files only (no disc image, no ROM file
// table, no mods overlay). The storage unit replaces this file and
// open_file_table_standin.cpp with the runtime's own OpenFileTable; the fio
// and stdio handlers call only the operations declared here, whose names and
// meaning are the storage unit's.
//
// Guest paths name a device and a path below its root: "host0:" or "host:"
// (the host root), "cdrom0:", "cdrom:" or no device (the CD root), "mc0:"
// (the memory-card root). One leading separator after a device names the
// device's root ("cdrom0:\DATA\X.BIN;1"). Every other form is refused: other
// devices ("rom0:" included), drive letters, a path without a device that
// begins with a separator, a part that is still absolute, and any ".."
// element, so no guest path reaches a host file outside its root.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class PS2Runtime;

namespace ps2_stubs {

// The three host folders of the guest's devices, in this order.
struct HostIoRoots {
  std::filesystem::path hostRoot;
  std::filesystem::path cdRoot;
  std::filesystem::path memoryCardRoot;
};

// The process-wide host path set: the current directory for the host and CD
// roots and its "mc0" folder for the memory card until the boot unit
// publishes its own (or a test sets them). Guarded by its own mutex.
HostIoRoots hostPathSet();
void setHostPathSet(const HostIoRoots& roots);

// PS2 open flags.
inline constexpr uint32_t kOpenRead = 0x0001;
inline constexpr uint32_t kOpenWrite = 0x0002;
inline constexpr uint32_t kOpenAppend = 0x0100;
inline constexpr uint32_t kOpenCreate = 0x0200;
inline constexpr uint32_t kOpenTruncate = 0x0400;
inline constexpr uint32_t kOpenExclusive = 0x0800;

struct FileStatResult {
  uint8_t directory = 0;
  uint8_t readOnly = 0;
  uint64_t size = 0;
  int64_t times[3] = {0, 0, 0};  // seconds since 1970
};

// The guest's open files. Every operation takes the table's mutex;
// descriptors start at 3 and are not reused while the run lasts.
class OpenFileTable {
 public:
  OpenFileTable() = default;
  ~OpenFileTable();
  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;

  // A new descriptor, or -1 for every failure.
  int32_t open(const std::string& guestPath, uint32_t flags, const HostIoRoots& roots);
  int32_t close(int32_t descriptor);  // 0, or -1 when not open
  int64_t read(int32_t descriptor, void* buffer, size_t count);
  int64_t write(int32_t descriptor, const void* buffer, size_t count);
  // whence 0 set, 1 current, 2 end; the new position or -1. Host files take
  // offsets that fit in 32 bits and report 32-bit positions.
  int64_t seek(int32_t descriptor, int64_t offset, int whence);
  bool stat(const std::string& guestPath, const HostIoRoots& roots, FileStatResult& result);
  // Directories (the PS2 dopen/dread/dclose calls): a listing of the
  // directory's entries, taken at open and sorted by name, without "." and
  // "..". Directory descriptors share the file descriptors' numbering.
  struct DirectoryEntry {
    std::string name;
    FileStatResult stat;
  };
  int32_t openDirectory(const std::string& guestPath, const HostIoRoots& roots);
  // 1 with the next entry, 0 after the last, -1 for a descriptor not open.
  int32_t readDirectory(int32_t descriptor, DirectoryEntry& entry);
  int32_t closeDirectory(int32_t descriptor);  // 0, or -1 when not open
  // The host path of a guest path, or false when it is refused.
  static bool translatePath(const std::string& guestPath, const HostIoRoots& roots, std::filesystem::path& hostPath);

 private:
  std::mutex m_mutex;
  struct OpenDirectory {
    std::vector<DirectoryEntry> entries;
    size_t next = 0;
  };
  static bool statHostPath(const std::filesystem::path& hostPath, FileStatResult& result);
  std::map<int32_t, std::FILE*> m_files;
  std::map<int32_t, OpenDirectory> m_directories;
  int32_t m_nextDescriptor = 3;
};

// The table of a runtime (one per runtime object).
OpenFileTable& openFileTableOf(PS2Runtime* runtime);

}  // namespace ps2_stubs
