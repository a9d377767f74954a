// The fio library's directory listings over host directories.

#include "storage/open_file_table.h"

#include <algorithm>

namespace fs = std::filesystem;

// Takes a snapshot: the names and their status are read once, before the lock, so slow host access
// holds up no other user of the table. Entries whose status cannot be read are left out; a failed
// walk opens nothing.
int32_t OpenFileTable::openDirectory(std::string_view guestPath, const FileRoots& roots) {
  fs::path host;
  if (!translatePath(guestPath, roots, host)) return -1;
  std::error_code error;
  if (!fs::is_directory(host, error)) return -1;
  Directory listing;
  for (fs::directory_iterator it(host, error), end; !error && it != end; it.increment(error)) {
    DirectoryEntry entry;
    entry.name = it->path().filename().string();
    if (velk::storage::statHostPath(it->path(), entry.stat)) listing.entries.push_back(std::move(entry));
  }
  if (error) return -1;
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  std::lock_guard lock(mutex);
  // Keeps the increment below from overflowing. Descriptors start at 3 at the lowest.
  if (nextDescriptor == INT32_MAX) return -1;
  const int32_t descriptor = std::max(nextDescriptor, 3);
  nextDescriptor = descriptor + 1;
  directories.emplace(descriptor, std::move(listing));
  return descriptor;
}

// Answers 1 with an entry, 0 at the end, and again at each later call, and -1 for an unknown
// descriptor.
int32_t OpenFileTable::readDirectory(int32_t descriptor, DirectoryEntry& entry) {
  std::lock_guard lock(mutex);
  auto found = directories.find(descriptor);
  if (found == directories.end()) return -1;
  if (found->second.next >= found->second.entries.size()) return 0;
  entry = found->second.entries[found->second.next++];
  return 1;
}

// Drops the snapshot; closing the same descriptor twice answers -1 the second time.
int32_t OpenFileTable::closeDirectory(int32_t descriptor) {
  std::lock_guard lock(mutex);
  return directories.erase(descriptor) ? 0 : -1;
}
