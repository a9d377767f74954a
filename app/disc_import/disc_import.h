#pragma once
// velk::disc: the import of the player's game disc.
//
// The program runs one release of the game (release_identity.h). Before it
// can boot, the player's disc (an ISO 9660 image, or a folder holding the
// disc's files) is inspected, judged against that release, and copied into
// the data folder "datos" through the staging folder "datos.extrayendo".
// Every "datos" the copy puts in place carries the manifest
// "Vexra-disco.txt", which lists the copied files and the disc's
// fingerprint, so that a later start can tell a complete copy from a broken
// one and a disc offered again from a new one.
//
// Outcomes are small integer codes in plain records, never exceptions; the
// player's sentences exist in Spanish and English, the console lines
// ("[disco] ...") are Spanish only.
//
// Contents, by implementing file:
//   disc_text.cpp        equalsNoCase, endsWithNoCase, systemCnfValue, orDash, discSummary (trimWhitespace is
//                        data_manifest.h's)
//   disc_validation.cpp  inspectDisc, inspectDiscFolder, parseSystemCnf, finalizeDiscInfo
//   disc_image_walk.cpp  inspectDiscImage (the bounded walk of an image's directories)
//   disc_messages.cpp    discCheckMessage, reportCopyError, formatGigabytes, systemErrorText
//   disc_manifest.cpp    computeDiscFingerprint, writeDiscManifest (the reader and the
//                        data folder's completeness test are the boot's: data_manifest.h)
//   disc_copy.cpp        testDataWritable, removeStaleStaging, isInsideFolder, copyDiscToData,
//                        freeSpaceOf, exchangeFolders, createDestinationFile
//   disc_move.cpp        moveFolder (rename, or copy then remove across file systems)
//   disc_commands.cpp    runDiscCommand, DiscCommandUi, windowsDiscCommandUi
//   first_run.cpp        runFirstRunSetup, findDiscNearProgram, SetupOutcome, copyBehindProgress
// The dialogs of the import are in import_dialogs.h; a disc dropped onto the
// running game is disc_switch.h's.

#include "boot_target.h"
#include "data_manifest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velk::disc {

class ImportDialogs;

// ---------------------------------------------------------------------------
// Disc identity and inspection
// ---------------------------------------------------------------------------

struct DiscCheckStatus {
  enum : int {
    ok = 0,
    cannotOpen = 1,  // the source cannot be opened or listed
    notIso = 2,      // no ISO 9660 primary volume descriptor at sector 16
    notPs2Disc = 3,  // no SYSTEM.CNF, or no BOOT2 line in it
    otherGame = 4,   // BOOT2 is not the release's boot file
    notPal = 5,      // VMODE present and not "PAL"
    incomplete = 6,  // damaged or truncated, or the boot file is missing
  };
};

struct DiscSourceKind {
  enum : int { image = 0, folder = 1 };
};

struct DiscInfo {
  int status = DiscCheckStatus::cannotOpen;  // DiscCheckStatus
  int kind = DiscSourceKind::image;        // DiscSourceKind
  std::filesystem::path source;
  std::string volume;     // trimmed volume identifier; empty for a folder
  std::string bootFile;   // bare BOOT2 name ("SLES_913.57"); empty without BOOT2
  std::string videoMode;  // VMODE value; empty when absent
  std::vector<DiscFile> files;  // sorted by name once the walk completed
  uint64_t totalBytes = 0;
  std::string fingerprint;  // 16 lower-case hex digits; empty until computed
};

// Bound of the image walk against crafted images: one directory extent holds
// at most this many sectors (a SYSTEM.CNF at most kMaxSystemCnfBytes).
inline constexpr uint32_t kMaxDirectorySectors = 4096;

// --- disc_text.cpp -------------------------------------------------------------
bool equalsNoCase(std::string_view a, std::string_view b);
bool endsWithNoCase(std::string_view text, std::string_view suffix);
// The trimmed value of the first line whose trimmed key matches (ignoring
// case), even when empty; "" without such a line. Lines end at CR or LF.
std::string systemCnfValue(std::string_view text, std::string_view key);

// The text, or "-" when it is empty (the console lines' missing values).
const std::string& orDash(const std::string& text);
// "<n> archivos, BOOT2 <boot file>, huella <fingerprint>" of a checked disc.
std::string discSummary(const DiscInfo& info);

