// The copy of a checked disc into the data folder "datos".
//
// Nothing is written into "datos" itself: the files go into the staging
// folder "datos.extrayendo" in name order, the manifest last, every file and
// folder synced to the disk. One rename then commits the copy: the staging
// folder and "datos" swap places in one step (renameat2 RENAME_EXCHANGE), or,
// without an old "datos", the staging folder is renamed into place. There is
// no moment without a "datos": a run killed at any point leaves the old copy
// or the new one, and at most a stale staging folder that the next import
// removes. The replaced copy is kept as "datos.anterior" (one previous copy
// only: the one before it is dropped once the new copy is in place, since
// each is the size of a disc). A refusal, a failure or a cancellation removes
// the staging folder and leaves "datos" as it was.
#include "disc_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace velk::disc {
namespace {

constexpr const char* kStagingName = "datos.extrayendo";
constexpr const char* kPreviousName = "datos.anterior";
// The copy before the previous one, held under this name only while the new
// copy is moved into place, so that a failed commit can restore it.
constexpr const char* kDroppedName = "datos.anterior.descartada";
constexpr const char* kProbeName = "datos.prueba-escritura";
// Longest name of one folder entry, and of a whole path, the system takes.
constexpr size_t kMaxEntryName = NAME_MAX;
constexpr size_t kMaxPath = PATH_MAX - 1;

bool pathExists(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && status.type() != fs::file_type::not_found;
}

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

bool isNoSpace(const std::error_code& error) {
  return error == std::errc::no_space_on_device || error.value() == EDQUOT;
}

// fsync of a folder, so that the names it holds reach the disk.
std::error_code syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  const int synced = ::fsync(fd);
  const std::error_code error = synced == 0 ? std::error_code() : lastError();
  ::close(fd);
  return error;
}

// Every name the copy writes must be one this system can hold, and no file
// may be the folder of another: both would fail half-way through the copy.
std::string nameProblem(const DiscInfo& disc, const fs::path& staging) {
  std::set<std::string_view> names;
  for (const DiscFile& file : disc.files) names.insert(file.name);
  const size_t stagingLength = staging.native().size() + 1;
  for (const DiscFile& file : disc.files) {
    const std::string shown = encodeManifestName(file.name);
    if (!isSafeDiscName(file.name)) return "el disco nombra un archivo fuera de su carpeta: " + shown;
    if (stagingLength + file.name.size() > kMaxPath)
      return "el disco tiene una ruta demasiado larga para este sistema de archivos: " + shown;
    size_t start = 0;
    for (;;) {
      const size_t slash = file.name.find('/', start);
      const size_t end = slash == std::string::npos ? file.name.size() : slash;
      if (end - start > kMaxEntryName)
        return "el disco tiene un nombre demasiado largo para este sistema de archivos: " + shown;
      if (slash == std::string::npos) break;
      if (names.count(std::string_view(file.name).substr(0, slash)))
        return "el disco tiene un archivo y una carpeta con el mismo nombre: " +
               encodeManifestName(file.name.substr(0, slash));
      start = slash + 1;
    }
  }
  return {};
}

// The open streams and the staging folder of one copy; every failure and the
// cancellation end through fail(), which closes the streams and removes the
// staging folder.
class CopyRun {
 public:
  explicit CopyRun(const fs::path& base) : m_staging(base / kStagingName) { m_result.dataFolder = base / "datos"; }
  ~CopyRun() { closeDestination(); }

  DiscCopyResult fail(int code, std::string message) {
    m_image.close();
    m_source.close();
    closeDestination();
    std::error_code ignored;
    fs::remove_all(m_staging, ignored);
    m_result.code = code;
    m_result.message = std::move(message);
    m_result.previousFolder.clear();
    return m_result;
  }

  const fs::path& staging() const { return m_staging; }
  DiscCopyResult& result() { return m_result; }
  std::ifstream& image() { return m_image; }
  std::ifstream& source() { return m_source; }
  int& destination() { return m_destination; }
  void closeDestination() {
    if (m_destination >= 0) ::close(m_destination);
    m_destination = -1;
  }

 private:
  fs::path m_staging;
  DiscCopyResult m_result;
  std::ifstream m_image;
  std::ifstream m_source;
  int m_destination = -1;
};

// Writes all of `length` bytes, or gives the error.
std::error_code writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    if (written == 0) return std::make_error_code(std::errc::io_error);
    data += written;
    length -= size_t(written);
  }
  return {};
}

}  // namespace

std::optional<uint64_t> freeSpaceOf(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
}

