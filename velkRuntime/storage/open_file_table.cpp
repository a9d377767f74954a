// The open files: host streams, ROM files in memory and files of the disc
// image, and the descriptor table over them.

#include "storage/open_file_table.h"
#include "storage/disc_names.h"
#include "storage/storage_paths.h"

#include "core/neighbour_services.h"

#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

namespace fs = std::filesystem;

namespace velk::storage {
namespace {

// Opens guest paths from three sources behind one interface and keeps the results in a table keyed
// by descriptor. An open picks the source by the path's kind, builds the matching file object and
// hands it to insert, which takes the mutex and assigns the number. Later reads, writes and seeks
// look the number up and forward to the object, which holds its own position. Image and memory
// files share one bounded seek and refuse writes, while host files leave position and limits to
// the C stream. Erasing an entry destroys its object, and that closes a host stream.
class HostOpenFile final : public IPS2OpenFile {
 public:
  explicit HostOpenFile(std::FILE* stream) : stream(stream) {}
  ~HostOpenFile() override {
    if (stream) std::fclose(stream);
  }
  int64_t read(void* buffer, uint64_t length) override {
    if (!stream || (!buffer && length)) return -1;
    if (length == 0) return 0;
    const size_t done = std::fread(buffer, 1, length, stream);
    return finish(done, length);
  }
  int64_t write(const void* data, uint64_t length) override {
    if (!stream || (!data && length)) return -1;
    // A zero length returns before the stream is touched, so a null pointer is accepted with it.
    if (length == 0) return 0;
    const size_t done = std::fwrite(data, 1, length, stream);
    // Flushed at once: another reader of the host file (a tool, the player)
    // sees what the guest wrote while the guest keeps the file open.
    std::fflush(stream);
    return finish(done, length);
  }
  int64_t seek(int64_t offset, int32_t whence) override {
    // The whence test also guards the index into kOrigins. Unlike boundedSeek, this sets no upper
    // limit at the file's size, so a host file may be positioned past its end.
    if (!stream || offset < INT32_MIN || offset > INT32_MAX || whence < 0 || whence > 2) return -1;
    static constexpr int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (::fseeko(stream, static_cast<off_t>(offset), kOrigins[whence]) != 0) return -1;
    const off_t position = ::ftello(stream);
    return position < 0 ? -1 : static_cast<int64_t>(position);
  }

 private:
  // A short count is an error only when the stream says so (the end of a
  // file is a normal short read); the error is cleared for the next call.
  int64_t finish(size_t done, uint64_t length) {
    // With 100 bytes asked and 40 left, the call returns 40. If the stream reports an error after
    // those 40, they are not counted and the result is -1.
    if (done < length && std::ferror(stream)) {
      std::clearerr(stream);
      return -1;
    }
    return static_cast<int64_t>(done);
  }
  std::FILE* stream;
};

// The seek of files with a known size: the target must lie in [0, size].
int64_t boundedSeek(uint64_t& position, uint64_t size, int64_t offset, int32_t whence) {
  int64_t base;
  switch (whence) {
    case 0:
      base = 0;
      break;
    case 1:
      base = static_cast<int64_t>(position);
      break;
    case 2:
      base = static_cast<int64_t>(size);
      break;
    default:
      return -1;
  }
  // The base is zero or more here, so only a positive offset can overflow the sum, and it is
  // tested before the addition.
  if ((offset > 0 && base > INT64_MAX - offset)) return -1;
  const int64_t target = base + offset;
  // With size 100 and position 40, an offset of 60 from the current position gives 100, which is
  // allowed and makes the next read return 0. An offset of 70 gives 110 and fails, leaving the
  // position at 40.
  if (target < 0 || static_cast<uint64_t>(target) > size) return -1;
  position = static_cast<uint64_t>(target);
  return target;
}

class MemoryOpenFile final : public IPS2OpenFile {
 public:
  explicit MemoryOpenFile(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
  int64_t read(void* buffer, uint64_t length) override {
    if (!buffer && length) return -1;
    const uint64_t left = position < bytes.size() ? bytes.size() - position : 0;
    const uint64_t count = std::min(length, left);
    // The copy is skipped for a zero count because the buffer may then be null.
    if (count) std::memcpy(buffer, bytes.data() + position, count);
    position += count;
    return static_cast<int64_t>(count);
  }
  int64_t write(const void*, uint64_t) override { return -1; }
  int64_t seek(int64_t offset, int32_t whence) override { return boundedSeek(position, bytes.size(), offset, whence); }

 private:
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
};

class ImageOpenFile final : public IPS2OpenFile {
 public:
  ImageOpenFile(std::shared_ptr<iop::IsoImage> image, uint32_t startSector, uint32_t size)
      : image(std::move(image)), startSector(startSector), size(size) {}
  int64_t read(void* buffer, uint64_t length) override {
    if (!buffer && length) return -1;
    if (length == 0) return 0;
    const uint64_t left = position < size ? size - position : 0;
    const uint64_t count = std::min(length, left);
    if (count == 0) return 0;
    // This comes after the end-of-file test, so a read at the end still returns 0 once the image
    // is closed, while a read that needs data fails.
    if (!image || !image->isOpen) return -1;
    // The sector is widened before the multiplication, since a byte offset in a large image can
    // exceed 32 bits.
    const uint64_t offset = uint64_t(startSector) * iop::kIsoSectorSize + position;
    // The limit is totalSectors, not imageSectors, because replacement files have sectors beyond
    // the image's own.
    if (offset + count > uint64_t(image->totalSectors) * iop::kIsoSectorSize) return -1;
    if (!image->readBytes(offset, buffer, count)) return -1;
    // The position moves only after a successful read, so a failed one can be repeated from the
    // same place.
    position += count;
    return static_cast<int64_t>(count);
  }
  int64_t write(const void*, uint64_t) override { return -1; }
  int64_t seek(int64_t offset, int32_t whence) override { return boundedSeek(position, size, offset, whence); }

