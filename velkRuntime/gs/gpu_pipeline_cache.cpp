// vulkan-pipelines.bin: the bridge's serialised pipeline cache kept between
// runs in the program's cache folder, behind a 64-byte header naming the
// device and driver it was made on, with a checksum. Loaded on the "GS GPU"
// worker just before the bridge context is made; saved from a saver thread
// when the cache has grown and settled, and once more at the end. Writes go
// to a temporary file that then replaces the cache file.
#include "gs/gpu_backend_impl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'V', 'E', 'L', 'K', 'V', 'K', 'P', 'C'};
// Both are written to the file and checked on reading: a file with another value in either field
// counts as Damaged and is thrown away. They are uint32_t because put() writes as many bytes as
// its argument's type has.
constexpr uint32_t kVersion = 1, kHeaderBytes = 64;
constexpr const char* kCacheFile = "vulkan-pipelines.bin";

// The published cache folder (start-up code, any thread).
std::mutex g_cacheFolderLock;
std::string g_cacheFolder;

// The width on disk comes from T, so changing a caller's type moves the layout; that is why the
// payload length is cast to uint64_t. Nothing checks that at + sizeof value lies within the
// vector. Numbers are stored in the machine's own byte order.
template <class T>
void put(std::vector<uint8_t>& out, size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof value);
}

// Copies the bytes out, so the offset needs no alignment. The caller must have checked the file's
// size first.
template <class T>
T get(const std::vector<uint8_t>& in, size_t at) {
  T value;
  std::memcpy(&value, in.data() + at, sizeof value);
  return value;
}

// All four fields must agree: a new driver version on the same card already makes the cache
// another device's.
bool sameIdentity(const PgsDeviceIdentity& a, const PgsDeviceIdentity& b) {
  return a.vendorID == b.vendorID && a.deviceID == b.deviceID && a.driverVersion == b.driverVersion &&
         std::memcmp(a.pipelineCacheUUID, b.pipelineCacheUUID, 16) == 0;
}

const char* stateText(PipelineCacheState state) {
  switch (state) {
    case PipelineCacheState::NoFile:
      return "todavia no existe";
    case PipelineCacheState::Damaged:
      return "danada: se descarta";
    case PipelineCacheState::OtherDevice:
      return "de otra GPU o de otro driver: se descarta";
    case PipelineCacheState::Loaded:
      return "cargada";
  }
  return "";
}

double millisecondsSince(GpuClock::time_point start) {
  return std::chrono::duration<double, std::milli>(GpuClock::now() - start).count();
}

}  // namespace

// readSwitches reads the folder while a backend is being created, so a folder set later does not
// move the cache of a backend that already exists.
void setGpuCacheFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_cacheFolderLock);
  g_cacheFolder = folder;
}

std::string gpuCacheFolder() {
  std::lock_guard<std::mutex> lock(g_cacheFolderLock);
  return g_cacheFolder;
}

// The FNV-1a constants and step, but taken over 8-byte words, so the result differs from the usual
// byte-wise hash. The tail goes byte by byte: 20 bytes are two words and four single steps.
// Changing this makes existing cache files read as Damaged.
uint64_t pipelineCacheChecksum(const uint8_t* data, size_t bytes) {
  constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t h = 0xcbf29ce484222325ull;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    h = (h ^ word) * kPrime;
  }
  for (; i < bytes; ++i) h = (h ^ data[i]) * kPrime;
  return h;
}

// Layout: magic at 0, version at 8, header size at 12, vendor, device and driver at 16, 20 and 24,
// the UUID at 28 to 43, payload length at 48, checksum at 56, payload from 64. Bytes 44 to 47 stay
// zero from the vector's fill. parsePipelineCacheFile reads the same offsets, so both change
// together.
std::vector<uint8_t> buildPipelineCacheFile(const PgsDeviceIdentity& identity, const uint8_t* payload, size_t bytes) {
  std::vector<uint8_t> file(kHeaderBytes + bytes, 0);
  std::memcpy(file.data(), kMagic, 8);
  put(file, 8, kVersion);
  put(file, 12, kHeaderBytes);
  put(file, 16, identity.vendorID);
  put(file, 20, identity.deviceID);
  put(file, 24, identity.driverVersion);
  std::memcpy(file.data() + 28, identity.pipelineCacheUUID, 16);
  put(file, 48, uint64_t(bytes));
  put(file, 56, pipelineCacheChecksum(payload, bytes));
  if (bytes) std::memcpy(file.data() + kHeaderBytes, payload, bytes);
  return file;
}

