// sceMcGetDir: a card folder listed into the guest's table of 64-byte
// entries, filtered by a name or wildcard pattern, in case-folded name order,
// one slice per call.

#include "storage/memory_card_state.h"
#include "storage/disc_names.h"
#include "storage/storage_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace fs = std::filesystem;

namespace velk::storage {
namespace {

// One row of the guest table. makeEntry fills exactly this many bytes, and mcGetDirCommand uses
// the same number to size the guest span and step through it.
constexpr uint32_t kDirEntryBytes = 64;
constexpr uint16_t kAttributeFile = 0x8093;
constexpr uint16_t kAttributeFolder = 0x80A3;

using DirEntry = std::array<uint8_t, kDirEntryBytes>;

// Both put helpers store the low byte first whatever the host's byte order: put16 of 2024 (0x07E8)
// writes 0xE8, then 0x07.
void put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The row starts zeroed, so whatever is not written below reads as 0 in the guest. The one host
// time serves for both 8-byte date fields, and a folder reports size 0 whatever the caller passes.
DirEntry makeEntry(std::string_view name, bool folder, uint32_t size, int64_t seconds) {
  DirEntry entry{};
  const std::array<uint8_t, 8> date = mcFillDateTime(seconds);
  std::memcpy(entry.data(), date.data(), 8);
  std::memcpy(entry.data() + 8, date.data(), 8);
  put32(entry.data() + 16, folder ? 0 : size);
  put16(entry.data() + 20, folder ? kAttributeFolder : kAttributeFile);
  // Cut at 31 bytes so that the last byte of the row stays 0 and ends the string.
  std::memcpy(entry.data() + 32, name.data(), std::min<size_t>(name.size(), 31));
  return entry;
}

// A host name with its case-folded copy, folded once here instead of at every comparison of the
// sort.
struct HostEntry {
  std::string name;
  std::string folded;
  fs::path path;
};

}  // namespace

// Compares case-sensitively and backtracks only to the latest '*', so no recursion is needed.
// "*AB" against "AAB": the star first takes nothing, 'A' fits and 'B' fails on the second 'A'; the
// star then takes one character and "AB" fits the rest.
bool mcMatchWildcard(std::string_view pattern, std::string_view name) {
  size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
  while (i < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[i])) {
      ++p;
      ++i;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = i;
    } else if (star != std::string_view::npos) {
      // The star takes one more character and matching resumes just behind it. `mark` only grows,
      // so the loop ends.
      i = ++mark;
      p = star + 1;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up; stars left over match nothing, but any other pattern character left over
  // is a mismatch.
  return p == pattern.size();
}

// Broken down in the host's local time zone. Byte 0 stays 0, and a time the host cannot convert
// gives eight zero bytes. tm counts months from 0 and years from 1900, so June 2024 arrives as 5
// and 124 and is stored as 6 and 2024.
std::array<uint8_t, 8> mcFillDateTime(int64_t seconds) {
  std::array<uint8_t, 8> date{};
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!::localtime_r(&time, &local)) return date;
  date[1] = static_cast<uint8_t>(local.tm_sec);
  date[2] = static_cast<uint8_t>(local.tm_min);
  date[3] = static_cast<uint8_t>(local.tm_hour);
  date[4] = static_cast<uint8_t>(local.tm_mday);
  date[5] = static_cast<uint8_t>(local.tm_mon + 1);
  put16(date.data() + 6, static_cast<uint16_t>(local.tm_year + 1900));
  return date;
}