// --- disc_validation.cpp -------------------------------------------------------
// A directory, the SYSTEM.CNF inside one (any case), or an image file.
DiscInfo inspectDisc(const std::filesystem::path& path);
DiscInfo inspectDiscFolder(const std::filesystem::path& folder);
// Sets bootFile, videoMode and status (0, 3, 4 or 5).
void parseSystemCnf(DiscInfo& info, const std::optional<std::string>& text);
// Sorts the files by name (byte-wise), sums them and sets the fingerprint.
void finalizeDiscInfo(DiscInfo& info);

// --- disc_image_walk.cpp -------------------------------------------------------
DiscInfo inspectDiscImage(const std::filesystem::path& file);

// ---------------------------------------------------------------------------
// Manifest and fingerprint
// ---------------------------------------------------------------------------

// --- disc_manifest.cpp ---------------------------------------------------------
// FNV-1a 64 over "Vexra-disco\n", the volume and a line per file
// (name TAB size TAB sector LF), as "%016llx".
std::string computeDiscFingerprint(const std::string& volume, const std::vector<DiscFile>& files);
// Writes folder/"Vexra-disco.txt" (CR LF lines, names encoded with
// encodeManifestName) and syncs it to the disk; true when every write, the
// sync and the close succeeded, else false with the system's error.
bool writeDiscManifest(const std::filesystem::path& folder, const DiscInfo& info, std::error_code* error = nullptr);
// The manifest's bytes, as writeDiscManifest writes them.
std::string discManifestText(const DiscInfo& info);

// ---------------------------------------------------------------------------
// Copy into the data folder
// ---------------------------------------------------------------------------

struct DiscCopyCode {
  enum : int {
    copied = 0,
    alreadyPresent = 1,
    cancelled = 2,
    refused = 3,
    noSpace = 4,
    readFailed = 5,
    writeFailed = 6,
  };
};

struct DiscCopyResult {
  int code = DiscCopyCode::refused;  // DiscCopyCode
  std::string message;  // Spanish detail of a refusal or failure
  std::filesystem::path dataFolder;      // base/"datos"
  std::filesystem::path previousFolder;  // where the replaced "datos" lies now, or empty
  // DataFolderState of the replaced "datos" before the copy: says whether the
  // copy set aside was complete (another disc) or a broken one.
  int previousState = DataFolderState::noFolder;
};

// Bytes copied so far, total bytes, the file being copied; false cancels.
using CopyProgress = std::function<bool(uint64_t done, uint64_t total, const std::string& text)>;
// Free bytes for an unprivileged writer in the folder's file system; nothing
// when the query fails (the space test is then skipped).
using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::filesystem::path& folder)>;
using FolderMove = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to,
                                      std::error_code& error)>;
using FolderExchange = std::function<bool(const std::filesystem::path& a, const std::filesystem::path& b,
                                          std::error_code& error)>;
// Opens a destination file for writing: a file descriptor, or -1 with errno.
using DestinationFileOpen = std::function<int(const std::filesystem::path& path)>;

inline constexpr size_t kCopyBufferBytes = 4u << 20;
inline constexpr uint64_t kFreeSpaceMargin = 64ull << 20;

// --- disc_copy.cpp -------------------------------------------------------------
// (dataFolderCandidates is the boot search's, boot_target.h.)
std::filesystem::path testDataWritable(const std::vector<std::filesystem::path>& candidates);
// Removes the staging folder an earlier copy left in each base (killed, or
// ended before its own clean-up), unless it holds `source`; returns the
// folders removed.
std::vector<std::filesystem::path> removeStaleStaging(const std::vector<std::filesystem::path>& bases,
                                                      const std::filesystem::path& source = {});
bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);
std::optional<uint64_t> freeSpaceOf(const std::filesystem::path& folder);  // statvfs
// renameat2 RENAME_EXCHANGE: the two folders swap names in one step.
bool exchangeFolders(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error);
int createDestinationFile(const std::filesystem::path& path);  // open(2), 0644, truncating
// --- disc_move.cpp -------------------------------------------------------------
// rename(2); across file systems a recursive copy, then the source removed.
bool moveFolder(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);

