#pragma once
// The IOP's virtual CD/DVD drive: what IOP modules reach through their
// "cdvdman" imports. Its disc is, chosen once after each reset, either the
// configured disc image (opened by the drive's own IsoImage, with the mods
// folder's replacement files laid after it), or the folder of an extracted
// disc presented as an ISO 9660 volume synthesized in memory: descriptor and
// directory sectors are built once, file sectors are read from the host files
// when asked for.
//
// The synthesized volume: sectors 0-15 zero, the primary volume descriptor at
// 16, the terminator at 17, 18 and 19 zero, the directory extents from 20 on
// (root first, in scan order), then the files' data in scan order, at least
// 32 sectors in all. No path tables. Identifiers are the host names upper-
// cased, bytes of 0x80 and up as '_', files with ";1" unless their name holds
// a ';'. Host names that differ only in case become one identifier twice:
// such a pair is reported, and a lookup finds the first.
//
// The drive reaches the IOP around it only through CdvdServices (the IOP's
// host interface, memory bus and thread manager). It has no lock: the IOP
// core calls it on whichever host thread runs the IOP.

#include "storage/iso_image.h"
#include "storage/mounted_file.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk::iop {

// What the drive needs of the IOP; the IOP core implements it over its host
// interface, its memory bus and its thread manager.
class CdvdServices {
 public:
  virtual ~CdvdServices() = default;
  // Host paths: kind 1 the CD root (an extracted disc), 2 the disc image, 5
  // the mods folder; empty when not configured.
  virtual std::string hostPath(int32_t kind) = 0;
  virtual uint64_t discImageOffset() = 0;
  // Host files, read-only: a non-zero handle, or 0.
  virtual uint64_t openFile(const std::string& path) = 0;
  virtual bool readFile(uint64_t handle, uint64_t offset, void* destination, uint64_t length, uint64_t& bytesRead) = 0;
  virtual void closeFile(uint64_t handle) = 0;
  // IOP memory: whether [address, address + bytes) lies in the 2 MiB of IOP
  // RAM (address & 0x1FFFFFFF), and copies into it.
  virtual bool isRamRange(uint32_t address, uint32_t bytes) = 0;
  virtual bool copyIn(uint32_t address, const void* source, uint32_t bytes) = 0;
  virtual std::string readString(uint32_t address, uint32_t maximum) = 0;
  virtual uint8_t read8(uint32_t address) = 0;
  virtual uint32_t read32(uint32_t address) = 0;
  virtual void write32(uint32_t address, uint32_t value) = 0;
  // IOP event flags.
  virtual int32_t createEventFlag(uint32_t attributes, uint32_t option, uint32_t initialBits) = 0;
  virtual bool setEventFlagBits(int32_t id, uint32_t bits) = 0;
};

// The guest completion callback a read or a seek leaves for the IOP core,
// which runs it 128 IOP cycles later.
struct CdCallbackRecord {
  uint32_t function = 0;
  uint32_t gp = 0;
  uint32_t reason = 0;  // 1 read, 4 seek
  bool pending = false;
};

// One directory or file of the synthesized volume.
struct VolumeEntry {
  std::filesystem::path hostPath;
  std::string identifier;  // empty for the root
  uint64_t parent = 0;
  bool isDirectory = false;
  uint32_t lsn = 0;
  uint32_t size = 0;
  uint32_t sectorCount = 0;
  uint64_t handle = 0;  // the open host file (files only), 0 until the first read
  std::vector<uint64_t> children;
};

// The drive's IOP register file view: the 32 general registers.
using IopRegisters = std::array<uint32_t, 32>;

inline constexpr uint32_t kCdReadError = 0x30;
inline constexpr uint32_t kCdMaxReadSectors = 1024;
inline constexpr uint64_t kCdBusyCycles = 2048;

class VirtualCdvd {
 public:
  explicit VirtualCdvd(CdvdServices& services);
  ~VirtualCdvd();
  VirtualCdvd(const VirtualCdvd&) = delete;
  VirtualCdvd& operator=(const VirtualCdvd&) = delete;

  // --- virtual_cdvd.cpp: the cdvdman calls ------------------------------------------
  void setCycleCounter(const uint64_t* counter) { cycleCounter = counter; }
  // A call of import `index`: arguments from a0, a1, a2 and gp, the result
  // into v0. False (registers untouched) for an index the drive does not handle.
  bool dispatchImport(uint16_t index, IopRegisters& registers);
  // A copy of the completion record; clears its pending flag.
  CdCallbackRecord takePendingCallback();
  void reset();
  // LSN, count and an IOP destination; false (last error 0x30) on any failure.
  bool readSectors(uint32_t lsn, uint32_t count, uint32_t destination);
  // Fills the 32-byte file record at `record` for the name at `name`.
  bool searchFile(uint32_t record, uint32_t name);
  uint32_t lastError() const { return lastErrorCode; }

  // --- virtual_volume.cpp: the disc source -------------------------------------------
  bool openImage();
  bool buildVolume();
  bool readVolumeSector(uint32_t lsn, uint8_t* destination);
  const VolumeEntry* findEntry(std::string_view guestPath);
  const VolumeEntry* entryAtLsn(uint32_t lsn) const;
  uint32_t volumeSectors() const { return volumeSize; }
  const std::vector<VolumeEntry>& volumeEntries() const { return entries; }

  static std::string isoIdentifier(const std::filesystem::path& hostPath, bool isDirectory);
  static std::string nameKey(std::string_view name);
  static uint32_t directoryExtentSize(const std::vector<uint32_t>& childIdentifierLengths);

 private:
  void signalCompletion(uint32_t reason);
  int32_t subCommand(int32_t code, uint32_t parameter);
  void traceRead(uint32_t lsn, uint32_t count, uint32_t destination);
  bool scanFolder(uint64_t parent, const std::filesystem::path& folder);
  void applyModsMap();
  void writeDirectoryExtent(const VolumeEntry& directory);
  void closeVolumeHandles();
  const MountedFileMap& modsMap();

  CdvdServices& services;
  uint32_t callbackFunction = 0;
  uint32_t callbackGp = 0;
  CdCallbackRecord pendingRecord;
  uint32_t lastErrorCode = 0;
  uint32_t modeValue = 0;
  const uint64_t* cycleCounter = nullptr;
  uint64_t busyUntil = 0;
  int32_t eventFlag = 0;

  IsoImage image;
  bool imageTried = false;
  MountedFileMap mods;
  bool modsLoaded = false;
  bool volumeAttempted = false;
  bool volumeReady = false;
  uint32_t volumeSize = 0;
  std::vector<VolumeEntry> entries;
  std::unordered_map<uint32_t, std::array<uint8_t, kIsoSectorSize>> sectorMap;
};

std::unique_ptr<VirtualCdvd> makeVirtualCdvd(CdvdServices& services);
bool dispatchCdvdmanImport(VirtualCdvd& drive, uint16_t index, IopRegisters& registers);

}  // namespace velk::iop