// The identity is written only once the file has passed every check. With a null `expected` no
// device is compared. On OtherDevice the payload is still filled in, so the caller must go by the
// state and not by whether the payload is empty.
PipelineCacheState parsePipelineCacheFile(const std::vector<uint8_t>& file, const PgsDeviceIdentity* expected,
                                          std::vector<uint8_t>& payload, PgsDeviceIdentity* identity) {
  payload.clear();
  if (file.empty()) return PipelineCacheState::NoFile;
  // The size test comes first: it keeps the reads of the header below within the file.
  if (file.size() < kHeaderBytes || std::memcmp(file.data(), kMagic, 8) != 0 || get<uint32_t>(file, 8) != kVersion ||
      get<uint32_t>(file, 12) != kHeaderBytes)
    return PipelineCacheState::Damaged;
  const uint64_t bytes = get<uint64_t>(file, 48);
  // The length must match exactly: a 164-byte file has to state 100. A cut file, extra bytes at
  // the end or an empty payload are all Damaged.
  if (bytes == 0 || file.size() - kHeaderBytes != bytes ||
      get<uint64_t>(file, 56) != pipelineCacheChecksum(file.data() + kHeaderBytes, size_t(bytes)))
    return PipelineCacheState::Damaged;
  PgsDeviceIdentity made{};
  made.vendorID = get<uint32_t>(file, 16);
  made.deviceID = get<uint32_t>(file, 20);
  made.driverVersion = get<uint32_t>(file, 24);
  std::memcpy(made.pipelineCacheUUID, file.data() + 28, 16);
  if (identity) *identity = made;
  payload.assign(file.begin() + kHeaderBytes, file.end());
  if (expected && !sameIdentity(*expected, made)) return PipelineCacheState::OtherDevice;
  return PipelineCacheState::Loaded;
}

// "0" turns the cache off, any other text is the path itself, and an unset or empty variable falls
// back to the folder. With an empty result the worker neither loads a cache nor starts the saver.
std::string resolvePipelineCachePath(const char* value, const std::string& cacheFolder) {
  if (value && *value) return std::strcmp(value, "0") == 0 ? std::string() : std::string(value);
  if (cacheFolder.empty()) return {};
  return (fs::path(cacheFolder) / kCacheFile).string();
}

// A file that cannot be opened or read gives no bytes, which the parser reports as NoFile.
std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return bytes;
}

// The temporary file lies beside the target, so the rename stays within one file system. Until
// that rename the old cache is untouched, and a failed write or rename removes the temporary file.
bool writeFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  const fs::path target(path);
  std::error_code ignored;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ignored);
  const std::string temporary = path + ".tmp";
  bool written = false;
  {
    // The inner block closes the stream before the rename; `written` is read after the flush, so
    // errors held back by buffering count too.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      out.flush();
      written = bool(out);
    }
  }
  if (!written) {
    error = "no se pudo escribir " + temporary;
    fs::remove(temporary, ignored);
    return false;
  }
  std::error_code renamed;
  fs::rename(temporary, target, renamed);
  if (renamed) {
    error = "no se pudo sustituir " + path + ": " + renamed.message();
    fs::remove(temporary, ignored);
    return false;
  }
  error.clear();
  return true;
}

// Runs before the context exists, so there is no device to compare with yet: the file's own
// identity goes to the bridge and checkLoadedCache compares it afterwards. info.cacheData points
// into loadedCache, which must stay unchanged until pgs_create returns.
void GSGpuBackend::Impl::loadPipelineCache(PgsCreateInfo& info) {
  cacheState = parsePipelineCacheFile(readFileBytes(cachePath), nullptr, loadedCache, &loadedIdentity);
  if (cacheState != PipelineCacheState::Loaded) {
    loadedCache.clear();
    return;
  }
  info.vendorID = loadedIdentity.vendorID;
  info.deviceID = loadedIdentity.deviceID;
  info.driverVersion = loadedIdentity.driverVersion;
  std::memcpy(info.pipelineCacheUUID, loadedIdentity.pipelineCacheUUID, 16);
  info.cacheData = loadedCache.data();
  info.cacheSize = loadedCache.size();
}

