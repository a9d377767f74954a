// Choosing the GPU backend from the environment: loading libvantor.so with its
// 21 functions, the interface-version check, the backend's switches, the start
// of its worker, and the fallback to the software GS with one line saying why.
#include "gs/gpu_backend_impl.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// The GPU backend in use; set by a successful creation, cleared by that
// backend's destructor. Only compared, never called through.
std::atomic<GSGpuBackend*> g_currentGpuBackend{nullptr};
std::atomic<bool> g_failureReported{false};
std::atomic<bool> g_refuseCpuDevice{false};

constexpr const char* kBridgeFile = "libvantor.so";

// Read here once per backend: the text of a variable, or null.
const char* variable(const char* name) { return std::getenv(name); }

bool isGpuChoice(const char* value) {
  if (!value) return false;
  std::string lowered;
  for (const char* c = value; *c; ++c) lowered += char(std::tolower(static_cast<unsigned char>(*c)));
  return lowered == "gpu";
}

void destroyImpl(GSGpuBackend::Impl* impl) { delete impl; }

// The folder of the program that `exeLink` (/proc/self/exe) names, where the
// bridge must lie; empty when the link cannot be read or its target does not
// fit the buffer.
std::string programFolder(const char* exeLink) {
  char buffer[4096];
  const ssize_t length = ::readlink(exeLink, buffer, sizeof buffer - 1);
  if (length <= 0 || length >= ssize_t(sizeof buffer - 1)) return {};
  buffer[length] = 0;
  return std::filesystem::path(buffer).parent_path().string();
}

void readSwitches(GSGpuBackend::Impl& impl) {
  impl.refuseCpuDevice = g_refuseCpuDevice.load();
  if (const char* scan = variable("VELK_GS_GPU_ESCANEO")) {
    impl.scanOutFromVram = std::strcmp(scan, "vram") == 0;
    impl.normaliseDisplay = std::strcmp(scan, "crudo") != 0;
    impl.gpuCompose = std::strcmp(scan, "mezcla") != 0;
    impl.cpuCompose = std::strcmp(scan, "cpu") == 0;
  }
  if (const char* merge = variable("VELK_GS_GPU_FUSIONAR")) impl.mergeScanOuts = std::strcmp(merge, "0") != 0;
  if (const char* flags = variable("VELK_GS_GPU_BANDERAS"))
    impl.scanOutFlags = uint32_t(std::strtoul(flags, nullptr, 0));
  impl.requestedQuality = requestedGpuQuality();
  if (const char* dynamic = variable("VELK_GS_SSAA_DINAMICO"))
    impl.dynamicSupersampling = std::strcmp(dynamic, "0") != 0;
  impl.cachePath = resolvePipelineCachePath(variable("VELK_GS_GPU_CACHE"), gpuCacheFolder());
  impl.parseTrace(variable("VEXRA_GS_GPU_TRAZA"));
}

}  // namespace

GSGpuBackend::GSGpuBackend(std::unique_ptr<Impl, void (*)(Impl*)> impl) : m_impl(std::move(impl)) {}

GSGpuBackend::~GSGpuBackend() {
  GSGpuBackend* self = this;
  g_currentGpuBackend.compare_exchange_strong(self, nullptr);
  m_impl->stop();
  if (m_impl->api.module) dlclose(m_impl->api.module);
}

const std::string& GSGpuBackend::deviceName() const { return m_impl->deviceName; }

bool gpuBackendInUse() { return g_currentGpuBackend.load() != nullptr; }

std::string findGpuGsBridgePath(const char* exeLink) {
  const char* chosen = variable("VELK_GS_GPU_DLL");
  if (chosen && *chosen) return chosen;
  const std::string folder = programFolder(exeLink);
  // Never a bare name (the library search path is not where our bridge
  // lives), and never the working folder: a library planted wherever the
  // program was started from would run inside it.
  if (folder.empty()) return {};
  return (std::filesystem::path(folder) / kBridgeFile).string();
}