int createDestinationFile(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool exchangeFolders(const fs::path& a, const fs::path& b, std::error_code& error) {
  error.clear();
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  error = lastError();
  return false;
}

fs::path testDataWritable(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    fs::create_directories(candidate, error);
    if (error) continue;
    const fs::path probe = candidate / kProbeName;
    const bool created = fs::create_directory(probe, error);
    if (!created || error) continue;
    std::error_code ignored;
    fs::remove(probe, ignored);
    return candidate;
  }
  return {};
}

std::vector<fs::path> removeStaleStaging(const std::vector<fs::path>& bases, const fs::path& source) {
  std::vector<fs::path> removed;
  for (const fs::path& base : bases) {
    const fs::path staging = base / kStagingName;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(staging, error))) continue;
    // The player's own disc is never removed, even from there (the copy then
    // refuses it with its own message).
    if (!source.empty() && isInsideFolder(source, staging)) continue;
    fs::remove_all(staging, error);
    if (!error) removed.push_back(staging);
  }
  return removed;
}

bool isInsideFolder(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return false;
  fs::path current = fs::absolute(path, error);
  if (error) return false;
  for (;;) {
    if (pathExists(current) && pathExists(folder) && fs::equivalent(current, folder, error) && !error) return true;
    fs::path parent = current.parent_path();
    if (parent.empty() || parent == current) return false;
    current = std::move(parent);
  }
}

