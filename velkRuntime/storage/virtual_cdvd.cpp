// The cdvdman calls of IOP modules: reads into IOP memory timed on the IOP
// clock, file search, status answers and the completion callback record.

#include "storage/virtual_cdvd.h"

#include "storage/disc_names.h"
#include "storage/open_file_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velk::iop {
namespace {

enum Register : int { kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kGp = 28 };

bool environmentNumberSet(const char* name) {
  const char* value = std::getenv(name);
  return value && std::atoi(value) != 0;
}

// Read once per process (thread-safe static initialisation).
bool instantMode() {
  static const bool on = environmentNumberSet("VELK_CDVD_INSTANTANEO");
  return on;
}
// Unlike instantMode, presence alone switches this on, even with the value 0.
bool tracing() {
  static const bool on = std::getenv("VEXRA_CDVD_TRAZA") != nullptr;
  return on;
}

}  // namespace

VirtualCdvd::VirtualCdvd(CdvdServices& services) : services(services) {}

// Host files are closed through services, which must therefore outlive the drive.
VirtualCdvd::~VirtualCdvd() { closeVolumeHandles(); }

std::unique_ptr<VirtualCdvd> makeVirtualCdvd(CdvdServices& services) { return std::make_unique<VirtualCdvd>(services); }

bool dispatchCdvdmanImport(VirtualCdvd& drive, uint16_t index, IopRegisters& registers) {
  return drive.dispatchImport(index, registers);
}

// Puts the drive back to its state after construction, except for the cycle counter, which stays
// attached. Handles are closed first because they live in entries, which is cleared further down.
// With the tried and attempted flags down, the next access picks image or folder again and reloads
// the mods.
void VirtualCdvd::reset() {
  closeVolumeHandles();
  callbackFunction = callbackGp = 0;
  pendingRecord = {};
  lastErrorCode = 0;
  modeValue = 0;
  busyUntil = 0;
  eventFlag = 0;
  entries.clear();
  sectorMap.clear();
  image.close();
  imageTried = modsLoaded = volumeAttempted = volumeReady = false;
  mods.clear();
  volumeSize = 0;
}

// Function, gp and reason stay in the record after this, so the caller must test pending in the
// copy it gets.
CdCallbackRecord VirtualCdvd::takePendingCallback() {
  const CdCallbackRecord record = pendingRecord;
  pendingRecord.pending = false;
  return record;
}

// Sets the bits the flag was created with in subCommand, then leaves the callback for the IOP
// core; no guest code runs here. There is one slot, so a later completion replaces one not yet
// taken.
void VirtualCdvd::signalCompletion(uint32_t reason) {
  if (eventFlag) services.setEventFlagBits(eventFlag, 0x29);
  if (callbackFunction) pendingRecord = {callbackFunction, callbackGp, reason, true};
}

void VirtualCdvd::traceRead(uint32_t lsn, uint32_t count, uint32_t destination) {
  const unsigned long long s = cycleCounter ? *cycleCounter / 768 : 0;
  const bool own = count <= kCdMaxReadSectors && services.isRamRange(destination, count * kIsoSectorSize);
  std::string file = "?";
  unsigned long long from = 0;
  if (openImage()) {
    file = "imagen";  // replacement files laid after the image read as part of it
  } else if (buildVolume()) {
    if (const VolumeEntry* entry = entryAtLsn(lsn)) {
      file = entry->hostPath.string();
      from = uint64_t(lsn - entry->lsn) * kIsoSectorSize;
    }
  }
  std::fprintf(stderr, "[cdvd:leer] s=%llu lsn=%u sectores=%u destino=%x propio=%d archivo=%s desde=%llu\n", s, lsn,
               count, destination, own ? 1 : 0, file.c_str(), from);
}

// The destination needs only to lie in IOP RAM: a buffer the module has not
// written yet (a fresh allocation) is a normal place to read sectors into.
bool VirtualCdvd::readSectors(uint32_t lsn, uint32_t count, uint32_t destination) {
  if (count == 0) {
    lastErrorCode = 0;
    return true;
  }
  if (tracing()) traceRead(lsn, count, destination);
  // The count is bounded before the byte length is used, as that is passed in 32 bits: 0x200000
  // sectors of 2048 bytes would come out as 0. The largest accepted read is 1024 * 2048 bytes, 2
  // MiB.
  if (count > kCdMaxReadSectors || !services.isRamRange(destination, count * kIsoSectorSize)) {
    lastErrorCode = kCdReadError;
    return false;
  }
  // Gathered here first, so a sector that fails midway leaves IOP RAM untouched.
  std::vector<uint8_t> buffer(size_t(count) * kIsoSectorSize, 0);
  bool ok;
  if (openImage()) {
    ok = uint64_t(lsn) + count <= image.totalSectors &&
         image.readBytes(uint64_t(lsn) * kIsoSectorSize, buffer.data(), buffer.size());
  } else {
    ok = buildVolume();
    for (uint32_t i = 0; ok && i < count; ++i)
      ok = readVolumeSector(lsn + i, buffer.data() + size_t(i) * kIsoSectorSize);
  }
  ok = ok && services.copyIn(destination, buffer.data(), static_cast<uint32_t>(buffer.size()));
  lastErrorCode = ok ? 0 : kCdReadError;
  return ok;
}