namespace detail {

// Words 0 to 5 are port, slot, name address, mode, maximum and table address. The folder is read
// afresh at every call; what carries over to the next one is the port's last query and a cursor
// into the sorted rows.
int32_t mcGetDirCommand(const McCall& call) {
  const std::string name = mcReadGuestString(call, call.word[2]);
  const uint32_t mode = call.word[3];
  const int32_t maximum = call.signedWord(4);
  const uint32_t table = call.word[5];
  int32_t result = kMcNoEntry;
  {
    MemoryCardState& state = memoryCardState();
    // The Locked path parser and the listing cursor both rely on this lock. The block closes
    // before the log line, so no console output happens under the mutex.
    std::lock_guard lock(state.mutex);
    // Has to come before ports[] is indexed, which has two elements only.
    if (!mcPortValid(call.word[0], call.word[1])) {
      result = kMcNoEntry;
    } else if (!state.ports[call.word[0]].formatted) {
      result = kMcNotFormatted;
    } else {
      const auto port = static_cast<int32_t>(call.word[0]);
      mcEnsureSlotFolder(port);
      // A null or empty name lists the current directory: "." adds no segment of its own.
      const std::string query = mcParseDevicePathLocked(state, port, name.empty() ? "." : name);
      const bool wildcard = query.find_first_of("*?") != std::string::npos;
      // The leading '/' must go, because joining an absolute path onto the slot root would replace
      // the root.
      const fs::path relative = query.size() > 1 ? fs::path(query.substr(1)) : fs::path();
      fs::path folder;
      std::string pattern;
      std::error_code error;
      // "/SAVE" as an existing folder lists its contents; "/SAVE/A*" lists the rows of SAVE
      // matching "A*"; "/SAVE/icon.sys" lists that one name. A wildcard counts only in the last
      // component, since the parent is looked up literally.
      if (!wildcard && fs::is_directory(mcResolvePath(port, query), error)) {
        folder = relative;
        pattern = "*";
      } else {
        folder = relative.parent_path();
        pattern = relative.filename().string();
      }
      if (pattern.empty()) pattern = "*";
      const fs::path listed = (folder.empty() ? mcSlotRoot(port) : mcSlotRoot(port) / folder).lexically_normal();
      if (!fs::is_directory(listed, error)) {
        result = kMcNoEntry;
      } else {
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        std::vector<DirEntry> entries;
        // The directory iterator skips these two, so they are made here, ahead of the sorted names
        // and subject to the pattern: "A*" yields neither.
        if (mcMatchWildcard(pattern, ".")) entries.push_back(makeEntry(".", true, 0, now));
        if (mcMatchWildcard(pattern, "..")) entries.push_back(makeEntry("..", true, 0, now));
        std::vector<HostEntry> host;
        bool walkFailed = false;
        fs::directory_iterator it(listed, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error)) {
          std::string entryName = it->path().filename().string();
          host.push_back({entryName, asciiLower(entryName), it->path()});
        }
        if (error) walkFailed = true;
        // The cursor is an index into this order, and the host promises no order of its own. Names
        // that differ only in case fall back to the bytewise order, so the result is repeatable.
        std::sort(host.begin(), host.end(), [](const HostEntry& a, const HostEntry& b) {
          return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
        });
        for (const HostEntry& entry : host) {
          if (!mcMatchWildcard(pattern, entry.name)) continue;
          struct ::stat info {};
          // An entry that cannot be examined is still listed, as a file of size 0xFFFFFFFF with
          // the current time.
          const bool statted = ::stat(entry.path.c_str(), &info) == 0;
          const bool isFolder = statted && S_ISDIR(info.st_mode);
          const uint32_t size = !statted ? 0xFFFF'FFFFu : static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
          entries.push_back(makeEntry(entry.name, isFolder, size, statted ? info.st_mtime : now));
        }
        McPortState& portState = state.ports[port];
        uint64_t start = 0;
        // Only a nonzero mode with the same card path continues; anything else starts at the first
        // row. With 25 rows and a maximum of 10, successive calls answer 10, 10, 5 and 0. The
        // clamp keeps the subtraction below from wrapping if the folder has shrunk.
        if (mode != 0 && query == portState.lastListingPath)
          start = std::min<uint64_t>(portState.listingCursor, entries.size());
        const uint64_t count =
            std::min<uint64_t>(maximum < 0 ? 0 : static_cast<uint64_t>(maximum), entries.size() - start);
        portState.lastListingPath = query;
        portState.listingCursor = start + count;
        result = static_cast<int32_t>(count);
        if (walkFailed) {
          result = kMcRefused;  // the host folder could not be read to its end
        } else if (count > 0 && table != 0) {
          // Asked for as one span, so either the whole slice is written or none of it. With a zero
          // table address the count is answered and nothing is written.
          uint8_t* out = mcGuestSpan(call, table, static_cast<uint32_t>(count * kDirEntryBytes));
          if (!out) {
            result = kMcRefused;
          } else {
            for (uint64_t k = 0; k < count; ++k)
              std::memcpy(out + k * kDirEntryBytes, entries[start + k].data(), kDirEntryBytes);
          }
        }
      }
    }
  }
  mcLog("[MC] GetDir port=" + std::to_string(call.signedWord(0)) + " '" + sanitizeForLog(name) +
        "' mode=" + std::to_string(static_cast<int32_t>(mode)) + " maxent=" + std::to_string(maximum) +
        " -> result=" + std::to_string(result));
  return result;
}

}  // namespace detail
}  // namespace velk::storage

namespace ps2_stubs {

// The row count does not come back from this call: it goes into the completion record, and the
// guest's return value is 0.
void sceMcGetDir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  velk::storage::detail::runEeMcCommand(velk::storage::kMcCmdGetDir, velk::storage::detail::mcGetDirCommand, rdram, ctx,
                                        runtime);
}

}  // namespace ps2_stubs