// Needs deviceIdentity filled in. For a matching cache the loaded size becomes savedCacheSize, so
// an unchanged cache is not written again; otherwise it stays 0 and the first cache that isn't
// empty gets saved.
void GSGpuBackend::Impl::checkLoadedCache(double readMs, double deviceMs) {
  uint64_t kept = 0;
  if (cacheState == PipelineCacheState::Loaded) {
    if (sameIdentity(loadedIdentity, deviceIdentity)) {
      savedCacheSize = loadedCache.size();
      kept = loadedCache.size();
    } else {
      cacheState = PipelineCacheState::OtherDevice;
    }
  }
  std::fprintf(stderr, "[gs:gpu] cache de pipelines %s: %s (%.0f KB; lectura %.1f ms, dispositivo %.0f ms)\n",
               cachePath.c_str(), stateText(cacheState), double(kept) / 1024.0, readMs, deviceMs);
}

// Must follow checkLoadedCache: the new thread reads savedCacheSize at its start, without a lock.
void GSGpuBackend::Impl::startCacheSaver() {
  cacheSaverStop = false;
  cacheSaver = std::thread([this] { cacheSaverLoop(); });
}

// The last save comes after the join, so two threads never save at once. It needs the context, so
// the worker calls this before pgs_destroy. Without a cache path no saver was started and this
// does nothing.
void GSGpuBackend::Impl::stopCacheSaver() {
  if (!cacheSaver.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(cacheSaverMutex);
    cacheSaverStop = true;
  }
  cacheSaverWake.notify_all();
  cacheSaver.join();
  saveVulkanPipelineCache();
}

void GSGpuBackend::Impl::cacheSaverLoop() {
  pthread_setname_np(pthread_self(), "GS GPU cache");
  uint64_t lastSize = savedCacheSize;
  auto lastSave = GpuClock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(cacheSaverMutex);
      if (cacheSaverWake.wait_for(lock, std::chrono::seconds(10), [&] { return cacheSaverStop; })) return;
    }
    // With 1 MB saved less than a minute ago, checks that find 2, 3 and 3 MB save at the third,
    // where the size has stood still.
    const uint64_t size = api.pgs_get_pipeline_cache_size(context);
    // Saved once it stood still for 10 s, or at least once a minute while it grows.
    if (size != 0 && size != savedCacheSize &&
        (size == lastSize || GpuClock::now() - lastSave >= std::chrono::seconds(60))) {
      saveVulkanPipelineCache();
      lastSave = GpuClock::now();
    }
    lastSize = size;
  }
}

// Only a different size counts as a change. Runs on the saver thread, or on the worker once that
// thread has been joined.
void GSGpuBackend::Impl::saveVulkanPipelineCache() {
  const auto t0 = GpuClock::now();
  const uint64_t size = api.pgs_get_pipeline_cache_size(context);
  if (size == 0 || size == savedCacheSize) return;
  uint64_t got = 0;
  const uint8_t* data = static_cast<const uint8_t*>(api.pgs_get_pipeline_cache(context, &got));
  if (!data || got == 0) return;
  const std::vector<uint8_t> file = buildPipelineCacheFile(deviceIdentity, data, size_t(got));
  const double copyMs = millisecondsSince(t0);
  std::string failure;
  if (!writeFileReplacing(cachePath, file, failure)) {
    // The size stays unrecorded, so the next check tries again.
    std::fprintf(stderr, "[gs:gpu] no se pudo guardar la cache de pipelines: %s\n", failure.c_str());
    return;
  }
  // Records the payload size and not file.size(), because later checks compare it with the
  // bridge's size, which has no 64-byte header.
  savedCacheSize = got;
  std::fprintf(stderr, "[gs:gpu] cache de pipelines guardada: %s (%.0f KB; copia %.1f ms, total %.1f ms)\n",
               cachePath.c_str(), double(file.size()) / 1024.0, copyMs, millisecondsSince(t0));
}