// Looks the name up in whichever disc source is in use and packs a fixed record: LSN at byte 0 and
// size at 4, both little-endian, the name at 8, and 2 at byte 24 for a directory. A null address,
// an unknown name or a failed copy gives false; the last error is left alone.
bool VirtualCdvd::searchFile(uint32_t record, uint32_t nameAddress) {
  if (record == 0 || nameAddress == 0) return false;
  const std::string name = services.readString(nameAddress, 1024);
  uint32_t lsn = 0, size = 0;
  bool directory = false;
  std::string found;
  if (openImage()) {
    const velk::storage::Ps2Path parsed = velk::storage::parsePs2Path(name);
    if (parsed.kind != 2) return false;
    const auto key = splitDevicePath(parsed.rest);
    if (!key) return false;
    const IsoFileEntry entry = image.findFile(*key);
    if (!entry.found) return false;
    lsn = entry.lba;
    size = entry.size;
    directory = entry.isDirectory;
    const size_t slash = parsed.rest.rfind('/');
    found = nameKey(slash == std::string::npos ? parsed.rest : parsed.rest.substr(slash + 1));
  } else {
    const VolumeEntry* entry = findEntry(name);
    if (!entry) return false;
    lsn = entry->lsn;
    size = entry->size;
    directory = entry->isDirectory;
    found = nameKey(entry->identifier);
  }
  uint8_t bytes[32] = {};
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(lsn >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  // The name goes in without its version, FILE.BIN;1 as FILE.BIN, cut at 16 bytes. A shorter one
  // is followed by zeros from the array; one of 16 or more has no terminator.
  std::memcpy(bytes + 8, found.data(), std::min<size_t>(found.size(), 16));
  bytes[24] = directory ? 2 : 0;
  return services.copyIn(record, bytes, sizeof bytes);
}

// Codes 0 to 2 set the mode and -1 reports it; both hand out the low byte of the last error if
// given an address. -2 replaces the last error with a guest byte, or with 0 for a null address.
int32_t VirtualCdvd::subCommand(int32_t code, uint32_t parameter) {
  switch (code) {
    case -1:
      if (parameter) services.write32(parameter, lastErrorCode & 0xFF);
      return static_cast<int32_t>(modeValue);
    case 0:
    case 1:
    case 2:
      if (parameter) services.write32(parameter, lastErrorCode & 0xFF);
      modeValue = static_cast<uint32_t>(code);
      return code;
    case -2:
      lastErrorCode = parameter ? services.read8(parameter) : 0;
      return static_cast<int32_t>(lastErrorCode);
    case -9:
      return 550;
    case -11:
      // Created once and then reused until reset. Its initial bits are those signalCompletion
      // sets, so it starts out as completed.
      if (eventFlag == 0) eventFlag = services.createEventFlag(2, 0, 0x29);
      return eventFlag;
    case -15:
      return 15000;
    case -17:
      return 5000;
    case -23:
      return parameter ? static_cast<int32_t>(services.read32(parameter)) : 0;
    default:
      return 0;
  }
}

bool VirtualCdvd::dispatchImport(uint16_t index, IopRegisters& r) {
  const uint32_t a0 = r[kA0], a1 = r[kA1], a2 = r[kA2];
  uint32_t result;
  switch (index) {
    case 4:  // sceCdInit
      if (a0 != 5) {
        callbackFunction = callbackGp = 0;
        pendingRecord.pending = false;
      }
      lastErrorCode = 0;
      result = 1;
      break;
    case 5:
      result = 1;
      break;  // sceCdStandby
    case 6:   // sceCdRead
      // A failed read leaves no callback, event or busy time; the guest learns of it from the
      // result and the last error.
      if (!readSectors(a0, a1, a2)) {
        result = 0;
        break;
      }
      // The data are already in IOP RAM; only the sync answer is delayed. A read at cycle 10000
      // keeps sceCdSync(1) at 1 until cycle 12048.
      if (cycleCounter && !instantMode()) busyUntil = *cycleCounter + kCdBusyCycles;
      signalCompletion(1);
      result = 1;
      break;
    case 7:  // sceCdSeek
      lastErrorCode = 0;
      signalCompletion(4);
      result = 1;
      break;
    case 8:
      result = lastErrorCode;
      break;  // sceCdGetError
    case 10:
      result = searchFile(a0, a1) ? 1 : 0;
      break;  // sceCdSearchFile
    case 11:
      result = a0 == 1 && cycleCounter && *cycleCounter < busyUntil ? 1 : 0;
      break;  // sceCdSync
    case 12:
      result = 0x14;
      break;  // sceCdGetDiskType: a DVD
    case 13:
      result = 2;
      break;  // sceCdDiskReady
    case 28:
      result = 0x0A;
      break;  // sceCdStatus
    case 37:  // sceCdCallback
      result = callbackFunction;
      callbackFunction = a0;
      // gp is taken at registration, since the callback must later run with the registering
      // module's own gp, not the one current at completion.
      callbackGp = a0 ? r[kGp] : 0;
      break;
    case 50:
      result = static_cast<uint32_t>(subCommand(static_cast<int32_t>(a0), a1));
      break;
    case 75:
      result = 1;
      break;  // sceCdMmode
    default:
      return false;
  }
  r[kV0] = result;
  return true;
}

}  // namespace velk::iop