 private:
  std::shared_ptr<iop::IsoImage> image;  // kept alive even after an unmount; reads then fail
  uint32_t startSector;
  uint32_t size;
  uint64_t position = 0;
};

// Read-only sources accept only a plain read-only open.
bool plainReadOnly(uint32_t flags) { return (flags & 3) == kFioRead && !(flags & (kFioCreate | kFioTruncate)); }

const char* hostMode(uint32_t flags) {
  const uint32_t access = flags & 3;
  const bool append = flags & kFioAppend;
  const bool truncate = flags & kFioTruncate;
  const bool create = flags & kFioCreate;
  // The "r+b" mode keeps the contents but cannot create a file; open covers that case with a
  // second attempt.
  if (access == 3) return truncate ? "w+b" : append ? "a+b" : "r+b";
  if (access == 2) return append ? "ab" : (create || truncate) ? "wb" : "r+b";
  return "rb";
}

// A file of the mounted image and the host file behind it: a file the mods
// folder replaces lies after the image's own sectors and is read from its
// replacement; any other is read from the image file.
std::unique_ptr<IPS2OpenFile> openImageFile(std::string_view rest, fs::path& hostPath) {
  auto image = mountedIsoImage();
  if (!image) return nullptr;
  const iop::IsoFileEntry found = image->findFile(rest);
  if (!found.found || found.isDirectory) return nullptr;
  const std::optional<std::string> key = splitDevicePath(rest);
  if (!key) return nullptr;  // never: the image found the file by this name
  // This joined path only describes the file for snapshot. The bytes are read through the image
  // object, also when a replacement's path is put here instead.
  hostPath = image->path() / *key;
  if (found.lba >= image->imageSectors)
    if (const auto overlay = mountedModOverlay()) {
      const auto replaced = overlay->find(*key);
      if (replaced != overlay->end()) hostPath = replaced->second.hostPath.lexically_normal();
    }
  return std::make_unique<ImageOpenFile>(std::move(image), found.lba, found.size);
}

}  // namespace

std::unique_ptr<IPS2OpenFile> openMountedDiscFile(std::string_view rest) {
  fs::path unused;
  return openImageFile(rest, unused);
}

}  // namespace velk::storage

using namespace velk::storage;

int32_t OpenFileTable::open(std::string_view guestPath, uint32_t flags, const FileRoots& roots,
                            const velk::RomFileTable* romFiles) {
  const Ps2Path parsed = parsePs2Path(guestPath);
  if (parsed.kind == 0) return -1;
  Entry entry{nullptr, parsed.device, std::string(guestPath), {}};
  if (parsed.kind == 2) {
    entry.file = openImageFile(parsed.rest, entry.hostPath);
    // A file found in the image settles the open: flags that ask for writing or creation fail here
    // and do not fall through to a host file.
    if (entry.file) return plainReadOnly(flags) ? insert(std::move(entry)) : -1;
  }
  if (parsed.kind == 4) {
    if (!plainReadOnly(flags)) return -1;
    std::vector<uint8_t> bytes;
    if (!romFiles || !romFileRead(*romFiles, parsed.rest, bytes)) return -1;
    entry.file = std::make_unique<MemoryOpenFile>(std::move(bytes));
    return insert(std::move(entry));
  }
  fs::path host;
  if (!translatePath(guestPath, roots, host)) return -1;
  std::error_code error;
  // The link itself is examined, not its target, so a dangling link counts as existing and makes
  // an exclusive create fail.
  const fs::file_status status = fs::symlink_status(host, error);
  const bool exists = !error && fs::exists(status);
  // A missing file is no failure yet, because the open may create it. Other errors end the open.
  if (error && error != std::errc::no_such_file_or_directory) return -1;
  if (exists && (flags & kFioCreate) && (flags & kFioExclusive)) return -1;
  // Links are followed here, so a link to a directory is refused too. On POSIX systems fopen can
  // open a directory for reading, and only the later reads would fail.
  if (exists && fs::is_directory(fs::status(host, error))) return -1;
  std::FILE* stream = std::fopen(host.c_str(), hostMode(flags));
  // Flags 0x0203 (read, write, create) select "r+b", which fails for a missing file, so "w+b"
  // creates it. The retry requires that the file did not exist, because "w+b" would empty an
  // existing one.
  if (!stream && !exists && (flags & kFioCreate) && (flags & 3) == 3 && !(flags & (kFioAppend | kFioTruncate)))
    stream = std::fopen(host.c_str(), "w+b");
  if (!stream) return -1;
  // From here the object owns the stream, so it is closed even if insert fails.
  entry.file = std::make_unique<HostOpenFile>(stream);
  entry.hostPath = std::move(host);
  return insert(std::move(entry));
}

int32_t OpenFileTable::insert(Entry entry) {
  std::lock_guard lock(mutex);
  if (nextDescriptor == INT32_MAX) return -1;  // the entry's file closes as it goes
  // Numbers only go up: after 3 and 4 are opened and 3 is closed, the next open gets 5.
  const int32_t descriptor = std::max(nextDescriptor, 3);
  nextDescriptor = descriptor + 1;
  files.emplace(descriptor, std::move(entry));
  return descriptor;
}

// Lookup and transfer share one lock, so a close on another thread cannot destroy the file during
// the read, and two reads cannot mix their position updates.
int64_t OpenFileTable::read(int32_t descriptor, void* buffer, uint64_t length) {
  std::lock_guard lock(mutex);
  auto found = files.find(descriptor);
  return found == files.end() ? -1 : found->second.file->read(buffer, length);
}

int64_t OpenFileTable::write(int32_t descriptor, const void* data, uint64_t length) {
  std::lock_guard lock(mutex);
  auto found = files.find(descriptor);
  return found == files.end() ? -1 : found->second.file->write(data, length);
}

int64_t OpenFileTable::seek(int32_t descriptor, int64_t offset, int32_t whence) {
  std::lock_guard lock(mutex);
  auto found = files.find(descriptor);
  return found == files.end() ? -1 : found->second.file->seek(offset, whence);
}

int32_t OpenFileTable::close(int32_t descriptor) {
  std::lock_guard lock(mutex);
  // The erase runs the file's destructor under the lock. A directory's descriptor is not in this
  // map and gives -1.
  return files.erase(descriptor) ? 0 : -1;
}

// The rows are copies, so they stay valid after their files close. Their order is that of the hash
// map, not of the descriptors.
std::vector<OpenFileInfo> OpenFileTable::snapshot() {
  std::lock_guard lock(mutex);
  std::vector<OpenFileInfo> rows;
  rows.reserve(files.size());
  for (const auto& [descriptor, entry] : files)
    rows.push_back({descriptor, entry.device, entry.guestPath, entry.hostPath});
  return rows;
}

template <>
void NeighbourDelete<OpenFileTable>::operator()(OpenFileTable* object) const noexcept {
  // Destroying the table destroys its entries, which closes the host streams still open.
  delete object;
}

Owned<OpenFileTable> makeOpenFileTable() { return Owned<OpenFileTable>(new OpenFileTable); }
