#pragma once
// The drive state shared by the files of the EE CD library (internal to
// velkRuntime/storage).

#include "storage/cd_library.h"

#include "storage/iso_image.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace velk::storage::detail {

// The stream's settings and counters; start values after program start and
// after sceCdInit.
struct CdStreamState {
  bool configured = false;
  bool active = false;
  bool paused = false;
  uint32_t bufferSectors = 64;
  uint32_t bankCount = 4;
  uint32_t sectorsPerBank = 16;
  uint32_t rate = 2700;          // sectors per second
  uint64_t producedSectors = 0;  // since the last seek
  uint64_t consumedSectors = 0;
  uint64_t rateCredit = 0;  // remainder, in 1/60000 sector
  uint64_t lastVblank = 0;  // production is computed up to this vblank
};

// The one drive of the process. `mutex` guards every member; it is recursive
// because the handlers call each other's pieces (a search moves the stream,
// a stream read reads sectors).
struct CdDriveState {
  std::recursive_mutex mutex;
  bool initialized = false;
  int32_t lastError = 0;
  uint32_t mode = 0;
  uint32_t streamingLbn = 0;
  uint32_t endLbn = kCdNoEnd;
  uint32_t nextPseudoLbn = kCdFirstPseudoLbn;
  std::string sourceKey;
  std::unordered_map<std::string, CdMappedFile> registeredFiles;
  bool leafIndexBuilt = false;
  std::filesystem::path leafIndexRoot;
  std::unordered_map<std::string, std::filesystem::path> leafIndex;
  std::unordered_map<std::string, std::filesystem::path> looseIndex;
  bool imageValid = false;
  uint64_t imageSize = 0;
  std::filesystem::path imageSizePath;
  CdStreamState stream;
  // Log counters.
  uint32_t unresolvedReadLines = 0;
  uint32_t searchCalls = 0;
  uint32_t emptyPathLines = 0;
  uint32_t emptyNormalisedLines = 0;
  uint32_t streamReadLines = 0;
  std::string lastFailedSearch;
  uint32_t failedSearchRepeats = 0;
};
CdDriveState& cdDriveState();
using CdLock = std::unique_lock<std::recursive_mutex>;
inline CdLock lockCdDrive() { return CdLock(cdDriveState().mutex); }

// When the mounted image (or, without one, the data folder) or the mods
// folder changed since the last check, the registrations and the synthetic
// numbering start again.
void cdCheckSourceKey(CdDriveState& state, const std::shared_ptr<iop::IsoImage>& image);
// The registered file whose LBN range holds the LBN, or null.
const CdMappedFile* cdFindMappedFile(const CdDriveState& state, uint32_t lbn);
// base + sectors of that file, or kCdNoEnd.
uint32_t cdMappedFileEnd(const CdDriveState& state, uint32_t lbn);
// The stream seek (also sceCdSeek's): the position, the end from the
// registered files, an empty buffer.
void cdStreamSeek(CdDriveState& state, uint32_t lbn, PS2Runtime* runtime);
void cdStreamResetToStart(CdDriveState& state);
std::string cdSourceDescription(CdDriveState& state);

}  // namespace velk::storage::detail
