// sceCdSearchFile: a guest path to a registered file with its LBN range.

#include "storage/cd_state.h"
#include "storage/disc_names.h"
#include "storage/storage_paths.h"

#include "core/r5900_context.h"
#include "core/runtime_log.h"
#include "stubs/ps2_stubs.h"
#include "stubs/stub_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace fs = std::filesystem;

namespace velk::storage {
namespace {

using detail::CdDriveState;

// Resolves a guest path to a size and sector range and writes them into the guest's 32-byte file
// record. sceCdSearchFile reads and logs the path, then calls cdSearchFile, which looks among the
// registered files before asking the mounted image or, without one, the host folders. A new hit is
// registered under its lowered, normalised path, so a repeated search can return the same LBNs.
// Registrations, name indexes and log counters live in the shared drive state and are used with
// the drive lock held.
std::string lower(std::string_view text) { return asciiLower(text); }

bool isRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Reported once per process: a failure of the host's folder walk is the
// player's folder, not the game's fault; the search fails and the game goes on.
void reportWalkFailure(const fs::path& root, const std::string& what) {
  // A plain flag is enough because the walk runs under the drive lock that cdSearchFile holds.
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::cerr << "[sceCdSearchFile] the disc folder " << root.string() << " could not be walked: " << what << '\n';
}

void buildLeafIndex(CdDriveState& state, const fs::path& root) {
  // The index is kept as long as the root stays the same, so a file added to the folder later is
  // not found through it.
  if (state.leafIndexBuilt && state.leafIndexRoot == root) return;
  state.leafIndex.clear();
  state.looseIndex.clear();
  state.leafIndexRoot = root;
  // Set before the walk, so a missing or unreadable folder is not walked again on each search; the
  // index then stays empty or partial.
  state.leafIndexBuilt = true;
  std::error_code error;
  if (!fs::exists(root, error) || error) return;
  const fs::path canonicalRoot = fs::weakly_canonical(root, error);
  if (error) return;
  try {
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code statusError;
      if (!it->is_regular_file(statusError) || statusError) continue;
      const fs::path& path = it->path();
      // emplace keeps the first entry: when two folders hold the same file name, the one the walk
      // meets first wins, and that order is up to the host.
      state.leafIndex.emplace(lower(path.filename().string()), path);
      const fs::path canonical = fs::weakly_canonical(path, statusError);
      if (statusError) continue;
      try {
        // The key comes from the real location relative to the real root, so a linked file is
        // keyed by its target's path; the stored value is still the path as walked.
        const std::string key = cdLoosePathKeyFromRelative(canonical.lexically_relative(canonicalRoot));
        if (!key.empty()) state.looseIndex.emplace(key, path);
      } catch (const std::exception&) {
        // A name made only of blanks and a version: no loose key.
      }
    }
    if (error) reportWalkFailure(root, error.message());
  } catch (const std::exception& failure) {
    reportWalkFailure(root, failure.what());
  }
}

// The components of a normalised path; false when one is "..".
bool safeRelative(const std::string& normalised) {
  // Whole components are compared: "MOVIES/../X" is refused, while "A..B/C" passes because its
  // dots are only part of a name.
  size_t start = 0;
  // After a trailing slash start equals the size; compare accepts that position and sees an empty
  // component.
  while (start <= normalised.size()) {
    const size_t slash = normalised.find('/', start);
    if (normalised.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0 &&
        (slash == std::string::npos ? normalised.size() - start : slash - start) == 2)
      return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

bool findIgnoringCase(const fs::path& root, const fs::path& relative, fs::path& out) {
  bool complete = false;
  const fs::path found = resolveIgnoringCase(root, relative, complete);
  // A path matched only in part, or one that ends at a folder, is no hit, and out is left
  // untouched.
  if (!complete || !isRegularFile(found)) return false;
  out = found;
  return true;
}

bool findHostFile(CdDriveState& state, const std::string& normalised, fs::path& host) {
  // An overlay entry wins over a disc folder file of the same name and returns at once, so the
  // folder check at the end concerns the other candidates only.
  if (const auto overlay = mountedModOverlay()) {
    if (const auto key = splitDevicePath(normalised)) {
      const auto found = overlay->find(*key);
      if (found != overlay->end()) {
        host = found->second.hostPath;
        return true;
      }
    }
  }
  const fs::path root = cdResolvedRoot();
  const fs::path joined = (root / normalised).lexically_normal();
  fs::path candidate;
  // The two direct lookups come first because the index may cost a walk of the whole folder.
  if (isRegularFile(joined)) {
    candidate = joined;
  } else if (!findIgnoringCase(root, fs::path(normalised), candidate)) {
    buildLeafIndex(state, root);
    const size_t slash = normalised.find_last_of('/');
    const auto leaf =
        state.leafIndex.find(lower(slash == std::string::npos ? normalised : normalised.substr(slash + 1)));
    if (leaf != state.leafIndex.end()) {
      candidate = leaf->second;
    } else {
      // If the key cannot be built it stays empty, and since the index holds no empty key the
      // lookup below then fails.
      std::string key;
      try {
        key = cdLoosePathKeyFromRelative(normalised);
      } catch (const std::exception&) {
      }
      const auto loose = state.looseIndex.find(key);
      if (loose == state.looseIndex.end()) return false;
      candidate = loose->second;
    }
  }
  if (!hostPathStaysUnder(root, candidate)) return false;  // a link that leads out of the disc folder
  host = candidate;
  return true;
}

}  // namespace

fs::path cdResolvedRoot() {
  const StoragePaths paths = storagePaths();
  if (!paths.cdRoot.empty()) return paths.cdRoot;
  if (!paths.elfFolder.empty()) return paths.elfFolder;
  std::error_code error;
  const fs::path here = fs::current_path(error);
  return error || here.empty() ? fs::path(".") : here;
}

bool cdSearchFile(const char* guestPath, CdMappedFile& out) {
  CdDriveState& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  // A null path becomes an empty one and is refused below like any other empty path.
  const std::string normalised = cdNormalizeGuestPath(guestPath ? guestPath : "");
  const std::string key = lower(normalised);
  if (key.empty() || !safeRelative(normalised)) {
    state.lastError = -1;
    return false;
  }
  const auto image = mountedIsoImage();
  detail::cdCheckSourceKey(state, image);
  // A registered file is answered without asking the host again, so its size is the one seen at
  // the first search.
  if (const auto found = state.registeredFiles.find(key); found != state.registeredFiles.end()) {
    out = found->second;
    state.lastError = 0;
    return true;
  }
  CdMappedFile file;
  if (image) {
    const auto discKey = splitDevicePath(normalised);
    const iop::IsoFileEntry entry = image->isOpen && discKey ? image->findFile(*discKey) : iop::IsoFileEntry{};
    if (!entry.found || entry.isDirectory) {
      state.lastError = -1;
      return false;
    }
    file = {{}, entry.size, entry.lba, cdSectorsForSize(entry.size)};
  } else {
    fs::path host;
    std::error_code error;
    if (!findHostFile(state, normalised, host)) {
      state.lastError = -1;
      return false;
    }
    const uintmax_t size = fs::file_size(host, error);
    if (error) {
      state.lastError = -1;
      return false;
    }
    // The size is capped at 32 bits but the sectors come from the full size: a 5 GiB file reports
    // 0xFFFFFFFF bytes and 2621440 sectors.
    file = {host, size >= 0x1'0000'0000ull ? 0xFFFF'FFFFu : static_cast<uint32_t>(size), state.nextPseudoLbn,
            cdSectorsForSize(size)};
    // Advanced only after the file took its base. A first file of 5000 bytes gets 0x100000 to
    // 0x100002, and the next one starts at 0x100004.
    state.nextPseudoLbn += file.sectors + 1;
  }
  // Spellings that normalise alike, such as "\MOVIES\A.PSS;1" and "movies/a.pss", share one entry.
  // Different paths that lead to the same host file get a range each.
  state.registeredFiles.emplace(key, file);
  out = file;
  state.lastError = 0;
  return true;
}

}  // namespace velk::storage

namespace ps2_stubs {

using namespace velk::storage;

namespace {

void traceLine(const std::string& text) {
  std::cout << text << '\n';
  appendRuntimeLog(text);
}

// The record: LBN, size, the last component of the path (version dropped, at
// most 15 bytes, zero-filled to 16), eight zero bytes of date.
bool writeFileRecord(uint8_t* rdram, uint32_t address, const std::string& normalised, const CdMappedFile& file) {
  GuestSpan record = stubGuestSpan(rdram, address, 32);
  if (!record) return false;
  const size_t slash = normalised.find_last_of('/');
  std::string name = cdStripVersionSuffix(slash == std::string::npos ? normalised : normalised.substr(slash + 1));
  // Fifteen bytes leave at least one zero in the 16-byte field, so the guest can read the name as
  // a C string.
  name.resize(std::min<size_t>(name.size(), 15));
  uint8_t bytes[32] = {};
  // Written byte by byte in little-endian order whatever the host uses: LBN 0x100004 becomes 04 00
  // 10 00.
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(file.baseLbn >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(file.size >> (8 * i));
  }
  std::memcpy(bytes + 8, name.data(), name.size());
  std::memcpy(record.data, bytes, sizeof bytes);
  return true;
}

}  // namespace

void sceCdSearchFile(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t recordAddress = argWord(ctx, 0);
  const uint32_t pathAddress = argWord(ctx, 1);
  const std::string path = readGuestCString(rdram, nullptr, pathAddress, 260);
  const std::string shown = sanitizeForLog(path);
  auto& state = detail::cdDriveState();
  detail::CdLock lock = detail::lockCdDrive();
  // Logs the first 128 calls and then one in 512. The same flag decides on the success line, so a
  // traced call that succeeds shows both.
  const bool traced = state.searchCalls < 128 || state.searchCalls % 512 == 0;
  ++state.searchCalls;
  const std::string where = "pc=0x" + hexText(ctx->pc) + " ra=0x" + hexText(ctx->gpr[kRegRa].u32[0]);
  if (traced)
    traceLine("[sceCdSearchFile] " + where + " file=0x" + hexText(recordAddress) + " pathAddr=0x" +
              hexText(pathAddress) + " path=\"" + shown + "\"");
  if (path.empty()) {
    if (state.emptyPathLines < 64 || state.emptyPathLines % 512 == 0) {
      std::string preview;
      for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t* byte = stubGuestPointer(rdram, pathAddress + i);
        preview += (i ? " " : "") + (byte ? hexText(*byte) : std::string("??"));
      }
      std::cerr << "[sceCdSearchFile] empty path at 0x" << hexText(pathAddress) << " preview=" << preview << " ra=0x"
                << hexText(ctx->gpr[kRegRa].u32[0]) << '\n';
    }
    ++state.emptyPathLines;
    state.lastError = -1;
    return setReturn(ctx, 0);
  }
  // Normalised here as well as in cdSearchFile, to report an empty result separately and to supply
  // the name for the record.
  const std::string normalised = cdNormalizeGuestPath(path);
  if (normalised.empty()) {
    if (state.emptyNormalisedLines < 64 || state.emptyNormalisedLines % 512 == 0)
      std::cerr << "sceCdSearchFile failed: " << shown << " (normalized path is empty, "
                << sanitizeForLog(detail::cdSourceDescription(state)) << ")\n";
    ++state.emptyNormalisedLines;
    state.lastError = -1;
    return setReturn(ctx, 0);
  }
  CdMappedFile file;
  if (!cdSearchFile(path.c_str(), file)) {
    // Counts repeats of the same path in a row; another path starts again at 1. The first 16 are
    // printed, then one in 512.
    state.failedSearchRepeats = path == state.lastFailedSearch ? state.failedSearchRepeats + 1 : 1;
    state.lastFailedSearch = path;
    const uint32_t n = state.failedSearchRepeats;
    if (n <= 16 || n % 512 == 0)
      std::cerr << "sceCdSearchFile failed: " << shown << " (" << sanitizeForLog(detail::cdSourceDescription(state))
                << ", repeat=" << n << ")\n";
    // cdSearchFile has already set lastError on each of its failing paths.
    return setReturn(ctx, 0);
  }
  // The file stays registered when the record address is bad; only this call fails, and the stream
  // range below keeps its old values.
  if (!writeFileRecord(rdram, recordAddress, normalised, file)) {
    state.lastError = -1;
    return setReturn(ctx, 0);
  }
  state.streamingLbn = file.baseLbn;
  // The end is exclusive: base 0x100000 with 3 sectors gives 0x100003.
  state.endLbn = file.baseLbn + file.sectors;
  if (traced)
    traceLine("[sceCdSearchFile:ok] path=\"" + shown + "\" lsn=0x" + hexText(file.baseLbn) + " size=0x" +
              hexText(file.size) + " sectors=0x" + hexText(file.sectors));
  setReturn(ctx, 1);
}

}  // namespace ps2_stubs