DiscCopyResult copyDiscToData(const DiscInfo& disc, const fs::path& base, const CopyProgress& progress,
                              const CopySystem& system) {
  CopyRun run(base);
  DiscCopyResult& result = run.result();
  const fs::path& dataFolder = result.dataFolder;
  const fs::path& staging = run.staging();

  if (disc.status != DiscCheckStatus::ok) {
    result.code = DiscCopyCode::refused;
    result.message = discCheckMessage(disc, true);
    return result;
  }
  if (dataFolderCopyState(dataFolder) == DataFolderState::usableCopy &&
      readManifestFingerprint(dataFolder) == disc.fingerprint) {
    result.code = DiscCopyCode::alreadyPresent;
    return result;
  }
  std::error_code error;
  if (disc.kind == DiscSourceKind::folder && pathExists(disc.source) && pathExists(dataFolder) &&
      fs::equivalent(disc.source, dataFolder, error) && !error) {
    result.message = "la carpeta elegida es la propia carpeta datos";
    result.code = dataFolderCopyState(dataFolder) == DataFolderState::usableCopy ? DiscCopyCode::alreadyPresent
                                                                                 : DiscCopyCode::refused;
    return result;
  }
  if (isInsideFolder(disc.source, staging)) {
    result.code = DiscCopyCode::refused;
    result.message = "El disco elegido está dentro de " + staging.string() +
                     ", la carpeta donde se copia (restos de una copia sin terminar). Elige tu .iso o la carpeta "
                     "original del disco.";
    return result;
  }
  if (std::string problem = nameProblem(disc, staging); !problem.empty()) {
    result.code = DiscCopyCode::refused;
    result.message = std::move(problem);
    return result;
  }

  // Free space for the message of a disk that fills during the copy.
  const auto noSpace = [&] {
    const std::optional<uint64_t> available = system.freeSpace ? system.freeSpace(base) : std::nullopt;
    return run.fail(DiscCopyCode::noSpace, formatGigabytes(disc.totalBytes + kFreeSpaceMargin) + " GB / " +
                                               (available ? formatGigabytes(*available) : std::string("?")) + " GB");
  };
  const auto writeFailure = [&](const std::string& what, const std::error_code& cause) {
    if (isNoSpace(cause)) return noSpace();
    return run.fail(DiscCopyCode::writeFailed, what + (cause ? ": " + systemErrorText(cause) : std::string()));
  };

  fs::remove_all(staging, error);
  if (error) return writeFailure("no se puede crear " + staging.string(), error);
  const bool created = fs::create_directories(staging, error);
  if (error) return writeFailure("no se puede crear " + staging.string(), error);
  if (!created) return run.fail(DiscCopyCode::writeFailed, "no se puede crear " + staging.string());

  if (system.freeSpace) {
    const std::optional<uint64_t> available = system.freeSpace(base);
    if (available && *available < disc.totalBytes + kFreeSpaceMargin) return noSpace();
  }

  const bool fromImage = disc.kind == DiscSourceKind::image;
  if (fromImage) {
    run.image().open(disc.source, std::ios::binary);
    if (!run.image()) return run.fail(DiscCopyCode::readFailed, "no se puede abrir " + disc.source.string());
  }
  // One buffer for the whole copy.
  const std::unique_ptr<char[]> buffer(new char[kCopyBufferBytes]);
  std::set<fs::path> folders{staging};
  uint64_t done = 0;
  for (const DiscFile& file : disc.files) {
    const fs::path destinationPath = staging / file.name;
    for (fs::path folder = destinationPath.parent_path(); folder != staging && folders.insert(folder).second;)
      folder = folder.parent_path();
    fs::create_directories(destinationPath.parent_path(), error);
    if (error) return writeFailure("no se puede crear " + destinationPath.string(), error);
    run.destination() = system.createFile ? system.createFile(destinationPath) : createDestinationFile(destinationPath);
    if (run.destination() < 0) return writeFailure("no se puede crear " + destinationPath.string(), lastError());

    std::istream* in = &run.image();
    if (fromImage) {
      run.image().clear();
      run.image().seekg(std::streamoff(uint64_t(file.sector) * 2048));
    } else {
      run.source().close();
      run.source().clear();
      const fs::path sourcePath = disc.source / file.name;
      run.source().open(sourcePath, std::ios::binary);
      if (!run.source()) return run.fail(DiscCopyCode::readFailed, "no se puede abrir " + sourcePath.string());
      in = &run.source();
    }

    uint64_t remaining = file.size;
    while (remaining != 0) {
      const size_t n = size_t(std::min<uint64_t>(remaining, kCopyBufferBytes));
      in->read(buffer.get(), std::streamsize(n));
      if (in->gcount() != std::streamsize(n))
        return run.fail(DiscCopyCode::readFailed,
                        "el disco se acaba antes de tiempo en " + encodeManifestName(file.name));
      if (const std::error_code written = writeAll(run.destination(), buffer.get(), n))
        return writeFailure("no se puede escribir " + destinationPath.string(), written);
      done += n;
      remaining -= n;
      if (progress && !progress(done, disc.totalBytes, file.name)) return run.fail(DiscCopyCode::cancelled, {});
    }
    // The data reaches the disk before the copy can be committed; a full
    // disk may only show here, when the system allocates the blocks.
    if (::fsync(run.destination()) != 0 && errno != EINVAL)  // EINVAL: a file that cannot be synced
      return writeFailure("no se puede escribir " + destinationPath.string(), lastError());
    const int fd = run.destination();
    run.destination() = -1;
    if (::close(fd) != 0) return writeFailure("no se puede escribir " + destinationPath.string(), lastError());
  }
  run.image().close();
  run.source().close();

  const fs::path manifestPath = staging / kManifestName;
  std::error_code manifestError;
  if (!writeDiscManifest(staging, disc, &manifestError))
    return writeFailure("no se puede escribir " + manifestPath.string(), manifestError);
  // Deepest folders first, so that each folder's entries are on the disk
  // before the folder that names it.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (const std::error_code synced = syncFolder(*it))
      return writeFailure("no se puede escribir " + it->string(), synced);

  // The commit. The copy before the previous one is held aside until the new
  // copy is in place, so that a failed commit can put it back.
  const fs::path previous = base / kPreviousName;
  const fs::path dropped = base / kDroppedName;
  bool droppedHeld = false;
  const bool replacing = pathExists(dataFolder);
  if (replacing) {
    result.previousState = dataFolderCopyState(dataFolder);
    if (pathExists(previous)) {
      fs::remove_all(dropped, error);
      if (!error) system.move(previous, dropped, error);
      if (error) return writeFailure("no se puede apartar " + previous.string(), error);
      droppedHeld = true;
    }
  }
  const auto restoreDropped = [&] {
    std::error_code ignored;
    if (droppedHeld) system.move(dropped, previous, ignored);
    droppedHeld = false;
  };
  bool committed = false;
  if (replacing) {
    committed = system.exchange(staging, dataFolder, error);
    // A file system without the exchange: the old copy is set aside first,
    // and for a moment there is no "datos".
    if (!committed && (error.value() == EINVAL || error.value() == ENOSYS || error.value() == EOPNOTSUPP)) {
      if (!system.move(dataFolder, previous, error)) {
        restoreDropped();
        return writeFailure("no se puede apartar " + dataFolder.string(), error);
      }
      committed = system.move(staging, dataFolder, error);
      if (!committed) {
        std::error_code ignored;
        system.move(previous, dataFolder, ignored);
      } else {
        result.previousFolder = previous;
      }
    }
  } else {
    committed = system.move(staging, dataFolder, error);
  }
  if (!committed) {
    restoreDropped();
    return writeFailure("no se puede renombrar " + staging.string(), error);
  }
  if (replacing && result.previousFolder.empty()) {
    // After the exchange the replaced copy sits under the staging name.
    if (system.move(staging, previous, error)) {
      result.previousFolder = previous;
    } else {
      std::error_code ignored;
      fs::remove_all(staging, ignored);
      restoreDropped();
    }
  }
  (void)syncFolder(base);
  if (droppedHeld) {
    std::error_code ignored;
    fs::remove_all(dropped, ignored);
  }
  result.code = DiscCopyCode::copied;
  return result;
}

}  // namespace velk::disc
