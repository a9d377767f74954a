#pragma once
// The EE's CD/DVD library, answered on the host: file search, sector reads,
// streaming, and the small status calls. No drive is emulated: every read
// completes inside the call. Sectors (2048 bytes) come from exactly one of
// three sources, tried in this order:
//   1. the mounted disc image: LBNs are the image's own sector numbers;
//   2. loose files of an extracted disc folder: each file gets a range of
//      synthetic LBNs from 0x100000 upwards the first time it is searched for
//      (one unused LBN between neighbours), and reads in that range go to it;
//   3. a raw image file named in the storage paths, read at LBN x 2048 plus
//      its offset.
// A loose file is found by its path as given, then without regard to letter
// case, then by its file name alone, then by its "loose key" (lower case,
// version and leading zeros of digit runs dropped), so Movies/Intro001.PSS
// finds MOVIES/intro1.pss;1. A path with ".." is refused, and a file whose
// real location lies outside the disc folder is never used.
//
// A read answers as the game asked: a failed read zero-fills the
// destination, answers 0 and leaves -1 for sceCdGetError.
//
// Streaming paces a counter of produced sectors by the guest's vblank count
// at the drive's rate (2700 sectors/s: 45.045 per vblank), bounded by the
// buffer the game configured; a read takes only what was produced, and a
// blocking read that finds too little parks the calling guest thread until
// enough is there.
//
// Concurrency: the drive state is process-wide under one mutex, taken by the
// handlers (game thread) and by cdStatusSnapshot (the debugger). A blocked
// stream read holds no lock while it waits.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class PS2Runtime;
struct R5900Context;

namespace velk::storage {

inline constexpr uint32_t kCdSectorBytes = 2048;
inline constexpr uint32_t kCdFirstPseudoLbn = 0x10'0000;
inline constexpr uint32_t kCdNoEnd = 0xFFFF'FFFF;

// One file found by a search.
struct CdMappedFile {
  std::filesystem::path hostPath;  // empty for a file of the mounted image
  uint32_t size = 0;               // bytes; 0xFFFFFFFF for 4 GiB and more
  uint32_t baseLbn = 0;
  uint32_t sectors = 0;  // ceil(size / 2048) of the full size, 1 for an empty file
};

struct CdStatusRow {
  std::string key;
  std::filesystem::path hostPath;
  uint32_t size = 0;
  uint32_t baseLbn = 0;
  uint32_t sectors = 0;
};

// The debugger's view of the drive.
struct CdStatus {
  bool initialized = false;
  int32_t lastError = 0;
  uint32_t mode = 0;
  uint32_t streamingLbn = 0;
  uint32_t endLbn = kCdNoEnd;
  uint32_t nextPseudoLbn = kCdFirstPseudoLbn;
  uint64_t imageSize = 0;
  bool imageValid = false;
  std::filesystem::path resolvedRoot, imagePath, imageSizePath, leafIndexRoot;
  bool leafIndexBuilt = false;
  size_t leafIndexEntries = 0;
  size_t looseIndexEntries = 0;
  std::vector<CdStatusRow> registeredFiles;  // by base LBN
  // The stream.
  bool streamActive = false;
  bool streamPaused = false;
  uint32_t streamRate = 0;
  uint64_t producedSectors = 0;
  uint64_t consumedSectors = 0;
};

// --- cd_paths.cpp: names and keys -----------------------------------------------------
// '\' to '/', a "cdrom0:"/"cdrom:" prefix dropped (any case), leading '/'
// then leading blanks dropped, trailing blanks dropped, a version suffix
// (';' and digits only) dropped; the case is kept.
std::string cdNormalizeGuestPath(std::string_view path);
std::string cdStripVersionSuffix(std::string_view path);
// The loose key of a path relative to the disc folder; throws
// std::runtime_error when the path normalises to nothing.
std::string cdLoosePathKeyFromRelative(const std::filesystem::path& relative);
std::string cdLeafKey(std::string_view name);
uint32_t cdSectorsForSize(uint64_t size);
uint8_t cdBcdEncode(uint32_t value);
uint32_t cdBcdDecode(uint8_t bcd);

// --- cd_search.cpp ----------------------------------------------------------------------
// The disc folder: the CD root, else the ELF's folder, else the working folder.
std::filesystem::path cdResolvedRoot();
bool cdSearchFile(const char* guestPath, CdMappedFile& out);

// --- cd_read.cpp ------------------------------------------------------------------------
bool cdReadSectors(uint32_t lbn, uint32_t count, uint8_t* destination, uint64_t byteCount);
bool cdReadHostFile(const std::filesystem::path& path, uint64_t offset, uint8_t* destination, uint64_t byteCount);
bool cdLbnIsKnown(uint32_t lbn);

// --- cd_state.cpp -------------------------------------------------------------------------
CdStatus cdStatusSnapshot();

// --- cd_stream.cpp --------------------------------------------------------------------------
uint32_t cdRateForSpindle(uint8_t speedCode);  // 2: 675, 3: 1350, 11: 1080, else 2700 sectors/s
// The buffered and the readable (whole banks, or all up to the end) counts.
uint32_t cdStreamBuffered(PS2Runtime* runtime);
uint32_t cdStreamReadable(PS2Runtime* runtime);

}  // namespace velk::storage

namespace ps2_stubs {

// --- cd_search.cpp -------------------------------------------------------------------------
void sceCdSearchFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- cd_read.cpp ----------------------------------------------------------------------------
void sceCdRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdReadChain(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- cd_calls.cpp: positions, clock and the small calls --------------------------------------
void sceCdIntToPos(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdPosToInt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdReadClock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdApplyNCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdBreak(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdDelayThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdDiskReady(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdGetDiskType(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdGetError(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdGetReadPos(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdGetToc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdInitEeCB(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdMmode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdNcmdDiskReady(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdPause(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStandby(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStream(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdSyncS(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdTrayReq(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// --- cd_stream.cpp ----------------------------------------------------------------------------
void sceCdStInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStStat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStPause(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStResume(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStSeekF(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceCdStStop(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
