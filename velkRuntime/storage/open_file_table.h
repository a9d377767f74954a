#pragma once
// The open-file table: where the guest's file calls by device path become
// host I/O. A guest path is classified by its device (parsePs2Path) and served
// from one of three sources: the mounted disc image (read-only), the ROM files
// of "rom0:" (read-only), or a host file below the root of its device
// ("host0:", "cdrom0:" without an image, "mc0:"). Each open file is an
// IPS2OpenFile; the table hands out descriptors from 3, never reused while it
// lives. The table is a member of PS2Runtime (runtime->openFiles).
//
// Host paths never leave their root: ".." that climbs out, absolute rests and
// native drive paths ("C:\x") are refused, and a path whose real location
// (symbolic links followed) lies outside its root is refused too. Disc paths
// resolve without regard to letter case, as on the console's own file system.
//
// Concurrency: one mutex; open classifies and opens outside it and takes it to
// insert; read, write, seek and close hold it for the whole operation, so any
// thread (the guest's handlers, the IOP host adapter, the debugger) may call.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PS2Runtime;
namespace velk {
class RomFileTable;  // the boot unit's rom0: table (app/rom_profiles.h)
}

namespace velk::storage {

// A guest device path, classified: kind 0 invalid, 1 host ("host0:",
// "host:"), 2 disc ("cdrom0:", "cdrom:" or no device), 3 memory card
// ("mc0:"), 4 ROM ("rom0:"), 5 a native drive path ("C:\..."). For kinds
// other than 5 the rest has '\' turned into '/', no leading '/', and no
// version suffix (";" and digits only).
struct Ps2Path {
  int32_t kind = 0;
  std::string device;  // "host0", "host", "cdrom0", "cdrom", "mc0", "rom0", "native"
  std::string rest;
};
Ps2Path parsePs2Path(std::string_view guestPath);

// The host folders behind the devices.
struct FileRoots {
  std::filesystem::path hostRoot;
  std::filesystem::path cdRoot;
  std::filesystem::path memoryCardRoot;
};
// The roots of the published storage paths (storage_paths.h).
FileRoots fileRoots();

// Open flags as the guest passes them.
inline constexpr uint32_t kFioRead = 0x0001;
inline constexpr uint32_t kFioWrite = 0x0002;
inline constexpr uint32_t kFioAppend = 0x0100;
inline constexpr uint32_t kFioCreate = 0x0200;
inline constexpr uint32_t kFioTruncate = 0x0400;
inline constexpr uint32_t kFioExclusive = 0x0800;

struct GuestFileStat {
  bool isDirectory = false;
  bool readOnly = false;
  uint64_t size = 0;
  int64_t creationTime = 0;  // seconds since 1970-01-01 UTC
  int64_t accessTime = 0;
  int64_t modificationTime = 0;
};

// One open descriptor as the debugger shows it. The host path is the file
// the descriptor reads: the host file itself (a "datos" folder, "host0:", a
// card file), the replacement file that the mods folder lays over a disc
// file, or for a file of the mounted image the image file joined with the
// file's disc name ("/games/disco.iso/DATA/FILE.BIN"); empty for a ROM file.
struct OpenFileInfo {
  int32_t descriptor = 0;
  std::string device;
  std::string guestPath;
  std::filesystem::path hostPath;
};

// One open guest file: a host stream, bytes in memory (a ROM file) or a file
// of the disc image. Results are byte counts or positions, -1 on failure.
class IPS2OpenFile {
 public:
  virtual ~IPS2OpenFile() = default;
  virtual int64_t read(void* buffer, uint64_t length) = 0;
  virtual int64_t write(const void* data, uint64_t length) = 0;
  virtual int64_t seek(int64_t offset, int32_t whence) = 0;  // whence 0 start, 1 current, 2 end
};

// A file of the mounted disc image, read-only, by its disc path (the rest of
// a kind 2 path); null when no image is mounted or it holds no such file.
// While an image is mounted it is the only source of disc files: the path
// translation refuses disc paths then, so a caller that finds no file here
// can go on to it either way.
std::unique_ptr<IPS2OpenFile> openMountedDiscFile(std::string_view rest);

}  // namespace velk::storage

class OpenFileTable {
 public:
  using IPS2OpenFile = velk::storage::IPS2OpenFile;
  using FileRoots = velk::storage::FileRoots;
  using GuestFileStat = velk::storage::GuestFileStat;

  OpenFileTable() = default;
  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;

  // --- open_file_table.cpp ------------------------------------------------------------
  // A new descriptor (3 or more), or -1.
  int32_t open(std::string_view guestPath, uint32_t flags, const FileRoots& roots, const velk::RomFileTable* romFiles);
  int64_t read(int32_t descriptor, void* buffer, uint64_t length);
  int64_t write(int32_t descriptor, const void* data, uint64_t length);
  int64_t seek(int32_t descriptor, int64_t offset, int32_t whence);
  int32_t close(int32_t descriptor);  // 0, or -1 when not open
  std::vector<velk::storage::OpenFileInfo> snapshot();

  // --- open_file_paths.cpp ------------------------------------------------------------
  bool stat(std::string_view guestPath, const FileRoots& roots, const velk::RomFileTable* romFiles, GuestFileStat& out);
  // The host path of a guest path; false for ROM and image files and for every
  // refused path. Takes no table state.
  static bool translatePath(std::string_view guestPath, const FileRoots& roots, std::filesystem::path& hostPath);

  // --- open_file_directories.cpp: the fio library's directory listings ----------------
  // A listing of a host directory's entries (without "." and ".."), taken at
  // open and sorted by name; its descriptor shares the files' numbering.
  struct DirectoryEntry {
    std::string name;
    GuestFileStat stat;
  };
  int32_t openDirectory(std::string_view guestPath, const FileRoots& roots);
  int32_t readDirectory(int32_t descriptor, DirectoryEntry& entry);  // 1 with an entry, 0 after the last, -1
  int32_t closeDirectory(int32_t descriptor);

 private:
  struct Entry {
    std::unique_ptr<IPS2OpenFile> file;
    std::string device;
    std::string guestPath;
    std::filesystem::path hostPath;  // see OpenFileInfo
  };
  struct Directory {
    std::vector<DirectoryEntry> entries;
    size_t next = 0;
  };
  int32_t insert(Entry entry);  // mutex not held

  std::mutex mutex;
  std::unordered_map<int32_t, Entry> files;
  std::unordered_map<int32_t, Directory> directories;
  int32_t nextDescriptor = 3;
};

namespace velk::storage {
// The table of a runtime; tests and handlers without a runtime get none.
OpenFileTable* openFileTableOf(PS2Runtime* runtime);
// The status of one host path (links followed): directory flag, size of a
// file, the last-write time in all three times, read-only when the owner may
// not write.
bool statHostPath(const std::filesystem::path& hostPath, GuestFileStat& out);
}  // namespace velk::storage
