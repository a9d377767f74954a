// Photos: the picture on screen, saved as a PNG with a unique time-stamped
// name in the captures folder. The main thread copies the picture and
// reserves the name; a "Foto" thread encodes and writes it (to a ".tmp"
// name, renamed into place), then tells the player with a notice.

#include "present.h"

#include <core/host_state.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
};

struct Writer {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

// Guards the names being written and the writer threads. Never held during
// file input or output.
std::mutex g_photoMutex;
std::set<fs::path> g_pendingNames;
std::vector<Writer> g_writers;
std::atomic<int32_t> g_pendingCount{0};

bool isPhotoNameTaken(const fs::path& path) {
  if (g_pendingNames.count(path)) return true;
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

void writePhotoFile(PhotoJob job, std::shared_ptr<std::atomic<bool>> done) {
  pthread_setname_np(pthread_self(), "Foto");
  const auto started = std::chrono::steady_clock::now();
  const std::vector<uint8_t> png = host::encodePng(int(job.width), int(job.height), job.pixels.data());
  std::error_code error;
  fs::create_directories(job.path.parent_path(), error);
  if (!png.empty() && writeThroughTemporary(job.path, png, ExistingFile::Keep)) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // One write per line: two photos taken in the same second are written by
    // two threads at once, and a line written in several parts interleaves.
    std::cout << ("[foto] guardada " + job.path.string() + " (" + std::to_string(job.width) + "x" +
                  std::to_string(job.height) + ", " + std::to_string(ms.count()) + " ms)\n")
              << std::flush;
    savedNotice(job.path);
  } else {
    std::cerr << ("[foto] no se pudo guardar " + job.path.string() + "\n") << std::flush;
    failedNotice(job.path.parent_path());
  }
  {
    std::lock_guard<std::mutex> lock(g_photoMutex);
    g_pendingNames.erase(job.path);
  }
  g_pendingCount.fetch_sub(1);
  done->store(true);
}

// Joins the writers that have finished; called with g_photoMutex held.
void reapFinishedWriters() {
  for (auto it = g_writers.begin(); it != g_writers.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = g_writers.erase(it);
    } else {
      ++it;
    }
  }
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

  std::lock_guard<std::mutex> lock(g_photoMutex);
  reapFinishedWriters();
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
  g_pendingNames.insert(job.path);
  g_pendingCount.fetch_add(1);
  auto done = std::make_shared<std::atomic<bool>>(false);
  const fs::path path = job.path;
  try {
    g_writers.push_back({std::thread(writePhotoFile, std::move(job), done), done});
  } catch (const std::system_error& error) {
    g_pendingNames.erase(path);
    g_pendingCount.fetch_sub(1);
    std::cerr << "[foto] no se pudo guardar " << path.string() << ": no se pudo iniciar el hilo (" << error.what()
              << ")" << std::endl;
    failedNotice(path.parent_path());
  }
}

int32_t pendingPhotoCount() { return g_pendingCount.load(); }

void finishPhotoWriters() {
  std::vector<Writer> writers;
  {
    std::lock_guard<std::mutex> lock(g_photoMutex);
    writers.swap(g_writers);
  }
  for (Writer& writer : writers) writer.thread.join();
}

host::Key photoKeyCode(std::string_view name) {
  if (name == "f12") return host::Key::F12;
  if (name == "f9") return host::Key::F9;
  if (name == "f8") return host::Key::F8;
  return host::Key::Unknown;
}

}  // namespace velk
