// The copy of a checked disc into the data folder "datos".
//
// Nothing is written into "datos" itself: the files go into the staging
// folder "datos.extrayendo" in name order, the manifest last, and only a
// complete staging folder replaces "datos". The replaced copy is kept as
// "datos.anterior" (one previous copy only: the one before it is dropped once
// the new copy is in place, since each is the size of a disc). A refusal, a
// failure or a cancellation removes the staging folder and leaves "datos" as
// it was; a failed final move puts the replaced copy back.
#include "disc_import.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace velk::disc {
namespace {

constexpr const char* kStagingName = "datos.extrayendo";
constexpr const char* kPreviousName = "datos.anterior";
// The copy before the previous one, held under this name only while the new
// copy is moved into place, so that a failed move can restore both.
constexpr const char* kDroppedName = "datos.anterior.descartada";
constexpr const char* kProbeName = "datos.prueba-escritura";

bool pathExists(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && status.type() != fs::file_type::not_found;
}

// The open streams and the staging folder of one copy; every failure and the
// cancellation end through finish(), which closes the streams and removes
// the staging folder.
class CopyRun {
 public:
  CopyRun(const fs::path& base) : m_staging(base / kStagingName) { m_result.dataFolder = base / "datos"; }

  DiscCopyResult fail(int code, std::string message) {
    m_image.close();
    m_source.close();
    m_destination.close();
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
  std::ofstream& destination() { return m_destination; }

 private:
  fs::path m_staging;
  DiscCopyResult m_result;
  std::ifstream m_image;
  std::ifstream m_source;
  std::ofstream m_destination;
};

}  // namespace

std::optional<uint64_t> freeSpaceOf(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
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
                              const FreeSpaceQuery& freeSpace, const FolderMove& move) {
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
  // A name that would land outside the staging folder is never joined to it.
  for (const DiscFile& file : disc.files) {
    if (!isSafeDiscName(file.name)) {
      result.code = DiscCopyCode::refused;
      result.message = "el disco nombra un archivo fuera de su carpeta: " + file.name;
      return result;
    }
  }

  fs::remove_all(staging, error);
  if (error) return run.fail(DiscCopyCode::writeFailed, "no se puede crear " + staging.string() + ": " + error.message());
  const bool created = fs::create_directories(staging, error);
  if (error) return run.fail(DiscCopyCode::writeFailed, "no se puede crear " + staging.string() + ": " + error.message());
  if (!created) return run.fail(DiscCopyCode::writeFailed, "no se puede crear " + staging.string());

  if (freeSpace) {
    const std::optional<uint64_t> available = freeSpace(base);
    if (available && *available < disc.totalBytes + kFreeSpaceMargin)
      return run.fail(DiscCopyCode::noSpace, formatGigabytes(disc.totalBytes + kFreeSpaceMargin) + " GB / " +
                                                 formatGigabytes(*available) + " GB");
  }

  const bool fromImage = disc.kind == DiscSourceKind::image;
  if (fromImage) {
    run.image().open(disc.source, std::ios::binary);
    if (!run.image()) return run.fail(DiscCopyCode::readFailed, "no se puede abrir " + disc.source.string());
  }
  // One buffer for the whole copy.
  const std::unique_ptr<char[]> buffer(new char[kCopyBufferBytes]);
  uint64_t done = 0;
  for (const DiscFile& file : disc.files) {
    const fs::path destinationPath = staging / file.name;
    fs::create_directories(destinationPath.parent_path(), error);
    std::ofstream& destination = run.destination();
    if (!error) destination.open(destinationPath, std::ios::binary | std::ios::trunc);
    if (error || !destination) return run.fail(DiscCopyCode::writeFailed, "no se puede crear " + destinationPath.string());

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
        return run.fail(DiscCopyCode::readFailed, "el disco se acaba antes de tiempo en " + file.name);
      destination.write(buffer.get(), std::streamsize(n));
      if (!destination) return run.fail(DiscCopyCode::writeFailed, "no se puede escribir " + destinationPath.string());
      done += n;
      remaining -= n;
      if (progress && !progress(done, disc.totalBytes, file.name)) return run.fail(DiscCopyCode::cancelled, {});
    }
    destination.close();
    if (!destination) return run.fail(DiscCopyCode::writeFailed, "no se puede escribir " + destinationPath.string());
    destination.clear();
  }
  run.image().close();
  run.source().close();

  if (!writeDiscManifest(staging, disc))
    return run.fail(DiscCopyCode::writeFailed, "no se puede escribir " + (staging / kManifestName).string());

  const fs::path previous = base / kPreviousName;
  const fs::path dropped = base / kDroppedName;
  bool droppedHeld = false;
  if (pathExists(dataFolder)) {
    result.previousState = dataFolderCopyState(dataFolder);
    if (pathExists(previous)) {
      fs::remove_all(dropped, error);
      if (!error) move(previous, dropped, error);
      if (error)
        return run.fail(DiscCopyCode::writeFailed, "no se puede apartar " + previous.string() + ": " + error.message());
      droppedHeld = true;
    }
    if (!move(dataFolder, previous, error)) {
      std::error_code ignored;
      if (droppedHeld) move(dropped, previous, ignored);
      return run.fail(DiscCopyCode::writeFailed, "no se puede apartar " + dataFolder.string() + ": " + error.message());
    }
    result.previousFolder = previous;
  }
  if (!move(staging, dataFolder, error)) {
    std::error_code ignored;
    if (!result.previousFolder.empty()) move(result.previousFolder, dataFolder, ignored);
    if (droppedHeld) move(dropped, previous, ignored);
    return run.fail(DiscCopyCode::writeFailed, "no se puede renombrar " + staging.string() + ": " + error.message());
  }
  if (droppedHeld) {
    std::error_code ignored;
    fs::remove_all(dropped, ignored);
  }
  result.code = DiscCopyCode::copied;
  return result;
}

}  // namespace velk::disc
