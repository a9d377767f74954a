// Photos: the picture on screen, saved as a PNG with a unique time-stamped
// name in the captures folder. The main thread copies the picture and
// reserves the name; a "Foto" thread encodes and writes it (to a ".tmp"
// name, renamed into place), then tells the player with a notice. Writers
// are never joined: the run's end waits for them a bounded time and then
// leaves the ones still writing (a stalled disk must not hold the program).

#include "present.h"

#include <core/atomic_file.h>
#include <core/host_state.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace velk {
namespace {

struct PhotoJob {
  std::vector<uint8_t> pixels;  // packed RGBA, alpha 255
  fs::path path;
  uint32_t width = 0, height = 0;
  uint64_t serial = 0;  // in the order the photos were taken
};

// What the writers share. Made once on the heap and never destroyed: a
// writer the run's end gave up on may still be writing when the process
// exits, and everything it touches must outlive it.
struct PhotoWriters {
  // Guards the names being written, the serials and the count's changes.
  // Never held during file input or output.
  std::mutex mutex;
  std::condition_variable finished;  // a writer ended
  std::set<fs::path> pendingNames;
  uint64_t nextSerial = 0;
  // Writers with a lower serial were left by the run's end: the window and
  // its notices are gone, so they only finish their file.
  uint64_t abandonedBelow = 0;
  std::atomic<int32_t> pendingCount{0};
  std::atomic<PhotoWriteHold> hold{nullptr};
};

PhotoWriters& writers() {
  static PhotoWriters& shared = *new PhotoWriters;
  return shared;
}

bool isPhotoNameTaken(const fs::path& path) {
  if (writers().pendingNames.count(path)) return true;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return !error && status.type() != fs::file_type::not_found;
}

void savedNotice(const fs::path& path) {
  setNotice((useEnglishTexts() ? "Photo saved: " : "Foto guardada: ") + path.filename().string());
}
void failedNotice(const fs::path& folder) {
  setNotice((useEnglishTexts() ? "Could not save the photo in " : "No se pudo guardar la foto en ") + folder.string());
}

void writePhotoFile(PhotoJob job) {
  pthread_setname_np(pthread_self(), "Foto");
  PhotoWriters& shared = writers();
  const auto started = std::chrono::steady_clock::now();
  const std::vector<uint8_t> png = host::encodePng(int(job.width), int(job.height), job.pixels.data());
  std::error_code error;
  fs::create_directories(job.path.parent_path(), error);
  if (PhotoWriteHold hold = shared.hold.load()) hold(job.path);
  std::string ignored;  // the log line and the notice say what failed
  const bool saved = !png.empty() && saveFileAtomically(job.path, png, ignored, {.existing = ExistingFile::Keep});
  if (saved) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // One write per line: two photos taken in the same second are written by
    // two threads at once, and a line written in several parts interleaves.
    std::cout << ("[foto] guardada " + job.path.string() + " (" + std::to_string(job.width) + "x" +
                  std::to_string(job.height) + ", " + std::to_string(ms.count()) + " ms)\n")
              << std::flush;
  } else {
    std::cerr << ("[foto] no se pudo guardar " + job.path.string() + "\n") << std::flush;
  }
  std::lock_guard<std::mutex> lock(shared.mutex);
  // Under the lock, so that no notice comes after the run's end gave up.
  if (job.serial >= shared.abandonedBelow) {
    if (saved)
      savedNotice(job.path);
    else
      failedNotice(job.path.parent_path());
  }
  shared.pendingNames.erase(job.path);
  shared.pendingCount.fetch_sub(1);
  shared.finished.notify_all();
}

}  // namespace

void SavePhoto(const std::vector<uint8_t>& rgba, uint32_t rowPixels, uint32_t width, uint32_t height) {
  width = std::min(width, rowPixels);
  if (width == 0 || height == 0 || rgba.size() < size_t(rowPixels) * height * 4) return;
  PhotoJob job;
  job.width = width;
  job.height = height;
  job.pixels.resize(size_t(width) * height * 4);
  for (uint32_t row = 0; row < height; ++row)
    std::memcpy(job.pixels.data() + size_t(row) * width * 4, rgba.data() + size_t(row) * rowPixels * 4,
                size_t(width) * 4);
  for (size_t i = 3; i < job.pixels.size(); i += 4) job.pixels[i] = 255;

  const BootServices& services = bootServices();
  fs::path folder = services.capturesFolder ? services.capturesFolder() : fs::path();
  if (folder.empty()) folder = "capturas";
  std::tm local{};
  if (services.localTime) {
    local = services.localTime();
  } else {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &local);
  }

  PhotoWriters& shared = writers();
  std::lock_guard<std::mutex> lock(shared.mutex);
  const auto taken = [](const fs::path& path) { return isPhotoNameTaken(path); };
  if (services.uniqueFileName) job.path = services.uniqueFileName(folder, local, taken);
  // The last of the candidates comes back even when it is taken: a photo
  // never replaces another.
  if (job.path.empty() || isPhotoNameTaken(job.path)) {
    std::cerr << "[foto] no se pudo guardar " << (job.path.empty() ? folder : job.path).string()
              << ": no queda ningun nombre libre para este segundo" << std::endl;
    failedNotice(folder);
    return;
  }
  shared.pendingNames.insert(job.path);
  shared.pendingCount.fetch_add(1);
  job.serial = shared.nextSerial++;
  const fs::path path = job.path;
  try {
    std::thread(writePhotoFile, std::move(job)).detach();
  } catch (const std::system_error& error) {
    shared.pendingNames.erase(path);
    shared.pendingCount.fetch_sub(1);
    std::cerr << "[foto] no se pudo guardar " << path.string() << ": no se pudo iniciar el hilo (" << error.what()
              << ")" << std::endl;
    failedNotice(path.parent_path());
  }
}

int32_t pendingPhotoCount() { return writers().pendingCount.load(); }

bool waitForPhotoWrites() {
  for (int sleeps = 0; sleeps < 200 && pendingPhotoCount() > 0; ++sleeps)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  PhotoWriters& shared = writers();
  int32_t left = 0;
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    left = shared.pendingCount.load();
    if (left > 0) shared.abandonedBelow = shared.nextSerial;
  }
  if (left > 0)
    std::cerr << "[foto] " << left << (left == 1 ? " foto sigue guardandose" : " fotos siguen guardandose")
              << "; se cierra sin esperar mas" << std::endl;
  return left == 0;
}

void finishPhotoWriters() {
  PhotoWriters& shared = writers();
  std::unique_lock<std::mutex> lock(shared.mutex);
  shared.finished.wait(lock, [&] { return shared.pendingCount.load() == 0; });
}

void setPhotoWriteHoldForTest(PhotoWriteHold hold) { writers().hold.store(hold); }

host::Key photoKeyCode(std::string_view name) {
  if (name == "f12") return host::Key::F12;
  if (name == "f9") return host::Key::F9;
  if (name == "f8") return host::Key::F8;
  return host::Key::Unknown;
}

}  // namespace velk