std::unique_ptr<GSGpuBackend> createGpuGsBackend(const std::string& path, std::string& error) {
  auto backend = std::make_unique<GSGpuBackend>(
      std::unique_ptr<GSGpuBackend::Impl, void (*)(GSGpuBackend::Impl*)>(new GSGpuBackend::Impl, &destroyImpl));
  GSGpuBackend::Impl& impl = backend->impl();
  impl.path = path;
  if (path.empty()) {
    error = std::string("no se conoce la carpeta del programa y ") + kBridgeFile +
            " no se carga de una ruta relativa (VELK_GS_GPU_DLL da su ruta)";
    return nullptr;
  }
  // A path without a folder would make dlopen search the library path.
  const std::string opened = path.find('/') == std::string::npos ? "./" + path : path;
  impl.api.module = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!impl.api.module) {
    const char* reason = dlerror();
    error = "no se puede cargar " + path + " (error " + (reason ? reason : "desconocido") + ")";
    return nullptr;
  }
  bool resolved = true;
#define VELK_PGS_RESOLVE(name, result, params)                                \
  impl.api.name = reinterpret_cast<name##_fn>(dlsym(impl.api.module, #name)); \
  resolved = resolved && impl.api.name;
  PGS_EXPORTS(VELK_PGS_RESOLVE)
#undef VELK_PGS_RESOLVE
  if (!resolved || impl.api.pgs_api_version() != PGS_API_VERSION) {
    error = path + " no tiene la API esperada (version " + std::to_string(PGS_API_VERSION) + ")";
    return nullptr;
  }
  readSwitches(impl);
  impl.worker = std::thread([&impl] { impl.workerLoop(); });
  {
    std::unique_lock<std::mutex> lock(impl.queueMutex);
    impl.workerSignal.wait(lock, [&] { return impl.started; });
  }
  if (!impl.context) {
    error = impl.error;
    return nullptr;
  }
  return backend;
}

void refuseCpuGpuDevice(bool refuse) { g_refuseCpuDevice.store(refuse); }

std::unique_ptr<GSGpuBackend> createGsBackendFromEnvironment() {
  if (!isGpuChoice(variable("VELK_GS"))) {
    warnGpuQualityIgnored();
    return nullptr;
  }
  const std::string path = findGpuGsBridgePath();
  std::string error;
  std::unique_ptr<GSGpuBackend> backend = createGpuGsBackend(path, error);
  if (!backend) {
    const std::string cpuOnly = PGS_ERROR_CPU_DEVICE_ONLY;
    const bool first = !g_failureReported.exchange(true);
    if (first && error.compare(0, cpuOnly.size(), cpuOnly) == 0) {
      std::fprintf(stderr,
                   "[gs:gpu] el unico dispositivo Vulkan es la propia CPU (%s), sin tarjeta grafica: se usa el GS de "
                   "CPU, mas rapido en este equipo (VELK_GS=gpu en el entorno usa el GS por GPU igualmente)\n",
                   error.c_str() + cpuOnly.size());
    } else if (first) {
      std::fprintf(stderr, "[gs:gpu] no se puede usar el GS por GPU: %s; se usa el GS de CPU\n", error.c_str());
    }
    warnGpuQualityIgnored();
    return nullptr;
  }
  const GSGpuQuality requested = requestedGpuQuality();
  const GSGpuQuality current = backend->GetQuality();
  std::fprintf(stderr,
               "[gs:gpu] GS por GPU: vantor en %s (%s); supersampling x%u (pedido x%u), alta_resolucion=%d, "
               "texturas_supersampling=%d\n",
               backend->deviceName().c_str(), path.c_str(), current.superSampling, requested.superSampling,
               current.highResolution ? 1 : 0, current.textureSuperSampling ? 1 : 0);
  if (current.highResolution && current.superSampling < 4)
    std::fprintf(stderr,
                 "[gs:gpu] alta_resolucion necesita supersampling = 4 o mas: la imagen sale a su resolucion nativa\n");
  g_currentGpuBackend.exchange(backend.get());
  return backend;
}