// What the copy asks of the system; tests stand in for parts of it.
struct CopySystem {
  FreeSpaceQuery freeSpace = freeSpaceOf;
  FolderMove move = moveFolder;
  FolderExchange exchange = exchangeFolders;
  DestinationFileOpen createFile = createDestinationFile;
};

// --- disc_copy.cpp (continued) ---------------------------------------------------
DiscCopyResult copyDiscToData(const DiscInfo& disc, const std::filesystem::path& base,
                              const CopyProgress& progress, const CopySystem& system = {});

// --- disc_messages.cpp ---------------------------------------------------------
std::string discCheckMessage(const DiscInfo& info, bool spanish);
std::string reportCopyError(const DiscCopyResult& result, bool spanish);
// The system's reason for a failed file operation, in Spanish (the detail
// messages of the copy are Spanish whatever the player's language).
std::string systemErrorText(const std::error_code& error);
std::string formatGigabytes(uint64_t bytes);

// ---------------------------------------------------------------------------
// Disc commands: --comprobar-iso and --extraer-iso
// ---------------------------------------------------------------------------

struct DiscCommandUi {
  CopyProgress progress;                             // may be empty
  std::function<void(const std::string&)> message;  // one problem text; may be empty
};

// The state of the copy's console progress in one --extraer-iso run.
struct DiscProgressState {
  std::ostream* out = nullptr;
  const DiscCommandUi* ui = nullptr;  // the active UI; null without --ventana
  int32_t lastTenth = -1;             // the last tenth printed
};

// --- disc_commands.cpp ---------------------------------------------------------
// One console line per new tenth ("[disco] 40 % (12 de 30 MB) name"); the
// UI's progress sees every call and decides the answer.
bool discProgressStep(DiscProgressState& state, uint64_t done, uint64_t total, const std::string& text);
// -1 when the arguments hold no disc command; otherwise the exit code:
// 0 done, 1 usage, 2 not a usable disc, 3 no writing/reading/space, 4 cancelled.
int runDiscCommand(const std::vector<std::string>& args, const std::filesystem::path& programFolder,
                   const std::filesystem::path& localAppData, std::ostream& out, const DiscCommandUi* ui,
                   bool spanish);
// The process-wide window variant: progress and problems through the dialogs
// of import_dialogs.h (defaultImportDialogs).
const DiscCommandUi* windowsDiscCommandUi();
// The same built over given dialogs (tests).
DiscCommandUi dialogDiscCommandUi(ImportDialogs& dialogs, bool spanish);

// ---------------------------------------------------------------------------
// First-run set-up
// ---------------------------------------------------------------------------

enum class SetupOutcome : int { Ready = 0, Declined = 1, Failed = 2 };

// Where a run looks and how it talks; the plain overload fills it from the
// process (isSpanishUi, defaultImportDialogs, the Downloads and Desktop folders).
struct FirstRunEnvironment {
  bool spanish = false;
  ImportDialogs* dialogs = nullptr;
  std::filesystem::path downloads;
  std::filesystem::path desktop;
};

inline constexpr int kSearchListings = 400;
inline constexpr size_t kSearchCandidates = 24;

// --- first_run.cpp -------------------------------------------------------------
SetupOutcome runFirstRunSetup(const std::filesystem::path& programFolder, const std::filesystem::path& localAppData,
                              std::ostream& out);
SetupOutcome runFirstRunSetup(const std::filesystem::path& programFolder, const std::filesystem::path& localAppData,
                              std::ostream& out, const FirstRunEnvironment& environment);
// The first usable image under the roots or their direct subfolders; at most
// 400 listings in all and 24 inspected candidates.
std::optional<DiscInfo> findDiscNearProgram(const std::vector<std::filesystem::path>& roots, std::ostream& out);
// The copy of a checked disc into `target`/"datos" behind the progress
// window, with its "[disco] copia en" line (and the one of a replaced copy);
// the first run and the disc switch share it.
DiscCopyResult copyBehindProgress(const DiscInfo& disc, const std::filesystem::path& target, ImportDialogs& dialogs,
                                  bool spanish, std::ostream& out);
// The player's text when no folder for "datos" can be written.
std::string notWritableText(const std::filesystem::path& programFolder, bool spanish);
const char* retryQuestion(bool spanish);  // "\n\n¿Probar otra vez?"

}  // namespace velk::disc
